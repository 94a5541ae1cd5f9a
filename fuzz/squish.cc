// A Squish base as the scan reads it: opened, every message read with its
// control information, the MSGID looked up and the message marked; then read
// once more as ftndump reads it. The input is a part with the index file
// NAME.sqi and then the data file NAME.sqd.
#include "conference.h"
#include "msgapi/msgapi.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes rest(data, size);
  const fuzz::Bytes index = fuzz::take_part(rest);
  const auto& directory = fuzz::fresh_scratch_directory();
  fuzz::write_file(directory / "base.sqi", index);
  fuzz::write_file(directory / "base.sqd", rest);
  fuzz::run_input([&] { fuzz::read_conference((directory / "base").string(), msgapi::kSquishBase); });
  return 0;
}
