#include "main/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "config/config.h"
#include "filebase/arealist.h"
#include "filebase/maxcfg.h"
#include "liste/liste.h"
#include "log/log.h"
#include "mail/pktfunc.h"
#include "platform/disk.h"
#include "platform/flavour.h"
#include "platform/leftovers.h"
#include "platform/paths.h"
#include "platform/tempname.h"
#include "platform/version.h"
#include "scan/areascan.h"

namespace {

// The run's configuration; owned here for the whole run.
std::unique_ptr<Config> mainconfig;
// The board's file areas and file name index, loaded by init and freed by
// exitproc.
Liste<AreaRec>* fareas = nullptr;
Liste<FidxRec>* findex = nullptr;
// True from init until exitproc: the exit procedure has work to do.
bool exitproc_due = false;
// The open lock file; the lock goes with it.
platform::File run_lock;

std::string text_or_null(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

void print_banner() {
  std::printf("KESTRA/2 %s\n", kVersion);
  std::printf("File-search robot: answers file requests from an echomail conference by netmail.\n\n");
}

void dump_config(const Config& config) {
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

void exitproc() {
  if (!exitproc_due) return;
  exitproc_due = false;
  printlog("clearing fareas\n", 3);
  fareas = FreeListe(fareas);
  printlog("clearing findex\n", 3);
  findex = FreeListe(findex);
  CloseLog();
}

// Frees what init loaded and closes the log, without a word: what is left
// to do when the exit procedure itself was stopped halfway.
void release_file_base_and_log() {
  fareas = FreeListe(fareas);
  findex = FreeListe(findex);
  CloseLog();
}

// Hands back what the run holds: the lock and the configuration.
void release_run() {
  run_lock = platform::File();
  mainconfig.reset();
}

// Everything a run leaves to its end, on every way out, in order: its
// unfinished files, the exit procedure once init registered it, what that
// procedure did not get to, the lock.
constexpr void (*kRunEndSteps[])() = {platform::remove_leftovers, exitproc,
                                      release_file_base_and_log, release_run};

void finish_run() {
  for (void (*step)() : kRunEndSteps) step();
}

void init() {
  // A fatal stop ends the process through exit(); the exit procedure runs
  // then. Registered once however many runs a process makes.
  static const bool registered = std::atexit(finish_run) == 0;
  (void)registered;
  exitproc_due = true;
  OpenLog(*mainconfig);
  printlog(std::string("Starting KESTRA/2 Version ") + kVersion, 1);
  const std::string maximus = mainconfig->maximuscfg.value_or("");
  fareas = ReadMaxFileAreas(platform::compose_path(maximus, "farea", ".dat"));
  findex = ReadMaxfilesIDX(platform::compose_path(maximus, "maxfiles", ".idx"));
}

// Takes the run lock beside the configuration file; false when another run
// holds it.
bool take_run_lock(const std::string& lock_path) {
  run_lock = platform::open_file(lock_path, platform::OpenFor::appending, 0644);
  if (!run_lock) error_abort("Could not open the lock file " + lock_path + ". Program halted");
  if (run_lock.try_lock()) return true;
  if (errno != EWOULDBLOCK) error_abort("Could not lock " + lock_path + ". Program halted");
  run_lock = platform::File();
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

// Cleans up when the run ends early (a fatal stop that a test's handler
// turned into an exception) or returns, as the process exit would. Each step
// on its own: nothing may leave a destructor, and a step that fails (its
// files are the next run's to remove) must not keep the lock or the run's
// lists from being released.
struct RunEnd {
  ~RunEnd() {
    for (void (*step)() : kRunEndSteps) {
      try {
        step();
      } catch (...) {
      }
    }
  }
};

// One run, from the banner to the last log line.
int run(const std::string& program_path) {
  print_banner();
  const std::string config_directory(platform::directory_of(program_path));
  const std::string config_path = platform::compose_path(config_directory, "kestra", ".cfg");
  std::printf("Reading config from %s\n", config_path.c_str());
  mainconfig = ReadConfigFile(config_path);
  if (!mainconfig) error_abort("Could not open the configuration file " + config_path + ".");
  const std::string lock_path = platform::compose_path(config_directory, "kestra", ".lck");
  if (!take_run_lock(lock_path)) {
    std::printf("Another KESTRA/2 run holds %s; nothing done, try again later.\n",
                lock_path.c_str());
    return kRunLockedStatus;
  }
  dump_config(*mainconfig);
  init();
  remove_files_of_killed_runs(*mainconfig);
  // The last MSGID serial given is kept beside the configuration.
  StartMsgidSerials(platform::compose_path(config_directory, "kestra", ".msgid"));
  // The 16-bit flavour answers marked requests again at the debug level.
  const bool answer_marked_again = flavour::kDebugLevelRescans && mainconfig->loglevel == 4;
  ScanFidoMsgArea(mainconfig->scanarea.value_or(""), fareas, findex, *mainconfig,
                  answer_marked_again);
  PackRunReplies(*mainconfig);
  printlog(std::string("End of KESTRA/2 Version ") + kVersion, 1);
  return 0;
}

}  // namespace

int RunKestra(const std::string& program_path) {
  // A run starts afresh: names, serials and the rest of the module state.
  platform::reset_temp_names_for_testing();
  reset_msgid_serials_for_testing();
  platform::forget_all_leftovers();
  RunEnd run_end;
  // Allocations that say where they failed do so themselves (they ask for
  // memory without exceptions); any other stops the run here, with the log
  // still open.
  try {
    return run(program_path);
  } catch (const std::bad_alloc&) {
    error_abort("Could not allocate memory!!! Program halted");
  }
}
