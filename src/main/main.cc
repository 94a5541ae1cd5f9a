// The run driver: one invocation is one run, in a fixed order: banner,
// configuration, log, file base, the request scan, end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "config/config.h"
#include "filebase/arealist.h"
#include "filebase/maxcfg.h"
#include "liste/liste.h"
#include "log/log.h"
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

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler([] { error_abort("Could not allocate memory!!! Program halted"); });
  print_banner();
  const std::string program = argc > 0 && argv[0] ? argv[0] : "";
  const std::string config_path =
      platform::compose_path(platform::directory_of(program), "kestra", ".cfg");
  std::printf("Reading config from %s\n", config_path.c_str());
  mainconfig = ReadConfigFile(config_path);
  if (!mainconfig) error_abort("Could not open the configuration file " + config_path + ".");
  dump_config(*mainconfig);
  init();
  // The 16-bit flavour answers marked requests again at the debug level.
  const bool answer_marked_again = flavour::kDebugLevelRescans && mainconfig->loglevel == 4;
  ScanFidoMsgArea(mainconfig->scanarea.value_or(""), fareas, findex, *mainconfig,
                  answer_marked_again);
  printlog(std::string("End of KESTRA/2 Version ") + kVersion, 1);
  return 0;
}
