#include "main/run.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/validate.h"
#include "filebase/arealist.h"
#include "filebase/maxcfg.h"
#include "liste/liste.h"
#include "log/log.h"
#include "mail/pktfunc.h"
#include "mail/spool.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/flavour.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/tempname.h"
#include "platform/version.h"
#include "scan/areascan.h"

namespace {

// What one run holds from its start to its end. Released by end_run, in
// order, on every way out.
struct Run {
  std::unique_ptr<Config> config;
  // The board's file areas and file name index, loaded at the start.
  Liste<AreaRec>* fareas = nullptr;
  FileIndex findex;
  // True once the log is open and the file base is being loaded: the end
  // then says what it clears.
  bool started = false;
  // The open lock file; the lock goes with it.
  platform::File lock;
  // The console, and the log file once the configuration is read.
  Log log;
  // The temporary names, unfinished files and MSGID serials of the run.
  Spool spool;
  // -q: what the run prints on its way stays off the console.
  bool quiet = false;
};

// What the run prints on its way (banner, dump): the console's, unless quiet.
void say(const Run& run, const std::string& text) {
  if (!run.quiet) std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string text_or_null(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

void print_banner(const Run& run) {
  say(run, std::string("KESTRA/2 ") + kVersion + "\n");
  say(run, "File-search robot: answers file requests from an echomail conference by netmail.\n\n");
}

void dump_config(const Run& run, const Config& config) {
  if (run.quiet) return;
  std::printf(
      "Current config:\n  Address:  %u:%u/%u.%u\n  Sysop:    %s\n  System:   %s\n"
      "  Inbound:  %s\n  maximus:  %s\n  Scanarea: %s\n  AreaType: %u\n  Logfile:  %s\n"
      "  Loglevel: %d\n",
      static_cast<unsigned>(config.address.zone), static_cast<unsigned>(config.address.net),
      static_cast<unsigned>(config.address.node), static_cast<unsigned>(config.address.point),
      text_or_null(config.sysop).c_str(), text_or_null(config.system).c_str(),
      text_or_null(config.inbound).c_str(), text_or_null(config.maximuscfg).c_str(),
      text_or_null(config.scanarea).c_str(), static_cast<unsigned>(config.areatype),
      text_or_null(config.logpath).c_str(), static_cast<int>(config.loglevel));
}

// Text for the console and standard error alike.
void print_everywhere(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::vector<ConfigFinding> config_warnings(const std::vector<ConfigFinding>& findings) {
  std::vector<ConfigFinding> warnings;
  for (const ConfigFinding& finding : findings) {
    if (finding.severity == Severity::warning) warnings.push_back(finding);
  }
  return warnings;
}

// A configuration with errors, or with an inbound or temporary directory a
// run cannot write into, would misroute or lose the answers: the run says
// why and ends before it opens its log or touches the board.
bool refused(const std::string& config_path, ConfigValidation& validation) {
  for (ConfigFinding& finding : CheckConfigDirectories(config_path, validation)) {
    validation.findings.push_back(std::move(finding));
  }
  if (!HasConfigErrors(validation.findings)) return false;
  print_everywhere(FormatConfigErrors(config_path, validation.findings));
  return true;
}

// The configuration's warnings, already on the console, go to the log file
// once it is open.
void log_to_file_only(Log& log, bool quiet, const std::vector<ConfigFinding>& warnings) {
  if (warnings.empty()) return;
  log.show_on_console(false);
  for (const ConfigFinding& warning : warnings) log.print(warning.text, 1);
  log.show_on_console(!quiet);
}

// Everything a run leaves to its end, on every way out, in order: its
// unfinished files, the file base (said in the log once the run started),
// the log, the lock. Nothing here may stop the end halfway: a step that
// fails (its files are the next run's to remove) must not keep the lock or
// the run's lists from being released.
void end_run(Run& run) noexcept {
  try {
    platform::remove_leftovers();
  } catch (...) {
  }
  try {
    if (run.started) run.log.print("clearing fareas\n", 3);
  } catch (...) {
  }
  run.fareas = FreeListe(run.fareas);
  try {
    if (run.started) run.log.print("clearing findex\n", 3);
  } catch (...) {
  }
  run.findex = FileIndex();
  run.started = false;
  run.log.close();
  run.lock = platform::File();
  run.config.reset();
}

// Ends the run however the steps before it are left.
struct RunEnd {
  Run& run;
  ~RunEnd() { end_run(run); }
};

void start(Run& run) {
  run.started = true;
  ApplyLogDefaults(*run.config);
  run.log.open(*run.config->logpath, run.config->loglevel);
  run.log.print(std::string("Starting KESTRA/2 Version ") + kVersion, 1);
  const std::string maximus = run.config->maximuscfg.value_or("");
  run.fareas = ReadMaxFileAreas(platform::compose_path(maximus, "farea", ".dat"));
  run.findex = ReadMaxfilesIDX(platform::compose_path(maximus, "maxfiles", ".idx"));
}

// Takes the run lock beside the configuration file; false when another run
// holds it.
bool take_run_lock(Run& run, const std::string& lock_path) {
  run.lock = platform::open_file(lock_path, platform::OpenFor::appending, 0644);
  if (!run.lock) error_abort("Could not open the lock file " + lock_path + ". Program halted");
  if (run.lock.try_lock()) return true;
  if (errno != EWOULDBLOCK) error_abort("Could not lock " + lock_path + ". Program halted");
  run.lock = platform::File();
  return false;
}

// Removes what a killed run left under the program's own temporary names,
// where this run makes them. Never a finished reply: those go into the next
// packet.
void remove_files_of_killed_runs(const Config& config) {
  const std::string tempdir = config.tempdir.value_or("");
  platform::remove_stale_files(tempdir, "~REPL", flavour::kTempExtension);
  platform::remove_stale_files(config.inbound.value_or(""), "KEST", ".PK~");
  if constexpr (!flavour::kListingInMemory) {
    platform::remove_stale_files(platform::temp_directory(".", true), "MSGT",
                                 flavour::kTempExtension);
  }
}

// One run, from the banner to the last log line.
int run_steps(Run& run, const RunOptions& options) {
  print_banner(run);
  const std::string config_path = ConfigPathOf(options);
  const std::string config_directory(platform::directory_of(config_path));
  say(run, "Reading config from " + config_path + "\n");
  ConfigValidation validation = ValidateConfigFile(config_path, ConfigUse::run);
  if (!validation.config) error_abort("Could not open the configuration file " + config_path + ".");
  const std::string lock_path = platform::compose_path(config_directory, "kestra", ".lck");
  if (!take_run_lock(run, lock_path)) {
    // On standard error too, where a scheduler that drops the console looks.
    print_everywhere("Another KESTRA/2 run holds " + lock_path +
                     "; nothing done, try again later.\n");
    return kRunLockedStatus;
  }
  const std::vector<ConfigFinding> warnings = config_warnings(validation.findings);
  for (const ConfigFinding& warning : warnings) print_everywhere(warning.text + "\n");
  if (refused(config_path, validation)) return kConfigErrorStatus;
  run.config = std::move(validation.config);
  dump_config(run, *run.config);
  start(run);
  log_to_file_only(run.log, run.quiet, warnings);
  remove_files_of_killed_runs(*run.config);
  // The last MSGID serial given is kept beside the configuration.
  StartMsgidSerials(platform::compose_path(config_directory, "kestra", ".msgid"));
  // The 16-bit flavour answers marked requests again at the debug level.
  const bool answer_marked_again = flavour::kDebugLevelRescans && run.config->loglevel == 4;
  ScanFidoMsgArea(run.config->scanarea.value_or(""), run.fareas, run.findex, *run.config,
                  answer_marked_again);
  PackRunReplies(*run.config);
  run.log.print(std::string("End of KESTRA/2 Version ") + kVersion, 1);
  return 0;
}

// What a fatal stop shows: the text on the console and in the log, and on
// standard error.
void report_fatal(Run& run, const std::string& message) {
  const std::string text = message + "\n";
  // Quiet or not, the console shows why the run stopped.
  run.log.show_on_console(true);
  run.log.print(text, 1);
  run.log.show_on_console(!run.quiet);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stdout);
}

}  // namespace

std::string ConfigPathOf(const RunOptions& options) {
  if (options.config_path) return *options.config_path;
  // Beside the program as it was called: through a link in the board's
  // directory, that directory, not the link's target.
  return platform::compose_path(platform::directory_of(options.program_path), "kestra", ".cfg");
}

int RunKestra(const std::string& program_path) {
  RunOptions options;
  options.program_path = program_path;
  return RunKestra(options);
}

int RunKestra(const RunOptions& options) {
  // A run starts afresh: its own log, names, leftovers and serials.
  Run run;
  run.quiet = options.quiet;
  run.log.show_on_console(!options.quiet);
  const UseLog use_log(run.log);
  const UseSpool use_spool(run.spool);
  RunEnd run_end{run};
  // Allocations that say where they failed do so themselves (they ask for
  // memory without exceptions); any other stops the run here, with the log
  // still open.
  try {
    return run_steps(run, options);
  } catch (const FatalStop& stop) {
    report_fatal(run, stop.message());
  } catch (const std::bad_alloc&) {
    report_fatal(run, "Could not allocate memory!!! Program halted");
  }
  return kFatalStatus;
}
