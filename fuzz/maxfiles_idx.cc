// The file name index maxfiles.idx.
#include "filebase/maxcfg.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_input([&] {
    const auto path = fuzz::fresh_scratch_directory() / "maxfiles.idx";
    fuzz::write_file(path, fuzz::Bytes(data, size));
    ReadMaxfilesIDX(path.string());
  });
  return 0;
}
