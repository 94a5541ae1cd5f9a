// A JAM base as the scan reads it: opened, every message read with its
// control information (subfields and the control lines at the start of its
// text), the MSGID looked up and the message marked under the base's lock;
// then read once more as ftndump reads it. The input is a part with the
// index file NAME.jdx, a part with the text file NAME.jdt, and then the
// header file NAME.jhr.
#include "conference.h"
#include "msgapi/msgapi.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes rest(data, size);
  const fuzz::Bytes index = fuzz::take_part(rest);
  const fuzz::Bytes text = fuzz::take_part(rest);
  const auto& directory = fuzz::fresh_scratch_directory();
  fuzz::write_file(directory / "base.jdx", index);
  fuzz::write_file(directory / "base.jdt", text);
  fuzz::write_file(directory / "base.jhr", rest);
  fuzz::run_input([&] { fuzz::read_conference((directory / "base").string(), msgapi::kJamBase); });
  return 0;
}
