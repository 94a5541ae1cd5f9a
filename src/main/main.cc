// The programs' entry point: --help, --version and --check, or one run
// (main/run.h).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "main/run.h"
#include "platform/flavour.h"
#include "platform/paths.h"
#include "platform/version.h"

namespace {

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
  return RunKestra(program);
}
