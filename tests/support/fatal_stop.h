// Fatal stops in tests: the program's code throws FatalStop (platform/fatal.h)
// and a test that expects one checks its text.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <regex>
#include <string>

#include "platform/fatal.h"
#include "platform/leftovers.h"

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

// The fatal stop that ends `body` while no file may grow past `bytes` (a
// write past it fails as on a full disk), and the files the run would
// remove at its end removed. The limit holds for the whole process, so it
// is lifted again at once.
template <typename Body>
StopSeen stop_with_file_size_limit(rlim_t bytes, Body&& body) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const rlimit limit{bytes, before.rlim_max};
  setrlimit(RLIMIT_FSIZE, &limit);
  const StopSeen stop = fatal_stop(body);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, SIG_DFL);
  platform::remove_leftovers();
  return stop;
}

// True when the regular expression (ECMAScript) matches part of `text`.
inline bool mentions(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

}  // namespace testing_support
