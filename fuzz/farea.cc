// The file areas of farea.dat.
#include "filebase/maxcfg.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_input([&] {
    const auto path = fuzz::fresh_scratch_directory() / "farea.dat";
    fuzz::write_file(path, fuzz::Bytes(data, size));
    FreeListe(ReadMaxFileAreas(path.string()));
  });
  return 0;
}
