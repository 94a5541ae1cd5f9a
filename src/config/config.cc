#include "config/config.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "liste/liste.h"
#include "platform/ascii.h"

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
// dot follows the node. Parts missing at the end of the value are 0. Each
// line adds an address; the first stays the main one.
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
  const NetAddress address{static_cast<std::uint16_t>(parts[0]), static_cast<std::uint16_t>(parts[1]),
                           static_cast<std::uint16_t>(parts[2]), static_cast<std::uint16_t>(parts[3])};
  // A network's name after an '@' is kept with the address.
  const std::size_t at = value.find('@');
  const std::string_view domain =
      at == std::string_view::npos ? std::string_view() : first_word(value.substr(at + 1), is_blank);
  config.addresses.push_back({address, std::string(domain)});
  config.address = config.addresses.front().address;
}

// A count the sysop gives: decimal digits from the start of the value, up
// to the first character that is not one. Anything else (no digit, a sign,
// more than 32 bits) is no count at all.
std::optional<std::uint32_t> read_count(std::string_view value) {
  std::uint64_t count = 0;
  std::size_t pos = 0;
  for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
    count = count * 10 + static_cast<std::uint64_t>(value[pos] - '0');
    if (count > UINT32_MAX) return std::nullopt;
  }
  if (pos == 0) return std::nullopt;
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

// The conference's name and its type word, each delimited by blanks or
// tabs; words after the type are ignored. The result is the text the run
// stops with when it cannot take the type.
std::optional<std::string_view> read_scanarea(std::string_view value, Config& config) {
  const std::string_view name = first_word(value, is_blank);
  const std::size_t after_name = static_cast<std::size_t>(name.data() - value.data()) + name.size();
  const std::string_view type = first_word(value.substr(after_name), is_blank);
  if (type.empty()) return "You did not define the areatype!\n";
  if (equals_ignoring_case(type, "-J")) {
    config.areatype = 3;
  } else if (equals_ignoring_case(type, "-$")) {
    config.areatype = 2;
  } else if (equals_ignoring_case(type, "-msg")) {
    config.areatype = 1;
  } else {
    return "ScanArea: Unkown msgbase type.\n";
  }
  config.scanarea = std::string(name);
  return std::nullopt;
}

std::optional<std::string>& text_setting(Config& config, Setting setting) {
  switch (setting) {
    case Setting::system: return config.system;
    case Setting::sysop: return config.sysop;
    case Setting::originline: return config.originline;
    case Setting::inbound: return config.inbound;
    case Setting::tempdir: return config.tempdir;
    case Setting::maximuscfg: return config.maximuscfg;
    case Setting::logpath: return config.logpath;
    case Setting::requestto: return config.requestto;
    case Setting::scanarea: return config.scanarea;
    case Setting::packetflag: return config.packetflag;
    default: break;
  }
  return config.scanarea;  // never asked for: the other settings hold no text
}

std::uint32_t& count_setting(Config& config, Setting setting) {
  switch (setting) {
    case Setting::maxhits: return config.maxhits;
    case Setting::replybudget: return config.replybudget;
    default: return config.maxmsgsize;
  }
}

std::uint32_t default_count(Setting setting) {
  return setting == Setting::replybudget ? kDefaultReplyBudget : kDefaultMaxHits;
}

// The table lists the keywords in the order of Setting, so that the entry of
// a setting is found by its number.
constexpr bool table_follows_settings() {
  for (std::size_t i = 0; i < std::size(kConfigKeywords); ++i) {
    if (static_cast<std::size_t>(kConfigKeywords[i].setting) != i) return false;
  }
  return true;
}
static_assert(table_follows_settings());

}  // namespace

const ConfigKeyword* FindConfigKeyword(std::string_view word) {
  for (const ConfigKeyword& keyword : kConfigKeywords) {
    if (equals_ignoring_case(word, keyword.name)) return &keyword;
  }
  return nullptr;
}

NetAddress ReplyAddress(const Config& config, const NetAddress& requester) {
  const WholeAddress* same_zone = nullptr;
  for (const WholeAddress& ours : config.addresses) {
    if (ours.address.zone != requester.zone) continue;
    if (ours.address.net == requester.net) return ours.address;
    if (!same_zone) same_zone = &ours;
  }
  return same_zone ? same_zone->address : config.address;
}

const ConfigKeyword& ConfigKeywordFor(Setting setting) {
  return kConfigKeywords[static_cast<std::size_t>(setting)];
}

ConfigLine CutConfigLine(std::string_view line) {
  line = line.substr(0, line.find_first_of(";\n"));
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  if (line[start] == '\t') return {{}, {}, true};
  const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
  return {.keyword = line.substr(start, end - start),
          .value = end < line.size() ? skip_blanks(line.substr(end + 1)) : std::string_view()};
}

std::optional<std::string_view> StoreConfigValue(const ConfigKeyword& keyword,
                                                 std::string_view value, Config& config) {
  switch (keyword.kind) {
    case ValueKind::text:
    case ValueKind::path:
      text_setting(config, keyword.setting) = std::string(value);
      break;
    case ValueKind::word:
      text_setting(config, keyword.setting) =
          std::string(first_word(value, [](char c) { return c == ' '; }));
      break;
    case ValueKind::name:
      text_setting(config, keyword.setting) = read_name(value);
      break;
    case ValueKind::number:
      config.loglevel = static_cast<flavour::Int>(read_signed(value));
      break;
    case ValueKind::address:
      read_address(value, config);
      break;
    case ValueKind::conference:
      return read_scanarea(value, config);
    case ValueKind::yes_no:
      (keyword.setting == Setting::summary ? config.summary : config.keywordsearch) =
          read_switch(value);
      break;
    case ValueKind::pattern:
      config.excludeareas.emplace_back(first_word(value, is_blank));
      break;
    case ValueKind::count:
      // What is no count leaves the limit at its default: never "no limit".
      count_setting(config, keyword.setting) =
          read_count(value).value_or(default_count(keyword.setting));
      break;
    case ValueKind::size: {
      // What is no size switches the limit off.
      const std::uint32_t size = read_count(value).value_or(0);
      count_setting(config, keyword.setting) = size == 0 ? 0 : std::max(size, kSmallestMaxMsgSize);
      break;
    }
  }
  return std::nullopt;
}

int ParseCfgLine(std::string& line, Config& config) {
  line.resize(std::min(line.size(), line.find_first_of(";\n")));
  const ConfigLine cut = CutConfigLine(line);
  const ConfigKeyword* keyword = FindConfigKeyword(cut.keyword);
  // A keyword with nothing after it leaves its field as it was.
  if (!keyword || cut.value.empty()) return 0;
  if (const auto stop = StoreConfigValue(*keyword, cut.value, config)) ScanAreaSyntaxError(*stop);
  return 0;
}

void ScanAreaSyntaxError(std::string_view message) {
  std::fputs("Syntaxerror in ScanArea: ", stdout);
  error_abort(message);
}

void ApplyLogDefaults(Config& config) {
  if (!config.logpath) config.logpath = "kestra.log";
  if (config.loglevel == 0) config.loglevel = 3;
}

std::vector<std::string> ConfigLines(std::string_view text) {
  constexpr std::size_t kPiece = 1023;
  // Editors that save UTF-8 may put a byte-order mark first; it would hide
  // the first keyword.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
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
