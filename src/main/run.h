// One run of the program: banner, configuration, the run lock, log, file
// base, the request scan, end. The programs call it once from main; tests
// call it again and again in their own process.
#pragma once

#include <string>

// The status a run ends with when another run holds the lock (try again
// later).
inline constexpr int kRunLockedStatus = 75;

// Runs once with the configuration file beside `program_path` (the path the
// program was started by) and returns the exit status: 0 after a run, or
// kRunLockedStatus when another run is active, or kFatalStatus
// (platform/fatal.h) after a fatal stop, which it reports. Whichever way the
// run ends, its end steps run once: its unfinished files removed, the file
// base freed, the log closed, the lock released.
int RunKestra(const std::string& program_path);
