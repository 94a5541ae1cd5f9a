// The configuration file: read from disk as a run and as --check read it,
// and each line of it as one line given to the parser directly.
#include <string>

#include "config/config.h"
#include "config/validate.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Bytes input(data, size);
  const auto path = fuzz::fresh_scratch_directory() / "kestra.cfg";
  fuzz::write_file(path, input);
  fuzz::run_input([&] { ReadConfigFile(path.string()); });
  // --check reads on where a run stops.
  fuzz::run_input([&] { ValidateConfigFile(path.string(), ConfigUse::check); });
  fuzz::run_input([&] {
    std::string line(fuzz::as_text(input));
    Config config;
    ParseCfgLine(line, config);
  });
  return 0;
}
