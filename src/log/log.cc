#include "log/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/fatal.h"

void Log::open(const std::string& path, flavour::Int level) {
  file_ = platform::open_file(path, platform::OpenFor::appending);
  if (!file_) error_abort_about(path, "Could not open Logfile.\n");
  level_ = level;
}

void Log::close() {
  file_ = platform::File();
  level_ = 0;
}

void Log::print(std::string_view message, flavour::Uint level) {
  if (console_) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (!logs(level)) return;
  const platform::DateTime now = platform::local_time();
  const std::string line =
      FormatLogLine(message, now.day, now.month, now.year, now.hour, now.minute, now.second);
  // Each line goes to the system at once, so a crash loses nothing already
  // logged. A failed log write does not stop the run.
  file_.write(line);
}

void Log::warn(std::string_view message) {
  if (warnings_shown_) {
    std::string line(message);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    print_to_both_streams(line);
  }
  const bool console = console_;
  console_ = false;
  print(message, 1);
  console_ = console;
}

void Log::console(std::string_view text) {
  if (console_) std::fwrite(text.data(), 1, text.size(), stdout);
}

namespace {

Log console_only;
Log* log_in_use = &console_only;

}  // namespace

UseLog::UseLog(Log& log) : previous_(log_in_use) { log_in_use = &log; }
UseLog::~UseLog() { log_in_use = previous_; }

void printlog(std::string_view message, flavour::Uint level) { log_in_use->print(message, level); }

void printwarning(std::string_view message) { log_in_use->warn(message); }

// A terminal both are written to, or one file both were sent to (2>&1).
bool standard_streams_are_one_file() {
  struct stat out;
  struct stat err;
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

void print_to_both_streams(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (standard_streams_are_one_file()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void consolelog(std::string_view text) { log_in_use->console(text); }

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
