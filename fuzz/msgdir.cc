// A *.MSG directory as the scan reads it: every message read with its
// control information, the MSGID looked up and the message marked; then read
// once more as ftndump reads it. The input is a row of files, each a 32-bit
// word and a part with the file's bytes. The word's low 31 bits are the
// number N, its top bit asks for the name N.MSG in place of N.msg.
#include <string>

#include "conference.h"
#include "msgapi/msgapi.h"
#include "support.h"

namespace {

constexpr std::size_t kMostFiles = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes rest(data, size);
  const auto& directory = fuzz::fresh_scratch_directory();
  for (std::size_t file = 0; file < kMostFiles && rest.size() >= 4; ++file) {
    const std::uint32_t word = rest[0] | (std::uint32_t{rest[1]} << 8) |
                               (std::uint32_t{rest[2]} << 16) | (std::uint32_t{rest[3]} << 24);
    rest = rest.subspan(4);
    const std::string name =
        std::to_string(word & 0x7FFFFFFF) + ((word & 0x80000000) ? ".MSG" : ".msg");
    fuzz::write_file(directory / name, fuzz::take_part(rest));
  }
  fuzz::run_input([&] { fuzz::read_conference(directory.string(), msgapi::kMsgDirectory); });
  return 0;
}
