#include "check/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "config/config.h"
#include "config/keywords.h"
#include "filebase/arealist.h"
#include "filebase/maxcfg.h"
#include "liste/fatal.h"
#include "liste/liste.h"
#include "msgapi/msgapi.h"
#include "platform/ascii.h"
#include "platform/disk.h"
#include "platform/paths.h"
#include "scan/areascan.h"

namespace {

// Same pieces as the configuration reader: at most 1023 bytes a line.

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How the values of the keywords are read, for the hints below. A keyword
// the reader knows and this table does not is taken as plain text.
enum class Value { kText, kPath, kWord, kNumber, kAddress, kConference };

struct KnownKeyword {
  std::string_view name;
  Value value;
};

constexpr KnownKeyword kKnownKeywords[] = {
    {"ADDRESS", Value::kAddress},  {"SYSTEM", Value::kText},
    {"SYSOP", Value::kText},       {"ORIGINLINE", Value::kText},
    {"TOSSERINBOUND", Value::kWord}, {"SCANAREA", Value::kConference},
    {"TEMPDIR", Value::kWord},     {"MAXIMUSCFG", Value::kPath},
    {"LOGFILE", Value::kPath},     {"LOGLEVEL", Value::kNumber},
};

std::optional<Value> value_of(std::string_view keyword) {
  for (const KnownKeyword& known : kKnownKeywords) {
    if (equals_ignoring_case(keyword, known.name)) return known.value;
  }
  if (IsConfigKeyword(keyword)) return Value::kText;
  return std::nullopt;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim_left(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Digits, with an optional sign in front.
bool is_number(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// zone:net/node or zone:net/node.point, digits only.
bool is_address(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) {
    return false;
  }
  const std::size_t dot = text.find('.', slash);
  const std::string_view parts[] = {
      text.substr(0, colon), text.substr(colon + 1, slash - colon - 1),
      text.substr(slash + 1, dot == std::string_view::npos ? std::string_view::npos : dot - slash - 1),
      dot == std::string_view::npos ? std::string_view("0") : text.substr(dot + 1)};
  for (const std::string_view part : parts) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
  }
  return true;
}

std::string system_reason() { return std::strerror(errno); }

// The configuration lines, read the way the reader reads them.
class LineChecker {
 public:
  explicit LineChecker(std::string path) : path_(std::move(path)) {}

  // Checks and feeds one line (a piece of at most 1023 bytes without its
  // line feed); `number` is its line in the file.
  void take(std::string line, int number, bool first_line) {
    if (first_line && line.starts_with(kByteOrderMark)) {
      report(number, "the file starts with a byte-order mark, so the keyword of this line is not "
                     "recognised and the line is ignored; save the file without one");
      return;
    }
    const std::string_view content = std::string_view(line).substr(0, line.find(';'));
    const std::size_t start = content.find_first_not_of(' ');
    if (start == std::string_view::npos) return;
    if (content[start] == '\t') {
      report(number, "a tab before the keyword: the line is ignored (start it with the keyword "
                     "or blanks)");
      return;
    }
    const std::size_t end = std::min(content.find(' ', start), content.size());
    const std::string_view word = content.substr(start, end - start);
    const std::string_view before_tab = word.substr(0, word.find('\t'));
    const std::optional<Value> value = value_of(word);
    if (!value) {
      if (before_tab.size() < word.size() && value_of(before_tab)) {
        report(number, "a tab after " + upper_cased(before_tab) +
                           ": the line is ignored (only a blank may follow the keyword)");
      } else {
        report(number, "unknown keyword " + std::string(word) + ": the line is ignored");
      }
      return;
    }
    const std::string keyword = upper_cased(word);
    const std::string_view rest =
        end < content.size() ? trim_left(content.substr(end + 1)) : std::string_view();
    if (rest.empty()) {
      report(number, keyword + " without a value: the line is ignored");
      return;
    }
    if (const auto earlier = seen_.find(keyword); earlier != seen_.end()) {
      report(number, keyword + " again: this line replaces line " +
                         std::to_string(earlier->second));
    }
    seen_[keyword] = number;
    if (!check_value(number, keyword, *value, rest)) return;
    ParseCfgLine(line, config_);
  }

  void report(int number, const std::string& text) {
    findings_.push_back(path_ + ":" + std::to_string(number) + ": " + text);
  }

  bool has(std::string_view keyword) const { return seen_.count(std::string(keyword)) > 0; }
  const Config& config() const { return config_; }
  std::vector<std::string>& findings() { return findings_; }

 private:
  // Reports what the reader would take otherwise than meant; false when the
  // line would stop a run (it is then not fed to the reader).
  bool check_value(int number, const std::string& keyword, Value value, std::string_view rest) {
    switch (value) {
      case Value::kText:
        break;
      case Value::kPath:
        if (trim_right(rest).size() < rest.size()) {
          report(number, keyword + " " + quoted(rest) +
                             " ends in blanks, which the run keeps as part of the path");
        }
        break;
      case Value::kWord: {
        const std::string_view word = rest.substr(0, rest.find(' '));
        if (word.find('\t') != std::string_view::npos) {
          report(number, keyword + " " + quoted(word) +
                             " holds a tab, which the run keeps as part of the path");
        }
        break;
      }
      case Value::kNumber: {
        const std::string_view text = trim_right(rest);
        if (!is_number(text)) {
          report(number, keyword + " " + quoted(text) + " is not a number: the run reads " +
                             std::to_string(std::strtol(std::string(text).c_str(), nullptr, 10)));
        }
        break;
      }
      case Value::kAddress: {
        const std::string_view text = trim_right(rest);
        if (!is_address(text)) {
          Config scratch;
          std::string copy = "ADDRESS " + std::string(text);
          ParseCfgLine(copy, scratch);
          report(number, "ADDRESS " + quoted(text) +
                             " is not an address zone:net/node[.point]: the run reads " +
                             std::to_string(scratch.address.zone) + ":" +
                             std::to_string(scratch.address.net) + "/" +
                             std::to_string(scratch.address.node) + "." +
                             std::to_string(scratch.address.point));
        }
        break;
      }
      case Value::kConference: {
        const std::string_view name = rest.substr(0, rest.find_first_of(" \t"));
        const std::string_view type =
            trim_left(rest.substr(name.size())).substr(0, trim_left(rest.substr(name.size()))
                                                              .find_first_of(" \t"));
        if (type.empty()) {
          report(number, "SCANAREA without a type (-$ or -MSG): a run stops here");
          return false;
        }
        if (!equals_ignoring_case(type, "-$") && !equals_ignoring_case(type, "-msg")) {
          report(number, "SCANAREA type " + quoted(type) +
                             " is neither -$ (Squish) nor -MSG: a run stops here");
          return false;
        }
        break;
      }
    }
    return true;
  }

  std::string path_;
  Config config_;
  std::map<std::string, int> seen_;
  std::vector<std::string> findings_;
};

// Reads the file line by line, as the run does, into `checker`; false when
// it cannot be read.
bool read_lines(const std::string& path, LineChecker& checker) {
  const std::optional<std::string> text = platform::read_whole_file(path);
  if (!text) return false;
  int number = 1;
  bool continued = false;
  bool first = true;
  for (std::string& line : ConfigLines(*text)) {
    const bool ends_line = !line.empty() && line.back() == '\n';
    if (continued) {
      checker.report(number, "longer than 1023 bytes: the run reads the rest as a line of its own");
    }
    if (ends_line) line.pop_back();
    checker.take(line, number, first);
    first = false;
    continued = !ends_line;
    if (ends_line) ++number;
  }
  return true;
}

// A fatal stop of the loaders or the message base while checking: it becomes
// a finding instead of the end of the process.
struct CheckStop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_check_stop(const std::string& message) { throw CheckStop(message); }

// While checking, the loaders' console lines (and their fatal messages, which
// become findings) would come between the findings: they go nowhere.
class QuietConsole {
 public:
  QuietConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
      dup2(nowhere, STDOUT_FILENO);
      dup2(nowhere, STDERR_FILENO);
      close(nowhere);
    }
    previous_handler_ = set_fatal_handler(throw_check_stop);
  }
  ~QuietConsole() {
    set_fatal_handler(previous_handler_);
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_out_ >= 0) dup2(saved_out_, STDOUT_FILENO), close(saved_out_);
    if (saved_err_ >= 0) dup2(saved_err_, STDERR_FILENO), close(saved_err_);
  }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;

 private:
  int saved_out_ = -1;
  int saved_err_ = -1;
  FatalHandler previous_handler_ = nullptr;
};

std::string trim_message(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

// The directory as a run uses it: unset or empty means the current one.
std::string directory_name(const std::optional<std::string>& directory) {
  return directory && !directory->empty() ? *directory : ".";
}

void check_directory(const std::string& directory, std::string_view what,
                     std::vector<std::string>& findings) {
  if (!platform::disk().may_access(directory, platform::Access::exists)) {
    findings.push_back(directory + ": " + std::string(what) + ": " + system_reason());
  } else if (!platform::disk().may_access(directory, platform::Access::enter_and_write)) {
    findings.push_back(directory + ": " + std::string(what) + " is not writable: " +
                       system_reason());
  }
}

void check_readable(const std::string& path, std::string_view what,
                    std::vector<std::string>& findings) {
  if (!platform::open_file(path, platform::OpenFor::reading)) findings.push_back(path + ": " + std::string(what) + ": " + system_reason());
}

void check_file_base(const Config& config, std::vector<std::string>& findings) {
  const std::string maximus = config.maximuscfg.value_or("");
  const std::string areas_path = platform::compose_path(maximus, "farea", ".dat");
  const std::string index_path = platform::compose_path(maximus, "maxfiles", ".idx");
  for (const std::string& path : {areas_path, index_path}) {
    if (!platform::disk().may_access(path, platform::Access::read)) {
      findings.push_back(path + ": cannot be read: " + system_reason());
      return;
    }
  }
  Liste<AreaRec>* areas = NewListe<AreaRec>();
  Liste<FidxRec>* index = NewListe<FidxRec>();
  std::string current = areas_path;
  try {
    QuietConsole quiet;
    areas = ReadMaxFileAreas(areas_path);
    current = index_path;
    index = ReadMaxfilesIDX(index_path);
  } catch (const CheckStop& stop) {
    findings.push_back(current + ": " + trim_message(stop.what()));
  }
  FreeListe(areas);
  FreeListe(index);
}

void check_conference(const Config& config, std::vector<std::string>& findings) {
  if (!config.scanarea) {
    findings.push_back("no SCANAREA: a run cannot open the request conference");
    return;
  }
  const std::string& name = *config.scanarea;
  const bool squish = config.areatype == msgapi::kSquishBase;
  const std::vector<std::string> files =
      squish ? std::vector<std::string>{name + ".sqd", name + ".sqi"} : std::vector<std::string>{name};
  for (const std::string& path : files) {
    if (!platform::disk().may_access(path, platform::Access::exists)) {
      findings.push_back(path + ": request conference (" +
                         (squish ? "Squish" : "*.MSG directory") + "): " + system_reason());
      return;
    }
    // The run marks the requests it answers.
    if (!platform::disk().may_access(path, platform::Access::write)) {
      findings.push_back(path + ": request conference is not writable: " + system_reason());
      return;
    }
  }
  try {
    QuietConsole quiet;
    std::string damage;
    std::unique_ptr<msgapi::Area> area = OpenRequestConference(name, config, damage);
    if (area) {
      msgapi::close_area(std::move(area));
    } else if (!damage.empty()) {
      findings.push_back(name + ": the request conference is damaged: " + damage);
    } else {
      findings.push_back(name + ": the request conference cannot be opened as " +
                         (squish ? "a Squish base" : "a *.MSG directory"));
    }
    msgapi::close_api();
  } catch (const CheckStop& stop) {
    msgapi::close_api();
    findings.push_back(name + ": " + trim_message(stop.what()));
  }
}

void check_log(const Config& config, std::vector<std::string>& findings) {
  const std::string log = config.logpath.value_or("kestra.log");
  const std::string directory(platform::directory_of(log));
  if (platform::disk().may_access(log, platform::Access::exists)) {
    if (!platform::disk().may_access(log, platform::Access::write)) {
      findings.push_back(log + ": the log cannot be written: " + system_reason());
    }
    return;
  }
  check_directory(directory.empty() ? "." : directory, "directory of the log", findings);
}

}  // namespace

std::vector<std::string> CheckConfiguration(const std::string& config_path) {
  LineChecker checker(config_path);
  std::vector<std::string>& findings = checker.findings();
  if (!read_lines(config_path, checker)) {
    findings.push_back(config_path + ": cannot be read: " + system_reason());
    return findings;
  }
  if (!checker.has("ADDRESS")) {
    findings.push_back(config_path + ": no ADDRESS: the replies would come from 0:0/0.0");
  }
  if (!checker.has("TOSSERINBOUND")) {
    findings.push_back(config_path +
                       ": no TOSSERINBOUND: the packet would be left in the current directory");
  }
  const Config& config = checker.config();
  check_file_base(config, findings);
  if (checker.has("SCANAREA") && !config.scanarea) {
    // The SCANAREA line is wrong; it was reported above.
  } else {
    check_conference(config, findings);
  }
  check_directory(directory_name(config.tempdir), "temporary directory (TEMPDIR)", findings);
  check_directory(directory_name(config.inbound), "inbound directory (TOSSERINBOUND)", findings);
  check_readable("replyhdr.tpl", "reply header template", findings);
  check_readable("replyftr.tpl", "reply footer template", findings);
  check_log(config, findings);
  return findings;
}
