#include "platform/clock.h"

namespace platform {
namespace {
std::optional<std::time_t> frozen_time;
}

std::time_t calendar_time() { return frozen_time ? *frozen_time : std::time(nullptr); }

DateTime local_time_of(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  return DateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

DateTime local_time() { return local_time_of(calendar_time()); }

void freeze_clock_for_testing(std::optional<std::time_t> when) { frozen_time = when; }

}  // namespace platform
