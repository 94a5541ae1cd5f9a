// The operating system's clock: the local date and time, and the calendar
// time in seconds. Tests can freeze it.
#pragma once

#include <ctime>
#include <optional>

namespace platform {

struct DateTime {
  int year = 0;    // full year, e.g. 1995
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59
};

// Seconds since the epoch, as the standard time function gives them.
std::time_t calendar_time();

// The local date and time now.
DateTime local_time();

// The local date and time of a calendar time.
DateTime local_time_of(std::time_t when);

// Makes calendar_time and local_time answer `when` until called with nullopt.
void freeze_clock_for_testing(std::optional<std::time_t> when);

}  // namespace platform
