// Fatal stops in tests: the program's code throws FatalStop (platform/fatal.h)
// and a test that expects one checks its text.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/fatal.h"

namespace testing_support {

// The text of the fatal stop that ends `body`; a test failure, and an empty
// text, when `body` ends otherwise.
template <typename Body>
std::string fatal_text(Body&& body) {
  try {
    body();
  } catch (const FatalStop& stop) {
    return stop.message();
  }
  ADD_FAILURE() << "expected a fatal stop";
  return {};
}

// The fatal stop that ends `body`, its text and its cause line; a test
// failure, and both empty, when `body` ends otherwise.
struct StopSeen {
  std::string message;
  std::string cause;
};

template <typename Body>
StopSeen fatal_stop(Body&& body) {
  try {
    body();
  } catch (const FatalStop& stop) {
    return {stop.message(), stop.cause()};
  }
  ADD_FAILURE() << "expected a fatal stop";
  return {};
}

// True when the regular expression (ECMAScript) matches part of `text`.
inline bool mentions(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

}  // namespace testing_support
