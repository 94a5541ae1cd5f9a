// The validation of kestra.cfg: reads the file as a run does and says, line
// by line, what a run cannot go on with (errors) and what it takes otherwise
// than the sysop probably meant (warnings). A run refuses a configuration
// with errors; --check lists every finding.
#pragma once

#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

enum class Severity {
  error,    // a run must refuse the configuration
  warning,  // a run goes on; the sysop should look
};

struct ConfigFinding {
  Severity severity;
  std::optional<int> line;  // line of the file, 1 the first; none for the file as a whole
  std::string text;         // "PATH:N: what is wrong", or "PATH: what is wrong"
};

// What the validation does with what a run has always stopped on: a
// conference line whose type a run cannot take, and a file that fails while
// it is read.
enum class ConfigUse {
  run,    // stops the run through error_abort, with the reader's texts
  check,  // an error finding; reading goes on
};

struct ConfigValidation {
  std::unique_ptr<Config> config;       // the settings as a run reads them; none when
                                        // the file cannot be read
  std::vector<ConfigFinding> findings;  // the lines in their order, then the file as a whole
  // The line that gave each setting its value, by Setting; 0 for none.
  std::array<int, std::size(kConfigKeywords)> line_of{};
  int read_error = 0;                   // errno of the failure when there is no record
};

// Why text beyond plain ASCII (the sysop's name, the templates, ...) is worth a
// warning: the reply writer declares every reply's character set so.
inline constexpr std::string_view kBeyondAsciiReason =
    "replies declare CHRS: IBMPC 2, so mail readers show its bytes beyond ASCII as code page 437 "
    "characters";

// Reads `path` (as the run found it; the findings name it so) line by line,
// in the pieces of ConfigLines, and validates every line and the settings
// they make together.
ConfigValidation ValidateConfigFile(const std::string& path, ConfigUse use);

// The directories a run writes into, the tosser's inbound and the
// temporary one (the current directory when unset), as they lie on
// disk: an error finding for each that does not exist or is not writable,
// and for a temporary directory that every user may write without the
// sticky bit, naming the line that set it. A run refuses them as it refuses the
// validation's errors; --check lists them.
std::vector<ConfigFinding> CheckConfigDirectories(const std::string& path,
                                                  const ConfigValidation& validation);

// True when one of `findings` is an error.
bool HasConfigErrors(const std::vector<ConfigFinding>& findings);

// What a run prints when it refuses the configuration at `path`: every
// error finding on a line of its own, then one line that says that the run
// did nothing. Empty when there is no error.
std::string FormatConfigErrors(const std::string& path, const std::vector<ConfigFinding>& findings);
