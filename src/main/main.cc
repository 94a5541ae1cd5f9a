// The programs' entry point: the options, then --help, --version, --check or
// one run (main/run.h).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "log/log.h"
#include "main/run.h"
#include "platform/disk.h"
#include "platform/flavour.h"
#include "platform/paths.h"
#include "platform/version.h"

namespace {

// The status of a call with arguments the program does not take (EX_USAGE
// of sysexits.h).
constexpr int kUsageStatus = 64;

// What the program is asked for by its arguments.
enum class Request { kRun, kHelp, kVersion, kCheck, kWrongUsage };

struct Arguments {
  Request request = Request::kRun;
  RunOptions run;           // for a run and for --check
  std::string wrong;        // the argument that made the call wrong
  bool needs_file = false;  // it was -c or --config without its FILE
};

// The first of --help, --version and --check decides; -q and -c go with a
// run or a check. Anything else makes the whole call wrong.
Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  arguments.run.program_path = argc > 0 && argv[0] ? argv[0] : "";
  std::optional<Request> asked;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (argument == "-h" || argument == "--help") {
      if (!asked) asked = Request::kHelp;
    } else if (argument == "-V" || argument == "--version") {
      if (!asked) asked = Request::kVersion;
    } else if (argument == "--check") {
      if (!asked) asked = Request::kCheck;
    } else if (argument == "-q" || argument == "--quiet") {
      arguments.run.quiet = true;
    } else if (argument == "--timing") {
      arguments.run.timing = true;
    } else if ((argument == "-c" || argument == "--config") && i + 1 < argc && argv[i + 1] &&
               *argv[i + 1] != '\0') {
      arguments.run.config_path = argv[++i];
    } else if (argument.starts_with("--config=") && argument.size() > 9) {
      arguments.run.config_path = std::string(argument.substr(9));
    } else if (argument == "-c" || argument == "--config" || argument == "--config=") {
      arguments.request = Request::kWrongUsage;
      arguments.wrong = std::string(argument.substr(0, argument.find('=')));
      arguments.needs_file = true;
      return arguments;
    } else {
      arguments.request = Request::kWrongUsage;
      arguments.wrong = std::string(argument);
      return arguments;
    }
  }
  arguments.request = asked.value_or(Request::kRun);
  return arguments;
}

const char* flavour_name() { return flavour::kSixteenBit ? "16-bit" : "32-bit"; }

void print_usage(std::FILE* to, const std::string& name) {
  std::fprintf(to,
               "usage: %s [-q] [-c FILE] [--timing]\n"
               "                                 one run: answer every new request, pack the replies\n"
               "       %s --check [-c FILE]      check the configuration and what a run needs,\n"
               "                                 writing nothing\n"
               "       %s -h|--help              this text\n"
               "       %s -V|--version           the version\n",
               name.c_str(), name.c_str(), name.c_str(), name.c_str());
}

void print_help(const std::string& name) {
  std::printf("KESTRA/2 %s: answers file requests from an echomail conference by netmail.\n\n",
              kVersion);
  print_usage(stdout, name);
  std::printf(
      "\n  -q, --quiet        show only warnings, fatal errors and the summary line;\n"
      "                     the log is written as always\n"
      "      --timing       at the end of the run, a line per phase with its wall-clock\n"
      "                     and processor time (at log level 4 the log has them too)\n"
      "  -c, --config FILE  read FILE instead of kestra.cfg beside the program;\n"
      "                     kestra.msgid lies beside FILE, the run lock and the\n"
      "                     reply journal beside the conference\n\n"
      "Without -c a run reads kestra.cfg from the directory of the path the program\n"
      "was started by (a symbolic link in the board's directory is how an installed\n"
      "KESTRA finds its board) and takes relative paths from the current directory.\n"
      "The manual page kestra(1) tells the rest.\n");
}

// One line per finding, then the notes; status 0 when there is no finding,
// 1 otherwise.
int check(const std::string& config_path) {
  const ConfigCheck result = CheckConfiguration(config_path);
  const std::vector<std::string>& findings = result.findings;
  for (const std::string& finding : findings) std::printf("%s\n", finding.c_str());
  for (const std::string& note : result.notes) std::printf("%s\n", note.c_str());
  if (findings.empty()) std::printf("%s: all is well\n", config_path.c_str());
  return findings.empty() ? 0 : 1;
}

// Without -c the configuration lies beside the path the program was started
// by: started as /usr/bin/kestra, it is looked for in /usr/bin. When it is
// not there, one line says where the program looked and how it finds a
// board's configuration.
void hint_where_configuration_is(const RunOptions& run, const std::string& program) {
  if (run.config_path) return;
  const std::string path = ConfigPathOf(run);
  if (platform::disk().may_access(path, platform::Access::exists)) return;
  print_to_both_streams(
      path + ": no configuration beside the program as it was started; start it through a link " +
      "in the board's directory (ln -s " + (program.empty() ? "kestra" : program) +
      " BOARD/kestra), which reads BOARD/kestra.cfg, or name the configuration with -c FILE\n");
}

void print_version() { std::printf("KESTRA/2 %s (%s flavour)\n", kVersion, flavour_name()); }

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = parse_arguments(argc, argv);
  const std::string& program = arguments.run.program_path;
  const std::string name = program.empty() ? "kestra" : program.substr(platform::directory_of(program).size());
  switch (arguments.request) {
    case Request::kHelp:
      print_help(name);
      return 0;
    case Request::kVersion:
      print_version();
      return 0;
    case Request::kCheck: {
      const int status = check(ConfigPathOf(arguments.run));
      if (status != 0) hint_where_configuration_is(arguments.run, program);
      return status;
    }
    case Request::kWrongUsage:
      std::fprintf(stderr,
                   arguments.needs_file ? "%s: %s needs a FILE\n"
                                        : "%s: %s: not an option of this program\n",
                   name.c_str(), arguments.wrong.c_str());
      print_usage(stderr, name);
      return kUsageStatus;
    case Request::kRun:
      break;
  }
  const int status = RunKestra(arguments.run);
  if (status != 0) hint_where_configuration_is(arguments.run, program);
  return status;
}
