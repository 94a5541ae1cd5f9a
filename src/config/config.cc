#include "config/config.h"
#include "config/keywords.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "liste/liste.h"
#include "platform/ascii.h"
#include "platform/disk.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  return text.substr(start);
}

// The word at the start of `text` (leading spaces and tabs skipped), ending
// at the first character for which `ends_word` holds.
template <typename Predicate>
std::string_view first_word(std::string_view text, Predicate ends_word) {
  text = skip_blanks(text);
  std::size_t end = 0;
  while (end < text.size() && !ends_word(text[end])) ++end;
  return text.substr(0, end);
}

// Reads an unsigned decimal number at `pos` (leading blanks skipped); no
// digit gives 0 and leaves `pos` where the blanks ended.
unsigned long read_unsigned(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  unsigned long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<unsigned long>(text[pos] - '0');
    ++pos;
  }
  return value;
}

// A signed decimal number from the start of the value, as strtol reads it.
long read_signed(std::string_view text) {
  const std::string copy(text);
  return std::strtol(copy.c_str(), nullptr, 10);
}

// zone, any one separator, net, any one separator, node, and ".point" when a
// dot follows the node. Parts missing at the end of the value are 0.
void read_address(std::string_view value, Config& config) {
  std::size_t pos = 0;
  unsigned long parts[4] = {0, 0, 0, 0};
  parts[0] = read_unsigned(value, pos);
  for (int part = 1; part <= 2 && pos < value.size(); ++part) {
    ++pos;  // the separator, whatever it is
    parts[part] = read_unsigned(value, pos);
  }
  if (pos < value.size() && value[pos] == '.') {
    ++pos;
    parts[3] = read_unsigned(value, pos);
  }
  config.address = NetAddress{static_cast<std::uint16_t>(parts[0]), static_cast<std::uint16_t>(parts[1]),
                              static_cast<std::uint16_t>(parts[2]), static_cast<std::uint16_t>(parts[3])};
}

// A count the sysop gives: decimal digits from the start of the value, up
// to the first character that is not one. Anything else (no digit, a sign,
// more than 32 bits) is no count at all and gives 0, which switches the
// setting off.
std::uint32_t read_count(std::string_view value) {
  std::uint64_t count = 0;
  std::size_t pos = 0;
  for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
    count = count * 10 + static_cast<std::uint64_t>(value[pos] - '0');
    if (count > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(count);
}

// "YES" switches a setting on; "NO" and every other word leave it off.
bool read_switch(std::string_view value) {
  return equals_ignoring_case(first_word(value, is_blank), "YES");
}

// A name compared with message names: trailing blanks (before a comment,
// say) would make every comparison fail, so they are not part of it.
std::string read_name(std::string_view value) {
  const std::size_t end = value.find_last_not_of(" \t");
  return std::string(value.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

[[noreturn]] void scanarea_syntax_error(std::string_view message) {
  std::fputs("Syntaxerror in ScanArea: ", stdout);
  error_abort(message);
}

void read_scanarea(std::string_view value, Config& config) {
  const std::string_view name = first_word(value, is_blank);
  const std::size_t after_name = static_cast<std::size_t>(name.data() - value.data()) + name.size();
  const std::string_view type = first_word(value.substr(after_name), is_blank);
  config.scanarea = std::string(name);
  if (type.empty()) scanarea_syntax_error("You did not define the areatype!\n");
  if (equals_ignoring_case(type, "-$")) {
    config.areatype = 2;
  } else if (equals_ignoring_case(type, "-J")) {
    scanarea_syntax_error("ScanArea: Sorry, JamBase format  not jet implemented.\n");
  } else if (equals_ignoring_case(type, "-msg")) {
    config.areatype = 1;
  } else {
    scanarea_syntax_error("ScanArea: Unkown msgbase type.\n");
  }
}

enum class ValueRule { RestOfLine, OneWord, Number, Address, ScanArea, Switch, Count, Size, Name };

struct Keyword {
  std::string_view name;
  ValueRule rule;
  std::optional<std::string> Config::*text = nullptr;  // the field a text value goes to
  std::uint32_t Config::*count = nullptr;              // the field a count goes to
};

constexpr Keyword kKeywords[] = {
    {"ADDRESS", ValueRule::Address, nullptr},
    {"SYSTEM", ValueRule::RestOfLine, &Config::system},
    {"SYSOP", ValueRule::RestOfLine, &Config::sysop},
    {"ORIGINLINE", ValueRule::RestOfLine, &Config::originline},
    {"TOSSERINBOUND", ValueRule::OneWord, &Config::inbound},
    {"SCANAREA", ValueRule::ScanArea, nullptr},
    {"TEMPDIR", ValueRule::OneWord, &Config::tempdir},
    {"MAXIMUSCFG", ValueRule::RestOfLine, &Config::maximuscfg},
    {"LOGFILE", ValueRule::RestOfLine, &Config::logpath},
    {"LOGLEVEL", ValueRule::Number, nullptr},
    {"KEYWORDSEARCH", ValueRule::Switch},
    {"MAXHITS", ValueRule::Count, nullptr, &Config::maxhits},
    {"MAXMSGSIZE", ValueRule::Size, nullptr, &Config::maxmsgsize},
    {"REQUESTTO", ValueRule::Name, &Config::requestto},
};

}  // namespace

int ParseCfgLine(std::string& line, Config& config) {
  line.resize(std::min(line.size(), line.find_first_of(";\n")));
  std::size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return 0;
  std::size_t end = line.find(' ', start);
  if (end == std::string::npos) end = line.size();
  const std::string_view keyword = std::string_view(line).substr(start, end - start);
  // Only the space character ends the keyword; the value starts after it.
  const std::string_view rest =
      end < line.size() ? skip_blanks(std::string_view(line).substr(end + 1)) : std::string_view();

  for (const Keyword& entry : kKeywords) {
    if (!equals_ignoring_case(keyword, entry.name)) continue;
    // A keyword with nothing after it leaves its field as it was.
    if (rest.empty()) return 0;
    switch (entry.rule) {
      case ValueRule::RestOfLine:
        config.*entry.text = std::string(rest);
        break;
      case ValueRule::OneWord:
        config.*entry.text = std::string(first_word(rest, [](char c) { return c == ' '; }));
        break;
      case ValueRule::Number:
        config.loglevel = static_cast<flavour::Int>(read_signed(rest));
        break;
      case ValueRule::Address:
        read_address(rest, config);
        break;
      case ValueRule::ScanArea:
        read_scanarea(rest, config);
        break;
      case ValueRule::Switch:
        config.keywordsearch = read_switch(rest);
        break;
      case ValueRule::Count:
        config.*entry.count = read_count(rest);
        break;
      case ValueRule::Size: {
        const std::uint32_t size = read_count(rest);
        config.*entry.count = size == 0 ? 0 : std::max(size, kSmallestMaxMsgSize);
        break;
      }
      case ValueRule::Name:
        config.*entry.text = read_name(rest);
        break;
    }
    return 0;
  }
  return 0;
}

std::vector<std::string> ConfigLines(std::string_view text) {
  constexpr std::size_t kPiece = 1023;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t line_feed = text.find('\n', at);
    const std::size_t end =
        std::min(line_feed == std::string_view::npos ? text.size() : line_feed + 1, at + kPiece);
    std::string line(text.substr(at, end - at));
    at = end;
    line.resize(std::strlen(line.c_str()));
    // Text mode: a carriage return before the line feed is not part of the line.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
      line.erase(line.size() - 2, 1);
    } else if (!line.empty() && line.back() == '\r' && at == text.size()) {
      line.pop_back();
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::unique_ptr<Config> ReadConfigFile(const std::string& path) {
  platform::File file = platform::open_file(path, platform::OpenFor::reading);
  if (!file) return nullptr;
  const std::optional<std::string> text = platform::read_all(file);
  if (!text) error_abort("ReadConfigFile: Could not read file.");
  auto config = std::make_unique<Config>();
  for (std::string& line : ConfigLines(*text)) ParseCfgLine(line, *config);
  return config;
}

bool IsConfigKeyword(std::string_view keyword) {
  for (const Keyword& entry : kKeywords) {
    if (equals_ignoring_case(keyword, entry.name)) return true;
  }
  return false;
}
