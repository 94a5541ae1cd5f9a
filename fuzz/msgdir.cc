// A *.MSG directory as the scan reads it: every message from 1 to the
// highest number read with its control information, the MSGID looked up and
// the message marked; then read once more as ftndump reads it. The input is
// a row of files, each a 16-bit word and a part with the file's bytes. The
// word's low ten bits are the number N (kept small so that an input is quick
// to run), its top bit asks for the name N.MSG in place of N.msg.
#include <string>
#include <vector>

#include "ftndump/render.h"
#include "msgapi/msgapi.h"
#include "scan/areascan.h"
#include "support.h"

namespace {

constexpr std::uint16_t kReadOnly = 0;
constexpr std::size_t kMostFiles = 32;

void read_directory(const std::string& name) {
  msgapi::InitRecord init{.default_zone = 2};
  msgapi::open_api(init);
  std::unique_ptr<msgapi::Area> area = msgapi::open_area(name, msgapi::kOpenExisting, msgapi::kMsgDirectory);
  if (!area) return;
  for (std::uint32_t number = 1; number <= area->highest && number != 0; ++number) {
    ReadEchoMsg(*area, msgapi::kReadWrite, number);
  }
  for (std::uint32_t number = 1; number <= area->highest && number != 0; ++number) {
    std::unique_ptr<msgapi::Message> message = msgapi::open_message(*area, kReadOnly, number);
    if (!message) continue;
    std::vector<char> control(msgapi::control_length(*message));
    msgapi::Header header;
    msgapi::read_message(*message, header, control);
    msgapi::close_message(std::move(message));
    ftndump::control_lines(std::string_view(control.data(), control.size()));
  }
  msgapi::close_area(std::move(area));
  msgapi::close_api();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes rest(data, size);
  const auto& directory = fuzz::fresh_scratch_directory();
  for (std::size_t file = 0; file < kMostFiles && rest.size() >= 2; ++file) {
    const unsigned word = rest[0] | (unsigned{rest[1]} << 8);
    rest = rest.subspan(2);
    const std::string name = std::to_string(word & 0x3FF) + ((word & 0x8000) ? ".MSG" : ".msg");
    fuzz::write_file(directory / name, fuzz::take_part(rest));
  }
  fuzz::run_input([&] { read_directory(directory.string()); });
  return 0;
}
