#include "main/run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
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
#include "log/runcounts.h"
#include "mail/pktfunc.h"
#include "mail/spool.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/flavour.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/publish.h"
#include "platform/runlock.h"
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
  platform::RunLock lock;
  // The lock an earlier version took beside the configuration, held while
  // the journal it left there is taken over.
  platform::RunLock older_lock;
  // The console, and the log file once the configuration is read.
  Log log;
  // The temporary names, unfinished files and MSGID serials of the run.
  Spool spool;
  // -q: what the run prints on its way stays off the console.
  bool quiet = false;
  // The configuration's warnings, for the log once it is open.
  std::vector<ConfigFinding> warnings;
  // What the run did, for the summary line; and when it began.
  RunCounts counts;
  std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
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
  for (std::size_t aka = 1; aka < config.addresses.size(); ++aka) {
    std::printf("  AKA:      %s\n", AddressText(config.addresses[aka]).c_str());
  }
}

// Text for the console and standard error alike.
void print_everywhere(const std::string& text) { print_to_both_streams(text); }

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
  platform::use_run_lock(nullptr);
  run.lock.file = platform::File();
  run.older_lock.file = platform::File();
  run.config.reset();
}

// Ends the run however the steps before it are left.
struct RunEnd {
  Run& run;
  ~RunEnd() { end_run(run); }
};

// The areas the sysop keeps out of every search go before the first search.
void leave_out_excluded_areas(Run& run) {
  const std::vector<std::string> excluded =
      ExcludeAreas(run.fareas, run.findex, run.config->excludeareas);
  // A pattern that leaves out nothing is most likely mistyped, and the area
  // it meant is searched: the sysop hears of it from every run.
  for (const std::string& pattern : run.config->excludeareas) {
    const bool matched = std::ranges::any_of(
        excluded, [&](const std::string& name) { return AreaNameMatches(pattern, name); });
    if (!matched) printwarning("EXCLUDEAREA \"" + pattern + "\" matches no area\n");
  }
  if (excluded.empty()) return;
  std::string names;
  for (const std::string& name : excluded) names += (names.empty() ? "" : ", ") + name;
  run.log.print("Left out of every search: " + names + "\n", 3);
}

// The summary line, on the console even when the run is quiet.
void print_summary(Run& run) {
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - run.began;
  run.log.show_on_console(true);
  run.log.print(SummaryLine(run.counts, took.count(), ConfigKeywordFor(Setting::maxhits).name), 1);
  run.log.show_on_console(!run.quiet);
}

// The time of each phase: on the console even when the run is quiet, when
// asked by --timing; in the log (and at this level on the console) at the
// debug level.
void print_timing(Run& run, bool asked) {
  const std::vector<std::string> lines = TimingLines(run.counts.timing, run.counts.packet_size);
  if (asked) run.log.show_on_console(true);
  for (const std::string& line : lines) run.log.print(line, asked ? 1 : 4);
  run.log.show_on_console(!run.quiet);
}

void start(Run& run) {
  run.started = true;
  ApplyLogDefaults(*run.config);
  run.log.open(*run.config->logpath, run.config->loglevel);
  run.log.print(std::string("Starting KESTRA/2 Version ") + kVersion, 1);
  // The configuration's warnings are in the log before anything can stop
  // the run: a misspelt keyword explains a file base that is not found.
  log_to_file_only(run.log, run.quiet, run.warnings);
  const std::string maximus = run.config->maximuscfg.value_or("");
  // At the debug level the log tells where the run's time went.
  RunTiming& timing = run.counts.timing;
  if (!timing.enabled && run.config->loglevel == 4) StartRunTiming(timing);
  {
    const RunPhaseScope file_areas_phase(timing, RunPhase::file_areas);
    run.fareas = ReadMaxFileAreas(platform::compose_path(maximus, "farea", ".dat"));
  }
  const RunPhaseScope index_phase(timing, RunPhase::index);
  run.findex = ReadMaxfilesIDX(platform::compose_path(maximus, "maxfiles", ".idx"));
  leave_out_excluded_areas(run);
}

// Takes a lock and keeps it for the run; held_elsewhere when another run
// holds it, link when the name is a symbolic link.
platform::LockAttempt take_run_lock(platform::RunLock& lock, const std::string& lock_path) {
  const platform::LockAttempt attempt = platform::take_lock(lock, lock_path);
  if (attempt == platform::LockAttempt::failed) {
    // errno is still the failed call's.
    if (!lock.file) {
      error_abort_about(lock_path, "Could not open the lock file " + lock_path + ". Program halted");
    }
    error_abort_about(lock_path, "Could not lock " + lock_path + ". Program halted");
  }
  return attempt;
}

// The locks a run takes: the one beside the conference, and while a journal
// that an earlier version kept beside the configuration is still there, that
// version's lock beside the configuration too (a run of it may still be
// writing that journal).
platform::LockAttempt take_run_locks(Run& run, const StatePlaces& places, std::string& lock_path) {
  lock_path = places.lock;
  platform::LockAttempt attempt = take_run_lock(run.lock, lock_path);
  if (attempt != platform::LockAttempt::taken) return attempt;
  platform::use_run_lock(&run.lock);
  platform::Disk& disk = platform::disk();
  const bool older_journal =
      disk.path_kind(places.earlier_journal) != platform::PathKind::missing ||
      disk.path_kind(platform::replacement_name_of(places.earlier_journal)) !=
          platform::PathKind::missing;
  if (!older_journal) return attempt;
  lock_path = places.earlier_lock;
  return take_run_lock(run.older_lock, lock_path);
}

// A run the lock refused leaves one line in the log, so that the log shows
// every run that was started. The log is opened for that line alone; a log
// that cannot be opened is no reason to say more.
void log_lock_refusal(Config& config, const std::string& lock_path) {
  try {
    ApplyLogDefaults(config);
    Log log;
    log.show_on_console(false);
    log.open(*config.logpath, config.loglevel);
    log.print("Another KESTRA/2 run holds " + lock_path + "; nothing done", 1);
  } catch (const FatalStop&) {
  }
}

// One run, from the banner to the last log line.
int run_steps(Run& run, const RunOptions& options) {
  print_banner(run);
  const std::string config_path = ConfigPathOf(options);
  say(run, "Reading config from " + config_path + "\n");
  ConfigValidation validation = ValidateConfigFile(config_path, ConfigUse::run);
  if (!validation.config) {
    error_abort_about(config_path, "Could not open the configuration file " + config_path + ".",
                      validation.read_error);
  }
  const std::vector<ConfigFinding> warnings = config_warnings(validation.findings);
  for (const ConfigFinding& warning : warnings) print_everywhere(warning.text + "\n");
  if (refused(config_path, validation)) return kConfigErrorStatus;
  run.config = std::move(validation.config);
  run.warnings = warnings;
  const std::string scanarea = run.config->scanarea.value_or("");  // none: refused above
  const StatePlaces places = StatePlacesOf(config_path, scanarea, run.config->areatype);
  // The lock lies beside the conference: where the conference's directory
  // is missing, the run stops as its scan would, with its log open.
  if (!ConferenceDirectoryExists(scanarea, *run.config)) {
    dump_config(run, *run.config);
    start(run);
    StopForMissingConference(scanarea, *run.config);
  }
  std::string lock_path;
  switch (take_run_locks(run, places, lock_path)) {
    case platform::LockAttempt::taken:
    case platform::LockAttempt::failed:  // take_run_lock stopped the run
      break;
    case platform::LockAttempt::held_elsewhere:
      // On standard error too, where a scheduler that drops the console looks.
      print_everywhere("Another KESTRA/2 run holds " + lock_path +
                       "; nothing done, try again later.\n");
      log_lock_refusal(*run.config, lock_path);
      return kRunLockedStatus;
    case platform::LockAttempt::link:
      // A link where the lock should be is no passing state that a later try
      // would clear: the sysop must look, as at a configuration a run
      // refuses. Whatever it points to is left alone, even when nothing is
      // there yet.
      print_everywhere(lock_path +
                       ": the lock file is a symbolic link, which a run never follows; nothing "
                       "done, remove the link\n");
      return kConfigErrorStatus;
  }
  dump_config(run, *run.config);
  start(run);
  // The journal beside the conference holds the run's replies until the
  // packet carries them, and names the temporary files the run makes: what
  // an earlier run left is taken over or removed there, and nothing else.
  StartSpoolJournal(places.journal,
                    {run.config->tempdir.value_or(""), run.config->inbound.value_or(""),
                     platform::temp_directory(".", true)},
                    places.earlier_journal);
  run.spool.leftovers.announce = JournalTemporaryFile;
  // The MSGID serials reserved ahead are kept beside the configuration.
  StartMsgidSerials(places.msgid);
  // The 16-bit flavour answers marked requests again at the debug level.
  const bool answer_marked_again = flavour::kDebugLevelRescans && run.config->loglevel == 4;
  {
    const RunPhaseScope conference_phase(run.counts.timing, RunPhase::conference);
    ScanFidoMsgArea(run.config->scanarea.value_or(""), run.fareas, run.findex, *run.config,
                    answer_marked_again);
  }
  platform::keep_run_lock();
  {
    const RunPhaseScope packet_phase(run.counts.timing, RunPhase::packet);
    PackRunReplies(*run.config);
    if (run.config->packetflag) RaisePacketFlag(*run.config->packetflag);
  }
  print_timing(run, options.timing);
  if (run.config->summary) print_summary(run);
  run.log.print(std::string("End of KESTRA/2 Version ") + kVersion, 1);
  return 0;
}

// What a fatal stop shows: the text on the console and in the log, and on
// standard error; before it, when a file was the cause, the line that names
// the file and the system's reason.
void report_fatal(Run& run, const std::string& message, const std::string& cause = {}) {
  const std::string text = message + "\n";
  // Quiet or not, the console shows why the run stopped.
  run.log.show_on_console(true);
  if (!cause.empty()) run.log.print(cause, 1);
  run.log.print(text, 1);
  run.log.show_on_console(!run.quiet);
  std::fflush(stdout);
  // Shown once when standard output and standard error are one file.
  if (standard_streams_are_one_file()) return;
  const std::string cause_line = cause.empty() ? std::string() : cause + "\n";
  std::fwrite(cause_line.data(), 1, cause_line.size(), stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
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
  if (options.timing) StartRunTiming(run.counts.timing);
  const UseLog use_log(run.log);
  const UseSpool use_spool(run.spool);
  const UseRunCounts use_counts(run.counts);
  RunEnd run_end{run};
  // Allocations that say where they failed do so themselves (they ask for
  // memory without exceptions); any other stops the run here, with the log
  // still open.
  try {
    return run_steps(run, options);
  } catch (const FatalStop& stop) {
    report_fatal(run, stop.message(), stop.cause());
  } catch (const std::bad_alloc&) {
    report_fatal(run, "Could not allocate memory!!! Program halted");
  }
  return kFatalStatus;
}
