#include "check/check.h"

#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/keywords.h"
#include "config/stateplace.h"
#include "config/validate.h"
#include "filebase/arealist.h"
#include "filebase/maxcfg.h"
#include "liste/liste.h"
#include "log/log.h"
#include "msgapi/msgapi.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "scan/areascan.h"

namespace {

std::string system_reason() { return ::system_reason(errno); }

// While checking, the loaders' console lines would come between the
// findings: they go to a log that shows nothing.
class QuietConsole {
 public:
  QuietConsole() {
    quiet_.show_on_console(false);
    quiet_.show_warnings(false);
  }

 private:
  Log quiet_;
  UseLog use_{quiet_};
};

std::string trim_message(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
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

// The first line of `text` with a byte beyond ASCII (1 the first), and how
// many such lines there are.
struct BeyondAscii {
  int first_line = 0;
  int lines = 0;
};

BeyondAscii lines_beyond_ascii(std::string_view text) {
  BeyondAscii found;
  int line = 1;
  bool counted = false;
  for (const char c : text) {
    if (c == '\n') {
      ++line;
      counted = false;
    } else if (static_cast<unsigned char>(c) > 0x7F && !counted) {
      if (found.lines++ == 0) found.first_line = line;
      counted = true;
    }
  }
  return found;
}

// A template is copied into every reply as it is.
void check_template(const std::string& path, std::string_view what,
                    std::vector<std::string>& findings) {
  const std::optional<std::string> text = platform::read_whole_file(path);
  if (!text) {
    findings.push_back(path + ": " + std::string(what) + ": " + system_reason());
    return;
  }
  const BeyondAscii found = lines_beyond_ascii(*text);
  if (found.lines == 0) return;
  const std::string more =
      found.lines > 1 ? " (and " + std::to_string(found.lines - 1) + " more lines)" : "";
  findings.push_back(path + ":" + std::to_string(found.first_line) + ": not plain ASCII" + more +
                     ": " + std::string(kBeyondAsciiReason));
}

// The areas a run searches and those it leaves out; a pattern that leaves
// out nothing is a finding, since a mistyped one reveals the area it meant.
void describe_excluded_areas(const Config& config, const std::string& areas_path,
                             Liste<AreaRec>*& areas, FileIndex& index, ConfigCheck& check) {
  if (config.excludeareas.empty()) return;
  const std::vector<std::string> excluded = ExcludeAreas(areas, index, config.excludeareas);
  std::size_t searched = 0;
  for (Liste<AreaRec>* node = FirstRec(areas); node; node = NextRec(node)) ++searched;
  std::string note = areas_path + ": " + std::to_string(searched) +
                     (searched == 1 ? " area" : " areas") + " searched, " +
                     std::to_string(excluded.size()) + " excluded";
  for (std::size_t i = 0; i < excluded.size(); ++i) note += (i == 0 ? ": " : ", ") + excluded[i];
  check.notes.push_back(note);
  const std::string keyword(ConfigKeywordFor(Setting::excludearea).name);
  for (const std::string& pattern : config.excludeareas) {
    bool matched = false;
    for (const std::string& name : excluded) matched = matched || AreaNameMatches(pattern, name);
    if (!matched) {
      check.findings.push_back(keyword + " \"" + pattern + "\" matches no area of " + areas_path);
    }
  }
}

// Every area's description list and download directory as a listing meets
// them: a run warns of each that it cannot read, and lists that area's hits
// without descriptions (or its files as missing).
void check_area_files(Liste<AreaRec>* areas, std::vector<std::string>& findings) {
  std::set<std::string> directories_seen;
  for (Liste<AreaRec>* node = FirstRec(areas); node; node = NextRec(node)) {
    const AreaRec& area = *node->data;
    const std::string name = area.name.empty() ? "#" + std::to_string(area.areanumber) : area.name;
    platform::File list = platform::open_file(area.filesbbs, platform::OpenFor::reading);
    char first_byte;
    if (!list || list.read(&first_byte, 1) < 0) {
      findings.push_back(area.filesbbs + ": files.bbs of area " + name + ": " + system_reason());
    }
    const std::string directory(platform::directory_of(area.download + "x"));
    if (!directories_seen.insert(directory).second) continue;
    if (!platform::disk().list_directory(directory)) {
      findings.push_back((directory.empty() ? std::string(".") : directory) +
                         ": download directory of area " + name + ": " + system_reason());
    }
  }
}

// The addresses replies come from, when there is more than one.
void describe_addresses(const Config& config, ConfigCheck& check) {
  if (config.addresses.size() < 2) return;
  std::string note = std::string(ConfigKeywordFor(Setting::address).name) + ": ";
  for (std::size_t i = 0; i < config.addresses.size(); ++i) {
    note += (i == 0 ? "" : ", ") + AddressText(config.addresses[i]) + (i == 0 ? " (main)" : "");
  }
  check.notes.push_back(note);
}

void check_file_base(const Config& config, ConfigCheck& check) {
  std::vector<std::string>& findings = check.findings;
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
  std::string current = areas_path;
  try {
    QuietConsole quiet;
    areas = ReadMaxFileAreas(areas_path);
    current = index_path;
    FileIndex index = ReadMaxfilesIDX(index_path);
    // The areas a run leaves out of every search are never listed.
    describe_excluded_areas(config, areas_path, areas, index, check);
    check_area_files(areas, findings);
  } catch (const FatalStop& stop) {
    // A damaged file's text names it already.
    const std::string message = trim_message(stop.message());
    findings.push_back(message.starts_with(current + " ") ? message : current + ": " + message);
  }
  FreeListe(areas);
}

// The conference that the configuration names; without one the validation
// has said so.
void check_conference(const Config& config, std::vector<std::string>& findings) {
  if (!config.scanarea) return;
  const std::string& name = *config.scanarea;
  const bool squish = config.areatype == msgapi::kSquishBase;
  const bool jam = config.areatype == msgapi::kJamBase;
  const char* kind = squish ? "Squish" : jam ? "JAM" : "*.MSG directory";
  // A run writes a JAM base's header file alone; the text and index files
  // need only be there.
  std::vector<std::pair<std::string, bool>> files;  // path, written by a run
  if (squish) {
    files = {{name + ".sqd", true}, {name + ".sqi", true}};
  } else if (jam) {
    files = {{name + ".jhr", true}, {name + ".jdt", false}, {name + ".jdx", false}};
  } else {
    files = {{name, true}};
  }
  for (const auto& [path, written] : files) {
    if (!platform::disk().may_access(path, platform::Access::exists)) {
      findings.push_back(path + ": request conference (" + kind + "): " + system_reason());
      return;
    }
    // The run marks the requests it answers.
    if (written && !platform::disk().may_access(path, platform::Access::write)) {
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
                         (squish ? "a Squish base" : jam ? "a JAM base" : "a *.MSG directory"));
    }
    msgapi::close_api();
  } catch (const FatalStop& stop) {
    msgapi::close_api();
    findings.push_back(name + ": " + trim_message(stop.message()));
  }
}

void check_log(const Config& config, std::vector<std::string>& findings) {
  const std::string log = config.logpath.value_or("kestra.log");
  const std::string directory(platform::directory_of(log));
  // A run never writes its log through a link, whether it leads somewhere or not.
  if (platform::disk().path_kind(log) == platform::PathKind::other) {
    findings.push_back(log + ": the log is not a plain file, and a run never follows a link to it");
    return;
  }
  if (platform::disk().may_access(log, platform::Access::exists)) {
    if (!platform::disk().may_access(log, platform::Access::write)) {
      findings.push_back(log + ": the log cannot be written: " + system_reason());
    }
    return;
  }
  check_directory(directory.empty() ? "." : directory, "directory of the log", findings);
}

// The owner of a file, as the sysop knows the user: by name, else by number.
std::string owner_name(std::uint32_t owner) {
  if (const passwd* user = ::getpwuid(owner)) return user->pw_name;
  return "user " + std::to_string(owner);
}

// A state file a run as another user (root, most often) left behind must be
// writable by the user the run goes as.
void check_state_file(const std::string& path, std::vector<std::string>& findings) {
  const std::optional<platform::FileStatus> status =
      platform::disk().path_status(path, platform::Links::not_followed);
  if (!status) return;
  if (!platform::disk().may_access(path, platform::Access::write)) {
    const std::string reason = system_reason();  // before the user database is asked
    findings.push_back(path + ": cannot be written by this user: " + reason + " (owned by " +
                       owner_name(status->owner) + ")");
  }
}

// A directory where a run makes state files; one that is missing is the
// conference's, named by its own finding.
void check_state_directory(const std::string& path, const std::string& what,
                           std::vector<std::string>& findings) {
  std::string directory(platform::directory_of(path));
  if (directory.empty()) directory = ".";
  if (platform::disk().path_kind(directory) == platform::PathKind::missing) return;
  if (!platform::disk().may_access(directory, platform::Access::enter_and_write)) {
    findings.push_back(directory + ": " + what + ", is not writable: " + system_reason());
  }
}

// The run's state: the lock and the journal beside the conference, the
// MSGID state beside the configuration (config/stateplace.h); where each
// lies is told, and what keeps a run from writing it is a finding.
void check_run_state(const std::string& config_path, const Config& config, ConfigCheck& check) {
  std::vector<std::string>& findings = check.findings;
  const StatePlaces places =
      StatePlacesOf(config_path, config.scanarea.value_or(""), config.areatype);
  if (config.scanarea) {
    check_state_directory(places.lock,
                          "directory of the conference, where a run makes its lock and journal",
                          findings);
    check_state_file(places.lock, findings);
    check_state_file(places.journal, findings);
    check.notes.push_back(places.lock + ": run lock, beside the conference");
    check.notes.push_back(places.journal + ": reply journal, beside the conference");
  }
  check_state_directory(places.msgid,
                        "directory of the configuration, where a run keeps its MSGID state",
                        findings);
  check_state_file(places.msgid, findings);
  check.notes.push_back(places.msgid + ": MSGID serial state, beside the configuration");
  for (const std::string& older :
       {places.earlier_journal, platform::replacement_name_of(places.earlier_journal)}) {
    if (platform::disk().path_kind(older) == platform::PathKind::missing) continue;
    check_state_file(older, findings);
    check.notes.push_back(older + ": reply journal of an earlier version, which the next run "
                                  "takes over and removes");
  }
}

// The packet flag is raised as a run raises it: never through a link, and
// only where the run may write.
void check_packet_flag(const Config& config, std::vector<std::string>& findings) {
  if (!config.packetflag) return;
  const std::string& flag = *config.packetflag;
  const platform::PathKind kind = platform::disk().path_kind(flag);
  if (kind == platform::PathKind::missing) {
    const std::string directory(platform::directory_of(flag));
    check_directory(directory.empty() ? "." : directory, "directory of the packet flag", findings);
  } else if (kind != platform::PathKind::regular) {
    findings.push_back(flag +
                       ": the packet flag is not a plain file, and a run never follows a link to it");
  } else if (!platform::disk().may_access(flag, platform::Access::write)) {
    findings.push_back(flag + ": the packet flag cannot be written: " + system_reason());
  }
}

}  // namespace

ConfigCheck CheckConfiguration(const std::string& config_path) {
  const ConfigValidation validation = ValidateConfigFile(config_path, ConfigUse::check);
  ConfigCheck check;
  std::vector<std::string>& findings = check.findings;
  for (const ConfigFinding& finding : validation.findings) findings.push_back(finding.text);
  if (!validation.config) return check;
  const Config& config = *validation.config;
  describe_addresses(config, check);
  check_file_base(config, check);
  check_conference(config, findings);
  // The directories a run refuses to go without, in the run's own words.
  for (const ConfigFinding& finding : CheckConfigDirectories(config_path, validation)) {
    findings.push_back(finding.text);
  }
  check_template("replyhdr.tpl", "reply header template", findings);
  check_template("replyftr.tpl", "reply footer template", findings);
  check_log(config, findings);
  check_run_state(config_path, config, check);
  check_packet_flag(config, findings);
  return check;
}
