// The configuration file: read from disk as the programs read it, and each
// line of it as one line given to the parser directly.
#include <string>

#include "config/config.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Bytes input(data, size);
  fuzz::run_input([&] {
    const auto path = fuzz::fresh_scratch_directory() / "kestra.cfg";
    fuzz::write_file(path, input);
    ReadConfigFile(path.string());
  });
  fuzz::run_input([&] {
    std::string line(fuzz::as_text(input));
    Config config;
    ParseCfgLine(line, config);
  });
  return 0;
}
