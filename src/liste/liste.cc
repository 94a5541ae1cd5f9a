#include "liste/liste.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/log.h"

void error_abort(std::string_view message) {
  std::string text(message);
  text.push_back('\n');
  printlog(text, 1);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stdout);
  std::exit(255);
}
