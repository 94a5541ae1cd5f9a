// In the test binaries a fatal stop of the program's code ends the test that
// caused it, not the whole binary: error_abort throws FatalStop, and the test
// fails with the fatal text in its message.
#pragma once

#include <stdexcept>
#include <string>

namespace testing_support {

class FatalStop : public std::runtime_error {
 public:
  explicit FatalStop(const std::string& message)
      : std::runtime_error("fatal stop: " + message), message_(message) {}
  // The text the program would have ended with.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Makes error_abort throw FatalStop in this process. A child forked from it
// (the child of a death test) keeps the normal end with status 255, so that
// EXPECT_EXIT(…, ExitedWithCode(255), …) still sees the exit it expects.
void throw_fatal_stops();

}  // namespace testing_support
