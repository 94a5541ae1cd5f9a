#include "liste/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log.h"

namespace {

[[noreturn]] void exit_with_fatal_status(const std::string&) { std::exit(255); }

FatalHandler fatal_handler = exit_with_fatal_status;

}  // namespace

FatalHandler set_fatal_handler(FatalHandler handler) {
  const FatalHandler previous = fatal_handler;
  fatal_handler = handler ? handler : exit_with_fatal_status;
  return previous;
}

void error_abort(std::string_view message) {
  std::string text(message);
  text.push_back('\n');
  printlog(text, 1);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stdout);
  fatal_handler(std::string(message));
  // A handler that returns would let the run go on past its fatal error.
  std::exit(255);
}
