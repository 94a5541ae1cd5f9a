// A Squish base as the scan reads it: opened, its highest number taken,
// every message read with its control information, the MSGID looked up and
// the message marked; then read once more as ftndump reads it. The input is
// a part with the index file NAME.sqi and then the data file NAME.sqd.
#include <vector>

#include "ftndump/render.h"
#include "msgapi/msgapi.h"
#include "scan/areascan.h"
#include "support.h"

namespace {

constexpr std::uint16_t kReadOnly = 0;

void read_base(const std::string& name) {
  msgapi::InitRecord init{.default_zone = 2};
  msgapi::open_api(init);
  std::unique_ptr<msgapi::Area> area = msgapi::open_area(name, msgapi::kOpenExisting, msgapi::kSquishBase);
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
  const fuzz::Bytes index = fuzz::take_part(rest);
  const auto& directory = fuzz::fresh_scratch_directory();
  fuzz::write_file(directory / "base.sqi", index);
  fuzz::write_file(directory / "base.sqd", rest);
  fuzz::run_input([&] { read_base((directory / "base").string()); });
  return 0;
}
