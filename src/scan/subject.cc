#include "scan/subject.h"

#include <algorithm>

namespace {

// Blanks met while inside quotes become underscores; tabs stay.
std::string join_quoted_words(std::string_view subject) {
  std::string joined(subject);
  bool inside = false;
  for (char& c : joined) {
    if (c == '"') {
      inside = !inside;
    } else if (c == ' ' && inside) {
      c = '_';
    }
  }
  return joined;
}

SearchString classify(std::string word) {
  SearchString result;
  if (word.front() != '"') {
    result.term = word;
    result.shown = std::move(word);
    return result;
  }
  std::replace(word.begin(), word.end(), '_', ' ');
  result.keyword = true;
  const std::size_t close = word.find('"', 1);
  result.term = word.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  result.shown = std::move(word);
  return result;
}

}  // namespace

std::vector<SearchString> SplitSubject(std::string_view subject) {
  const std::string joined = join_quoted_words(subject);
  std::vector<SearchString> strings;
  std::size_t pos = 0;
  while (true) {
    pos = joined.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) break;
    std::size_t end = joined.find_first_of(" \t", pos);
    if (end == std::string::npos) end = joined.size();
    strings.push_back(classify(joined.substr(pos, end - pos)));
    pos = end;
  }
  return strings;
}
