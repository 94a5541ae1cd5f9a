#include "log/log.h"

#include <cstdio>
#include <memory>
#include <string>

#include "config/config.h"
#include "liste/fatal.h"
#include "platform/clock.h"
#include "platform/disk.h"

namespace {

platform::File logfile;
// Our snapshot of the run's record; all zero (level 0) until OpenLog.
Config cfg;

}  // namespace

bool OpenLog(Config& config) {
  if (!config.logpath) config.logpath = "kestra.log";
  if (config.loglevel == 0) config.loglevel = 3;
  logfile = platform::open_file(*config.logpath, platform::OpenFor::appending);
  if (!logfile) error_abort("Could not open Logfile.\n");
  cfg = config;
  return true;
}

void CloseLog() {
  logfile = platform::File();
  cfg = Config();
}

std::string FormatLogLine(std::string_view message, int day, int month, int year, int hour,
                          int minute, int second) {
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%02d.%02d.%02d %02d:%02d:%02d KESTRA ", day, month, year,
                hour, minute, second);
  std::string line = prefix;
  line.append(message);
  line.push_back('\n');
  return line;
}

void printlog(std::string_view message, flavour::Uint level) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  if (static_cast<flavour::Uint>(cfg.loglevel) < level || !logfile) return;
  const platform::DateTime now = platform::local_time();
  const std::string line =
      FormatLogLine(message, now.day, now.month, now.year, now.hour, now.minute, now.second);
  // Each line goes to the system at once, so a crash loses nothing already
  // logged. A failed log write does not stop the run.
  logfile.write(line);
}
