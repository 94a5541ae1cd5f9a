// The run's log: every message goes to the console, and to the log file when
// its level is not above the log's level.
#pragma once

#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/flavour.h"

class Log {
 public:
  // Opens `path` for appending; messages up to `level` (compared unsigned)
  // go to it from then on. A log that cannot be opened stops the run.
  void open(const std::string& path, flavour::Int level);
  // Closes the file (nothing when none is open) and forgets the level.
  void close();
  // Whether the console shows messages (a check that reports findings of its
  // own keeps it quiet); shown unless switched off.
  void show_on_console(bool shown) { console_ = shown; }
  // Whether warnings reach the console and standard error: a quiet run
  // shows them, a check that reports findings of its own does not.
  void show_warnings(bool shown) { warnings_shown_ = shown; }

  // Echoes the message and a newline to standard output, and appends a
  // dated line to the file when `level` is at most the log's level.
  void print(std::string_view message, flavour::Uint level);
  // A warning: on the console (quiet or not) and on standard error, once
  // when both are the same file, and in the file at level 1.
  void warn(std::string_view message);
  // Text for the console alone, as it is.
  void console(std::string_view text);
  // Whether a message of `level` reaches the file.
  bool logs(flavour::Uint level) const {
    return file_ && static_cast<flavour::Uint>(level_) >= level;
  }

 private:
  platform::File file_;
  flavour::Int level_ = 0;  // 0 until open: nothing reaches a file
  bool console_ = true;
  bool warnings_shown_ = true;
};

// The log that printlog writes to: the run's, while a run installs it with
// UseLog; else one that only echoes to the console.
class UseLog {
 public:
  explicit UseLog(Log& log);
  ~UseLog();
  UseLog(const UseLog&) = delete;
  UseLog& operator=(const UseLog&) = delete;

 private:
  Log* previous_;
};

// Prints the message through the log in use (Log::print).
void printlog(std::string_view message, flavour::Uint level);

// Warns through the log in use (Log::warn).
void printwarning(std::string_view message);

// Whether standard output and standard error are the same file or terminal.
bool standard_streams_are_one_file();

// Writes `text` to standard output and standard error, or once when the two
// are the same file or terminal (a line meant for both is read once).
void print_to_both_streams(std::string_view text);

// Shows `text` as it is on the console of the log in use (Log::console): a
// quiet run keeps it off.
void consolelog(std::string_view text);

// The log line for a message, as written to the file.
std::string FormatLogLine(std::string_view message, int day, int month, int year, int hour,
                          int minute, int second);
