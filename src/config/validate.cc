#include "config/validate.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/fatal.h"
#include "platform/ascii.h"
#include "platform/disk.h"
#include "platform/flavour.h"

namespace {

// The keyword names a finding uses; the table spells them.
std::string name_of(Setting setting) { return std::string(ConfigKeywordFor(setting).name); }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// The value of `text` when it is nothing but decimal digits, with a sign in
// front if `signed_number`. Values beyond every range of the table are held
// at 2^40, so that no count of digits overflows.
std::optional<std::int64_t> whole_number(std::string_view text, bool signed_number) {
  constexpr std::int64_t kBeyondEveryRange = std::int64_t{1} << 40;
  bool negative = false;
  if (signed_number && !text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = std::min(value * 10 + (c - '0'), kBeyondEveryRange);
  }
  return negative ? -value : value;
}

// zone:net/node or zone:net/node.point, each part digits; the parts, or none.
std::optional<std::array<std::int64_t, 4>> whole_address(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return std::nullopt;
  }
  const std::size_t dot = text.find('.', slash);
  const std::string_view parts[] = {
      text.substr(0, colon), text.substr(colon + 1, slash - colon - 1),
      text.substr(slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1),
      dot == std::string_view::npos ? std::string_view("0") : text.substr(dot + 1)};
  std::array<std::int64_t, 4> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::optional<std::int64_t> number = whole_number(parts[i], false);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  return numbers;
}

std::string address_text(const NetAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node) + "." + std::to_string(address.point);
}

// A directory as the run uses it, for comparing two names of one: unset or
// empty is the current one, "." parts, doubled and trailing slashes do not
// count. Links and ".." are not followed.
std::string directory_key(const std::optional<std::string>& directory) {
  const std::string_view name = directory ? std::string_view(*directory) : std::string_view();
  std::string key = name.starts_with('/') ? "/" : "";
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    if (!part.empty() && part != ".") {
      if (!key.empty() && key.back() != '/') key += '/';
      key += part;
    }
    at = end + 1;
  }
  return key.empty() ? "." : key;
}

// The file being validated and what was found so far.
struct Reading {
  const std::string& path;
  ConfigUse use;
  Config config;
  std::vector<ConfigFinding> findings;
  // The last line that gave each keyword a value, by Setting; 0 for none.
  std::array<int, std::size(kConfigKeywords)> line_of{};

  int& line_of_setting(Setting setting) { return line_of[static_cast<std::size_t>(setting)]; }

  void report(Severity severity, int line, const std::string& what) {
    findings.push_back({severity, line, path + ":" + std::to_string(line) + ": " + what});
  }
  void report_file(Severity severity, const std::string& what) {
    findings.push_back({severity, std::nullopt, path + ": " + what});
  }
};

// A number of the table's range, or an error naming the range.
void check_range(Reading& reading, const ConfigKeyword& keyword, std::string_view value,
                 std::optional<std::int64_t> number, int line) {
  if (number && *number >= keyword.lowest && *number <= keyword.highest) return;
  reading.report(Severity::error, line,
                 std::string(keyword.name) + " " + quoted(value) + " is not a whole number from " +
                     std::to_string(keyword.lowest) + " to " + std::to_string(keyword.highest));
}

void check_number(Reading& reading, const ConfigKeyword& keyword, std::string_view value, int line) {
  const std::optional<std::int64_t> number = whole_number(value, true);
  if (!number) {
    reading.report(Severity::error, line,
                   std::string(keyword.name) + " " + quoted(value) +
                       " is not a number: the run reads " +
                       std::to_string(static_cast<int>(reading.config.loglevel)));
    return;
  }
  check_range(reading, keyword, value, number, line);
}

void check_address(Reading& reading, const ConfigKeyword& keyword, std::string_view value, int line) {
  // A network's name after an '@' is kept and plays no part in the numbers.
  const std::size_t at = value.find('@');
  const bool domain_ok =
      at == std::string_view::npos ||
      (at + 1 < value.size() && value.find_first_of(" \t", at) == std::string_view::npos);
  const auto parts = domain_ok ? whole_address(value.substr(0, at)) : std::nullopt;
  const std::string what = std::string(keyword.name) + " " + quoted(value);
  if (!parts) {
    reading.report(Severity::error, line,
                   what + " is not an address zone:net/node[.point][@domain]: the run reads " +
                       address_text(reading.config.addresses.back().address));
    return;
  }
  for (const std::int64_t part : *parts) {
    if (part > UINT16_MAX) {
      reading.report(Severity::error, line, what + " is out of range: each part from 0 to 65535");
      return;
    }
  }
}

void check_size(Reading& reading, const ConfigKeyword& keyword, std::string_view value, int line) {
  const std::optional<std::int64_t> size = whole_number(value, false);
  check_range(reading, keyword, value, size, line);
  if (size && *size > 0 && *size < kSmallestMaxMsgSize) {
    reading.report(Severity::warning, line,
                   std::string(keyword.name) + " " + std::string(value) + " is below " +
                       std::to_string(kSmallestMaxMsgSize) + ": the run takes " +
                       std::to_string(kSmallestMaxMsgSize));
  }
}

// The findings of a value the run has taken. `value` is the value as the
// line gives it, blanks at its start skipped.
void check_value(Reading& reading, const ConfigKeyword& keyword, std::string_view value, int line) {
  const std::string name(keyword.name);
  const std::string_view trimmed = trim_right(value);
  switch (keyword.kind) {
    case ValueKind::text:
      if (!is_plain_ascii(value)) {
        reading.report(Severity::warning, line,
                       name + " " + quoted(value) +
                           " is not plain ASCII: " + std::string(kBeyondAsciiReason));
      }
      break;
    case ValueKind::path:
      if (trimmed.size() < value.size()) {
        reading.report(Severity::warning, line,
                       name + " " + quoted(value) +
                           " ends in blanks, which the run keeps as part of the path");
      }
      break;
    case ValueKind::word: {
      const std::string_view word = value.substr(0, value.find(' '));
      if (word.find('\t') != std::string_view::npos) {
        reading.report(Severity::warning, line,
                       name + " " + quoted(word) +
                           " holds a tab, which the run keeps as part of the path");
      }
      break;
    }
    case ValueKind::number:
      check_number(reading, keyword, trimmed, line);
      break;
    case ValueKind::address:
      check_address(reading, keyword, trimmed, line);
      break;
    case ValueKind::yes_no:
      if (!equals_ignoring_case(trimmed, "YES") && !equals_ignoring_case(trimmed, "NO")) {
        reading.report(Severity::error, line, name + " " + quoted(trimmed) + " is neither YES nor NO");
      }
      break;
    case ValueKind::count:
      check_range(reading, keyword, trimmed, whole_number(trimmed, false), line);
      break;
    case ValueKind::size:
      check_size(reading, keyword, trimmed, line);
      break;
    case ValueKind::pattern: {
      // Area names have no blanks: a second word is no part of the pattern,
      // and was most likely meant as a second area.
      const std::size_t blank = trimmed.find_first_of(" \t");
      if (blank != std::string_view::npos) {
        reading.report(Severity::error, line,
                       name + " " + quoted(trimmed) +
                           " holds a blank, which no area name has: give each pattern a line "
                           "of its own");
      }
      break;
    }
    case ValueKind::conference:  // the reader's own stop, below
    case ValueKind::name:
      break;
  }
}

// A conference line the run stops on: the type word is missing or unknown.
void report_conference_stop(Reading& reading, const ConfigKeyword& keyword, std::string_view value,
                            int line) {
  const std::size_t name_end = std::min(value.find_first_of(" \t"), value.size());
  std::string_view type = value.substr(name_end);
  while (!type.empty() && is_blank(type.front())) type.remove_prefix(1);
  type = type.substr(0, type.find_first_of(" \t"));
  const std::string name(keyword.name);
  reading.report(Severity::error, line,
                 type.empty() ? name + " without a type (-$, -MSG or -J): a run stops here"
                              : name + " type " + quoted(type) +
                                    " is none of -$ (Squish), -MSG and -J (JAM): a run stops here");
}

void take_line(Reading& reading, std::string_view piece, int line) {
  const ConfigLine cut = CutConfigLine(piece);
  if (cut.tab_before_keyword) {
    reading.report(Severity::warning, line,
                   "a tab before the keyword: the line is ignored (start it with the keyword or "
                   "blanks)");
    return;
  }
  if (cut.keyword.empty()) return;
  const ConfigKeyword* keyword = FindConfigKeyword(cut.keyword);
  if (!keyword) {
    reading.report(Severity::warning, line,
                   "unknown keyword " + std::string(cut.keyword) + ": the line is ignored");
    return;
  }
  const std::string name(keyword->name);
  if (cut.value.empty()) {
    reading.report(Severity::warning, line, name + " without a value: the line is ignored");
    return;
  }
  int& earlier = reading.line_of_setting(keyword->setting);
  if (earlier != 0 && !keyword->repeatable) {
    reading.report(Severity::warning, line,
                   name + " again: this line replaces line " + std::to_string(earlier));
  }
  earlier = line;
  if (const auto stop = StoreConfigValue(*keyword, cut.value, reading.config)) {
    if (reading.use == ConfigUse::run) ScanAreaSyntaxError(*stop);
    report_conference_stop(reading, *keyword, cut.value, line);
    return;
  }
  check_value(reading, *keyword, cut.value, line);
}

// Line by line in the reader's pieces; a piece of a longer line keeps the
// number of its line.
void take_lines(Reading& reading, std::string_view text) {
  int line = 1;
  bool continued = false;
  for (const std::string& piece : ConfigLines(text)) {
    const bool ends_line = !piece.empty() && piece.back() == '\n';
    if (continued) {
      reading.report(Severity::warning, line,
                     "longer than 1023 bytes: the run reads the rest as a line of its own");
    }
    take_line(reading, piece, line);
    continued = !ends_line;
    if (ends_line) ++line;
  }
}

// What the settings say together, once every line is read.
void check_settings(Reading& reading) {
  for (const ConfigKeyword& keyword : kConfigKeywords) {
    if (keyword.needed && reading.line_of_setting(keyword.setting) == 0) {
      reading.report_file(Severity::error,
                          "no " + std::string(keyword.name) + ": " + std::string(keyword.without_it));
    }
  }
  const Config& config = reading.config;
  const int inbound_line = reading.line_of_setting(Setting::inbound);
  if (inbound_line != 0 && directory_key(config.tempdir) == directory_key(config.inbound)) {
    const int tempdir_line = reading.line_of_setting(Setting::tempdir);
    reading.report(Severity::error, tempdir_line != 0 ? tempdir_line : inbound_line,
                   name_of(Setting::tempdir) + " and " + name_of(Setting::inbound) +
                       " name the same directory " + quoted(directory_key(config.inbound)) +
                       ": the tosser works there while a run gathers its replies; give " +
                       name_of(Setting::tempdir) + " a directory of its own");
  }
  const int loglevel_line = reading.line_of_setting(Setting::loglevel);
  if (flavour::kDebugLevelRescans && loglevel_line != 0 && config.loglevel == 4) {
    reading.report(Severity::warning, loglevel_line,
                   name_of(Setting::loglevel) +
                       " 4: at this level kestra16 answers every request again in every run, "
                       "also those it answered before (a level for testing a setup)");
  }
}

}  // namespace

ConfigValidation ValidateConfigFile(const std::string& path, ConfigUse use) {
  Reading reading{path, use, Config{}, {}, {}};
  platform::File file = platform::open_file(path, platform::OpenFor::reading);
  std::optional<std::string> text;
  int failure = errno;
  if (file) {
    text = platform::read_all(file);
    failure = errno;
    if (!text && use == ConfigUse::run) {
      error_abort_about(path, "ReadConfigFile: Could not read file.", failure);
    }
  }
  if (!text) {
    reading.report_file(Severity::error, std::string("cannot be read: ") + system_reason(failure));
    return {nullptr, std::move(reading.findings), {}, failure};
  }
  take_lines(reading, *text);
  check_settings(reading);
  return {std::make_unique<Config>(std::move(reading.config)), std::move(reading.findings),
          reading.line_of};
}

namespace {

// True when every user may make, remove and rename names in `directory`
// and the sticky bit does not keep them to their own files. A run refuses
// such a temporary directory: between the writing of a reply and its
// packing, anyone could put another file in its place.
bool open_to_replacement(const std::string& directory) {
  const std::optional<platform::FileStatus> status =
      platform::disk().path_status(directory, platform::Links::followed);
  return status && (status->mode & platform::kOthersMayWrite) &&
         !(status->mode & platform::kStickyBit);
}

// An error finding for `directory` (as `setting` gives it, the current
// directory when unset) when a run cannot write into it, or when the
// temporary directory is open to every user's changes.
void check_directory(const std::string& path, const ConfigValidation& validation, Setting setting,
                     const std::optional<std::string>& directory,
                     std::vector<ConfigFinding>& findings) {
  const bool given = directory && !directory->empty();
  const std::string name = given ? *directory : ".";
  std::string what;
  if (!platform::disk().may_access(name, platform::Access::exists)) {
    what = std::strerror(errno);
  } else if (!platform::disk().may_access(name, platform::Access::enter_and_write)) {
    what = std::string("is not writable: ") + std::strerror(errno);
  } else if (setting == Setting::tempdir && open_to_replacement(name)) {
    what = "is writable by every user and has no sticky bit: anyone could replace the files a "
           "run leaves there";
  } else {
    return;
  }
  const int line = validation.line_of[static_cast<std::size_t>(setting)];
  const std::string keyword = name_of(setting);
  if (line == 0) {
    findings.push_back({Severity::error, std::nullopt,
                        path + ": no " + keyword + ": the current directory " + what});
  } else {
    findings.push_back({Severity::error, line,
                        path + ":" + std::to_string(line) + ": " + keyword + " " + quoted(name) +
                            ": " + what});
  }
}

// TMP, where a long listing goes on in a file of its own, is held to the
// rules of the temporary directory: a run uses it when it names a
// directory, and anyone who may replace the listing there could have the
// run mail another file.
void check_tmp(std::vector<ConfigFinding>& findings) {
  const char* tmp = std::getenv("TMP");
  if (!tmp || !platform::disk().is_directory(tmp)) return;
  std::string what;
  if (!platform::disk().may_access(tmp, platform::Access::enter_and_write)) {
    what = std::string("is not writable: ") + std::strerror(errno);
  } else if (open_to_replacement(tmp)) {
    what = "is writable by every user and has no sticky bit: anyone could replace the files a "
           "run leaves there";
  } else {
    return;
  }
  findings.push_back({Severity::error, std::nullopt,
                      "TMP " + quoted(tmp) + " (from the environment): " + what});
}

}  // namespace

std::vector<ConfigFinding> CheckConfigDirectories(const std::string& path,
                                                  const ConfigValidation& validation) {
  std::vector<ConfigFinding> findings;
  if (!validation.config) return findings;
  const Config& config = *validation.config;
  check_directory(path, validation, Setting::tempdir, config.tempdir, findings);
  check_tmp(findings);
  // Without an inbound setting the validation has said so already.
  if (validation.line_of[static_cast<std::size_t>(Setting::inbound)] != 0) {
    check_directory(path, validation, Setting::inbound, config.inbound, findings);
  }
  return findings;
}

bool HasConfigErrors(const std::vector<ConfigFinding>& findings) {
  for (const ConfigFinding& finding : findings) {
    if (finding.severity == Severity::error) return true;
  }
  return false;
}

std::string FormatConfigErrors(const std::string& path, const std::vector<ConfigFinding>& findings) {
  std::string text;
  int errors = 0;
  for (const ConfigFinding& finding : findings) {
    if (finding.severity != Severity::error) continue;
    text += finding.text + "\n";
    ++errors;
  }
  if (errors == 0) return text;
  return text + path + ": " + std::to_string(errors) + " configuration error" +
         (errors == 1 ? "" : "s") + "; nothing done (--check lists every finding)\n";
}

std::unique_ptr<Config> ReadConfigFile(const std::string& path) {
  return ValidateConfigFile(path, ConfigUse::run).config;
}
