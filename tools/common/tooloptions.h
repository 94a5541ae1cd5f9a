// The options every companion tool answers alike: --help and --version on
// standard output, and the usage text on standard error with status 2 when
// the command line is wrong.
#pragma once

#include <string_view>
#include <vector>

namespace tooloptions {

// The status of a command line the tool cannot use.
inline constexpr int kUsageStatus = 2;

// What a tool says about itself.
struct ToolTexts {
  const char* name;     // the program's name, first word of --version
  const char* summary;  // what --help prints before the usage text
  const char* usage;    // the usage lines
};

// Prints the usage text to standard error; gives kUsageStatus.
int usage(const ToolTexts& texts);

// Answers the first --help or --version among `args` on standard output and
// touches nothing else; false when there is neither.
bool answered_option(const std::vector<std::string_view>& args, const ToolTexts& texts);

}  // namespace tooloptions
