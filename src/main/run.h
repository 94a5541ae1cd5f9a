// One run of the program: banner, configuration, the run lock, log, file
// base, the request scan, end. The programs call it once from main; tests
// call it again and again in their own process.
#pragma once

#include <optional>
#include <string>

// The status a run ends with when another run holds the lock (try again
// later).
inline constexpr int kRunLockedStatus = 75;

// How the program was started for a run.
struct RunOptions {
  std::string program_path;                // argument 0, the path it was started by
  std::optional<std::string> config_path;  // -c FILE; else kestra.cfg beside program_path
  bool quiet = false;                      // -q: the console shows only warnings, fatal
                                           // texts and the summary line
  bool timing = false;                     // --timing: a line per phase of the run at its end
};

// The configuration a run or a check reads: -c FILE as given, else
// kestra.cfg in the directory of the program's path. The MSGID state lies
// beside it (config/stateplace.h).
std::string ConfigPathOf(const RunOptions& options);

// Runs once with the configuration of `options` and returns the exit status:
// 0 after a run, kRunLockedStatus when another run is active,
// kConfigErrorStatus (config/config.h) when the configuration is refused,
// or kFatalStatus (platform/fatal.h) after a fatal stop, which it reports.
// Whichever way the run ends, its end steps run once: its unfinished files
// removed, the file base freed, the log closed, the lock released.
int RunKestra(const RunOptions& options);

// A run with the configuration beside `program_path`.
int RunKestra(const std::string& program_path);
