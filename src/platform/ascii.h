// Letter case as KESTRA sees it: only the ASCII letters a to z have
// an upper-case form; every other byte (umlauts of a code page included) is
// left as it is, so names compare the same on every system.
#pragma once

#include <string>
#include <string_view>

inline char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline void upper_case_in_place(std::string& text) {
  for (char& c : text) c = upper_ascii(c);
}

inline std::string upper_cased(std::string_view text) {
  std::string copy(text);
  upper_case_in_place(copy);
  return copy;
}

inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  }
  return true;
}

// Message text as a log or console line shows it: control characters (below
// 0x20, and 0x7F) become a caret and the character XOR 0x40 ("^J", "^?"), so
// a from-name or subject can neither break the line nor forge one of its own.
// The message bases and the replies keep the bytes as they are.
inline std::string shown(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      line.push_back('^');
      line.push_back(static_cast<char>(byte ^ 0x40));
    } else {
      line.push_back(c);
    }
  }
  return line;
}
