// A run that cannot go on. error_abort throws FatalStop with the text the
// run ends with; the run driver (main/run.h) catches it once, reports the
// text on the console, on standard error and in the log, runs the run's end
// steps and returns kFatalStatus. When a file or directory is the cause,
// error_abort_about also carries its path and the system's reason, which
// the driver reports on a line of its own before the text. Nothing below
// the driver ends the process, so callers that are not a run (the
// configuration check, tests, fuzzers) take a fatal stop as a value of
// their own.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The status of a run that ended on a fatal stop.
inline constexpr int kFatalStatus = 255;

class FatalStop : public std::runtime_error {
 public:
  explicit FatalStop(std::string message, std::string cause = {})
      : std::runtime_error("fatal stop: " + message),
        message_(std::move(message)),
        cause_(std::move(cause)) {}
  // The text the run ends with, as given to error_abort.
  const std::string& message() const { return message_; }
  // "PATH: reason" when a system call on that file or directory failed;
  // empty otherwise.
  const std::string& cause() const { return cause_; }

 private:
  std::string message_;
  std::string cause_;
};

// The errno a file of the run's gets when it names no plain file (a FIFO,
// a socket, a device): the run refuses to read it rather than block on it.
// No system error has this number.
inline constexpr int kNotPlainFile = 0x4B50;

// The system's reason for `error`, in words.
inline std::string system_reason(int error) {
  if (error == kNotPlainFile) return "not a plain file";
  return std::strerror(error);
}

// Ends the run with `message`.
[[noreturn]] inline void error_abort(std::string_view message) {
  throw FatalStop(std::string(message));
}

// Ends the run with `message` because a system call on `path` failed with
// `error` (errno at the failure: callers read it before anything else can
// change it).
[[noreturn]] inline void error_abort_about(std::string_view path, std::string_view message,
                                           int error) {
  throw FatalStop(std::string(message), std::string(path) + ": " + system_reason(error));
}

// The same, with the errno the failed call left.
[[noreturn]] inline void error_abort_about(std::string_view path, std::string_view message) {
  const int error = errno;
  error_abort_about(path, message, error);
}
