// The run driver: one invocation is one run, in a fixed order: banner,
// configuration, log, file base, the request scan, end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "config/config.h"
#include "filebase/arealist.h"
#include "filebase/maxcfg.h"
#include "liste/liste.h"
#include "log/log.h"
#include "mail/pktfunc.h"
#include "platform/flavour.h"
#include "scan/areascan.h"
#include "platform/paths.h"
#include "platform/version.h"

namespace {

// The run's configuration; owned here for the whole run.
std::unique_ptr<Config> mainconfig;
// The board's file areas and file name index, loaded by init and freed by
// exitproc.
Liste<AreaRec>* fareas = NewListe<AreaRec>();
Liste<FidxRec>* findex = NewListe<FidxRec>();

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
      static_cast<unsigned>(config.zone), static_cast<unsigned>(config.net),
      static_cast<unsigned>(config.node), static_cast<unsigned>(config.point),
      text_or_null(config.sysop).c_str(), text_or_null(config.system).c_str(),
      text_or_null(config.inbound).c_str(), text_or_null(config.maximuscfg).c_str(),
      text_or_null(config.scanarea).c_str(), static_cast<unsigned>(config.areatype),
      text_or_null(config.logpath).c_str(), static_cast<int>(config.loglevel));
}

void exitproc() {
  printlog("clearing fareas\n", 3);
  fareas = FreeListe(fareas);
  printlog("clearing findex\n", 3);
  findex = FreeListe(findex);
  CloseLog();
}

void init() {
  std::atexit(exitproc);
  OpenLog(*mainconfig);
  printlog(std::string("Starting KESTRA/2 Version ") + kVersion, 1);
  const std::string maximus = mainconfig->maximuscfg.value_or("");
  fareas = ReadMaxFileAreas(platform::compose_path(maximus, "farea", ".dat"));
  findex = ReadMaxfilesIDX(platform::compose_path(maximus, "maxfiles", ".idx"));
}

// What the program is asked for by its arguments. Only --help, --version
// and --check mean something; schedulers that pass other arguments get a run.
enum class Request { kRun, kHelp, kVersion, kCheck };

Request requested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string_view argument = argv[i];
    if (argument == "--help") return Request::kHelp;
    if (argument == "--version") return Request::kVersion;
    if (argument == "--check") return Request::kCheck;
  }
  return Request::kRun;
}

const char* flavour_name() { return flavour::kSixteenBit ? "16-bit" : "32-bit"; }

void print_help(std::string_view program) {
  const std::string name(program.empty() ? "kestra" : program);
  std::printf(
      "KESTRA/2 %s: answers file requests from an echomail conference by netmail.\n\n"
      "usage: %s             one run: answer every new request, pack the replies\n"
      "       %s --check     check kestra.cfg and what a run needs, writing nothing\n"
      "       %s --help      this text\n"
      "       %s --version   the version\n\n"
      "A run reads kestra.cfg from the directory of the path the program was\n"
      "started by (a symbolic link in the board's directory is how an installed\n"
      "KESTRA finds its board) and takes relative paths from the current directory.\n"
      "Other arguments are ignored. The manual page kestra(1) tells the rest.\n",
      kVersion, name.c_str(), name.c_str(), name.c_str(), name.c_str());
}

// One line per finding; status 0 when there is none, 1 otherwise.
int check(const std::string& config_path) {
  const std::vector<std::string> findings = CheckConfiguration(config_path);
  for (const std::string& finding : findings) std::printf("%s\n", finding.c_str());
  if (findings.empty()) std::printf("%s: all is well\n", config_path.c_str());
  return findings.empty() ? 0 : 1;
}

void print_version() { std::printf("KESTRA/2 %s (%s flavour)\n", kVersion, flavour_name()); }

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler([] { error_abort("Could not allocate memory!!! Program halted"); });
  const std::string program = argc > 0 && argv[0] ? argv[0] : "";
  // The configuration lies beside the program as it was called: through a
  // link in the board's directory, that directory, not the link's target.
  const std::string config_path =
      platform::compose_path(platform::directory_of(program), "kestra", ".cfg");
  switch (requested(argc, argv)) {
    case Request::kHelp:
      print_help(program.substr(platform::directory_of(program).size()));
      return 0;
    case Request::kVersion:
      print_version();
      return 0;
    case Request::kCheck:
      return check(config_path);
    case Request::kRun:
      break;
  }
  print_banner();
  std::printf("Reading config from %s\n", config_path.c_str());
  mainconfig = ReadConfigFile(config_path);
  if (!mainconfig) error_abort("Could not open the configuration file " + config_path + ".");
  dump_config(*mainconfig);
  init();
  // The last MSGID serial given is kept beside the configuration.
  StartMsgidSerials(platform::compose_path(platform::directory_of(program), "kestra", ".msgid"));
  // The 16-bit flavour answers marked requests again at the debug level.
  const bool answer_marked_again = flavour::kDebugLevelRescans && mainconfig->loglevel == 4;
  ScanFidoMsgArea(mainconfig->scanarea.value_or(""), fareas, findex, *mainconfig,
                  answer_marked_again);
  printlog(std::string("End of KESTRA/2 Version ") + kVersion, 1);
  return 0;
}
