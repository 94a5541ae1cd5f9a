// The run's log: every message goes to the console, and to the log file when
// its level is not above the configured level.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/flavour.h"

struct Config;

// Applies the defaults for log path and level to `config` (the caller's
// record, not only our copy), opens the log for appending and takes a copy
// of the record for the level test.
bool OpenLog(Config& config);

// Closes the log (does nothing when none is open) and forgets the level, as
// before OpenLog.
void CloseLog();

// Echoes the message and a newline to standard output, and appends a dated
// line to the log when `level` is at most the configured level (unsigned).
void printlog(std::string_view message, flavour::Uint level);

// The log line for a message, as written to the file.
std::string FormatLogLine(std::string_view message, int day, int month, int year, int hour,
                          int minute, int second);
