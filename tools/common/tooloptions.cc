#include "common/tooloptions.h"

#include <cstdio>

#include "platform/version.h"

namespace tooloptions {

int usage(const ToolTexts& texts) {
  std::fputs(texts.usage, stderr);
  return kUsageStatus;
}

bool answered_option(const std::vector<std::string_view>& args, const ToolTexts& texts) {
  for (const std::string_view arg : args) {
    if (arg == "--help") {
      std::printf("%s\n%s", texts.summary, texts.usage);
      return true;
    }
    if (arg == "--version") {
      std::printf("%s (KESTRA/2 %s)\n", texts.name, kVersion);
      return true;
    }
  }
  return false;
}

}  // namespace tooloptions
