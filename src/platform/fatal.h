// A run that cannot go on. error_abort throws FatalStop with the text the
// run ends with; the run driver (main/run.h) catches it once, reports the
// text on the console, on standard error and in the log, runs the run's end
// steps and returns kFatalStatus. Nothing below the driver ends the process,
// so callers that are not a run (the configuration check, tests, fuzzers)
// take a fatal stop as a value of their own.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The status of a run that ended on a fatal stop.
inline constexpr int kFatalStatus = 255;

class FatalStop : public std::runtime_error {
 public:
  explicit FatalStop(std::string message)
      : std::runtime_error("fatal stop: " + message), message_(std::move(message)) {}
  // The text the run ends with, as given to error_abort.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Ends the run with `message`.
[[noreturn]] inline void error_abort(std::string_view message) {
  throw FatalStop(std::string(message));
}
