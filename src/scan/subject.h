// Cutting a request's subject into search strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SearchString {
  std::string shown;    // the string as the console shows it ("SearchStr = ...")
  std::string term;     // the keyword, or the file-name pattern
  bool keyword = false; // began with a double quote
};

// Blanks inside double quotes join words into one string (as underscores);
// strings are split at runs of blanks and tabs. A string that begins with a
// quote is a keyword: its underscores become blanks again and it runs to the
// next quote. Every other string is a file-name pattern, taken as it stands.
std::vector<SearchString> SplitSubject(std::string_view subject);
