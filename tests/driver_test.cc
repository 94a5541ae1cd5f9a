// The run driver as a black box: configuration phase, log and fatal exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "support/blackbox.h"
#include "support/board.h"
#include "support/msgbases.h"

namespace {

using namespace testing_support;

const char kBanner[] =
    "KESTRA/2 0.5/alpha\n"
    "File-search robot: answers file requests from an echomail conference by netmail.\n\n";

// The least a run goes with: its address, the inbound, the conference.
const char kNeededConfig[] = "ADDRESS 2:246/1\nTOSSERINBOUND inbound\nSCANAREA requests -msg\n";

TEST(Driver, DumpsTheConfiguration) {
  TempDir dir;
  const fs::path exe = install_program(dir / "bin");
  write_file(dir / "bin/kestra.cfg", kNeededConfig);
  fs::create_directories(dir / "inbound");
  // The file base is missing, so the run stops after the dump; the dump is
  // what this test is about.
  const RunResult run = run_program(exe, {.working_directory = dir.path()});
  const std::string expected_start = std::string(kBanner) + "Reading config from " +
                                     (dir / "bin/kestra.cfg").string() +
                                     "\nCurrent config:\n  Address:  2:246/1.0\n  Sysop:    (null)\n"
                                     "  System:   (null)\n  Inbound:  inbound\n  maximus:  (null)\n"
                                     "  Scanarea: requests\n  AreaType: 1\n  Logfile:  (null)\n"
                                     "  Loglevel: 0\n";
  EXPECT_EQ(run.out.substr(0, expected_start.size()), expected_start);
  // The log defaults: kestra.log in the current directory, level 3.
  EXPECT_TRUE(fs::exists(dir / "kestra.log"));
  EXPECT_FALSE(fs::exists(dir / "bin/kestra.log"));
}

TEST(Driver, ConfigurationBesideAProgramCalledWithoutDirectory) {
  TempDir dir;
  const fs::path exe = install_program(dir.path());
  const RunResult run = run_program(exe, {.working_directory = dir.path(), .argv0 = "kestra"});
  EXPECT_NE(run.out.find("Reading config from kestra.cfg\n"), std::string::npos);
}

TEST(Driver, MissingConfigurationIsFatalBeforeTheDump) {
  TempDir dir;
  const fs::path exe = install_program(dir.path());
  const RunResult run = run_program(exe);
  EXPECT_EQ(run.status, 255);
  const std::string path = (dir / "kestra.cfg").string();
  const std::string message = "Could not open the configuration file " + path + ".";
  const std::string cause = path + ": No such file or directory\n";
  // Then where the program looked, and how it finds a board's configuration.
  const std::string hint = path + ": no configuration beside the program as it was started; "
                                  "start it through a link in the board's directory (ln -s " +
                           exe.string() + " BOARD/kestra), which reads BOARD/kestra.cfg, or name "
                                          "the configuration with -c FILE\n";
  EXPECT_EQ(run.err, cause + message + "\n" + hint);
  EXPECT_NE(run.out.find(cause + message + "\n\n" + hint), std::string::npos);
  EXPECT_EQ(run.out.find("Current config"), std::string::npos);
  EXPECT_EQ(run.out.find("clearing"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "kestra.log"));
}

TEST(Driver, SyntaxErrorStopsBeforeTheLog) {
  TempDir dir;
  const fs::path exe = install_program(dir.path());
  write_file(dir / "kestra.cfg", "LOGLEVEL -1\nLOGFILE run.log\nSCANAREA requests\n");
  const RunResult run = run_program(exe);
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("Syntaxerror in ScanArea: You did not define the areatype!\n\n\n"),
            std::string::npos);
  EXPECT_EQ(run.err, "You did not define the areatype!\n\n");
  EXPECT_EQ(run.out.find("Starting"), std::string::npos);
  EXPECT_EQ(run.out.find("clearing"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "run.log"));
}

TEST(Driver, UnwritableLogIsFatal) {
  TempDir dir;
  const fs::path exe = install_program(dir.path());
  write_file(dir / "kestra.cfg", std::string(kNeededConfig) + "LOGFILE no/such/dir/run.log\n");
  fs::create_directories(dir / "inbound");
  const RunResult run = run_program(exe);
  EXPECT_EQ(run.status, 255);
  const std::string cause = "no/such/dir/run.log: No such file or directory\n";
  EXPECT_EQ(run.err, cause + "Could not open Logfile.\n\n");
  // exitproc is registered by then: its messages reach the console only.
  EXPECT_NE(run.out.find(cause + "Could not open Logfile.\n\n\nclearing fareas\n\nclearing findex\n\n"),
            std::string::npos);
}

TEST(Driver, MissingFileBaseStopsAfterTheStartMessage) {
  struct Case {
    const char* loglevel;
    bool clearing_logged;
  } const cases[] = {{"3", true}, {"2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loglevel);
    TempDir dir;
    const fs::path exe = install_program(dir.path());
    write_file(dir / "kestra.cfg",
               std::string(kNeededConfig) + "MAXIMUSCFG max/\nLOGLEVEL " + c.loglevel + "\n");
    fs::create_directories(dir / "inbound");
    const RunResult run = run_program(exe);
    EXPECT_EQ(run.status, 255);
    // The file is named, with the system's reason, before the fixed text.
    const std::string cause = "max/farea.dat: No such file or directory\n";
    EXPECT_EQ(run.err, cause + "error: file could not be opened for reading!\n");
    EXPECT_NE(run.out.find("Starting KESTRA/2 Version 0.5/alpha\n" + cause +
                           "error: file could not be opened for reading!\n\n"
                           "clearing fareas\n\nclearing findex\n\n"),
              std::string::npos)
        << run.out;
    const std::string log = read_file(dir / "kestra.log");
    const std::regex line("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d KESTRA ");
    const std::string stripped = std::regex_replace(log, line, "");
    EXPECT_EQ(stripped, "Starting KESTRA/2 Version 0.5/alpha\n" + cause +
                            "error: file could not be opened for reading!\n\n" +
                            (c.clearing_logged ? "clearing fareas\n\nclearing findex\n\n" : ""));
  }
}

// When a file is why the run stops, the line before the fixed text names it
// with the system's reason, on the console, on standard error and in the
// log; the fixed text stays as it is.
TEST(Driver, FatalStopNamesTheFileThatFailed) {
  struct Case {
    const char* removed;  // relative to the board
    const char* text;
  } const cases[] = {
      {"max/farea.dat", "error: file could not be opened for reading!"},
      // Missing, not of a wrong format.
      {"max/maxfiles.idx", "error: file could not be opened for reading!"},
      {"replyhdr.tpl", "CreateReplyPaket: Could not read replyhdr.tpl file."},
      {"replyftr.tpl", "CreateReplyPaket: Could not read replyftr.tpl file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    TestBoard board;
    board.add_area({"UTIL", {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"}}});
    board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
    board.lay_out();
    fs::remove(board.root() / c.removed);
    const RunResult run = run_program(board.root() / program_under_test().filename(),
                                      {.working_directory = board.root()});
    const std::string cause = std::string(c.removed) + ": No such file or directory\n";
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, cause + c.text + "\n");
    EXPECT_NE(run.out.find(cause + c.text + "\n"), std::string::npos) << run.out;
    const std::string log = read_file(board.root() / "kestra.log");
    EXPECT_NE(log.find(" KESTRA " + cause), std::string::npos) << log;
    EXPECT_TRUE(board.packet_files().empty());
  }
}

// A configuration that would misroute or lose the answers: the run names
// every error line on the console and on standard error, ends with status
// 78 and leaves nothing but its lock file; the log is not even opened.
TEST(Refusal, ErrorsEndTheRunBeforeTheBoardIsTouched) {
  struct Case {
    const char* extra_config;
    std::vector<std::string> warnings;  // after "PATH", as the run prints them
    std::vector<std::string> errors;
  } const cases[] = {
      {"; nothing more\n", {}, {}},
      {"ADDRESS foo\n",
       {},
       {":9: ADDRESS \"foo\" is not an address zone:net/node[.point][@domain]: the run reads "
        "0:0/0.0"}},
      {"ADDRESS 2:5020\n",
       {},
       {":9: ADDRESS \"2:5020\" is not an address zone:net/node[.point][@domain]: the run reads "
        "2:5020/0.0"}},
      {"MAXHITS abc\nMAXHITS 2OO\n",
       {":10: MAXHITS again: this line replaces line 9"},
       {":9: MAXHITS \"abc\" is not a whole number from 0 to 4294967295",
        ":10: MAXHITS \"2OO\" is not a whole number from 0 to 4294967295"}},
      {"MAXMSGSIZE 16k\nKEYWORDSEARCH on\nLOGLEVEL 99999999999\n",
       {},
       {":9: MAXMSGSIZE \"16k\" is not a whole number from 0 to 4294967295",
        ":10: KEYWORDSEARCH \"on\" is neither YES nor NO",
        ":11: LOGLEVEL \"99999999999\" is not a whole number from " +
            std::to_string(testing_sixteen_bit() ? -32768 : -2147483648LL) + " to " +
            std::to_string(testing_sixteen_bit() ? 32767 : 2147483647)}},
      {"TEMPDIR ./inbound/\n",
       {":9: TEMPDIR again: this line replaces line 6"},
       {":9: TEMPDIR and TOSSERINBOUND name the same directory \"inbound\": the tosser works "
        "there while a run gathers its replies; give TEMPDIR a directory of its own"}},
      {"TOSSERINBOUND no/such/inbound\nTEMPDIR gone\n",
       {":9: TOSSERINBOUND again: this line replaces line 5",
        ":10: TEMPDIR again: this line replaces line 6"},
       {":10: TEMPDIR \"gone\": No such file or directory",
        ":9: TOSSERINBOUND \"no/such/inbound\": No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra_config);
    TestBoard board;
    board.add_area({"UTIL", {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"}}});
    board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
    board.extra_config = c.extra_config;
    board.lay_out();
    const Snapshot before = snapshot(board.root());
    const RunResult run = board.run();
    const std::string config = (board.root() / "kestra.cfg").string();
    if (c.errors.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
      continue;
    }
    std::string errors;
    for (const std::string& warning : c.warnings) errors += config + warning + "\n";
    for (const std::string& error : c.errors) errors += config + error + "\n";
    errors += config + ": " + std::to_string(c.errors.size()) + " configuration error" +
              (c.errors.size() == 1 ? "" : "s") + "; nothing done (--check lists every finding)\n";
    EXPECT_EQ(run.status, 78);
    EXPECT_EQ(run.err, errors);
    EXPECT_EQ(run.out, std::string(kBanner) + "Reading config from " + config + "\n" + errors);
    EXPECT_EQ(first_difference(snapshot(board.root()), before), "") << "not even a lock file";
  }
}

// The whole file is read before a run refuses it; a missing keyword is a
// finding of the file as a whole.
TEST(Refusal, MisspeltKeywordIsAWarningAndTheMissingOneAnError) {
  TempDir dir;
  const fs::path exe = install_program(dir.path());
  fs::create_directories(dir / "inbound");
  write_file(dir / "kestra.cfg", "\xEF\xBB\xBF" "ADDRESS\t2:246/1\nTOSSERINBOUD inbound\nSCANAREA r -msg\n");
  const RunResult run = run_program(exe);
  const std::string config = (dir / "kestra.cfg").string();
  const std::string expected = config + ":2: unknown keyword TOSSERINBOUD: the line is ignored\n" +
                               config + ": no TOSSERINBOUND: the packet would be left in the "
                                        "current directory\n" +
                               config + ": 1 configuration error; nothing done (--check lists "
                                        "every finding)\n";
  EXPECT_EQ(run.status, 78);
  EXPECT_EQ(run.err, expected);
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
  std::vector<std::string> expected_names = {"inbound", "kestra.cfg", exe.filename().string()};
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(names_in(dir.path()), expected_names);
}

// Warnings do not stop a run: they are shown on the console and standard
// error before the dump, and logged once the log is open.
TEST(Refusal, WarningsAreShownLoggedAndTheRunGoesOn) {
  TestBoard board;
  board.add_area({"UTIL", {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"}}});
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board.extra_config = "COLOUR blue\nSYSOP Sam\n";
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string config = (board.root() / "kestra.cfg").string();
  const std::string warnings = config + ":9: unknown keyword COLOUR: the line is ignored\n" +
                               config + ":10: SYSOP again: this line replaces line 2\n";
  EXPECT_EQ(run.err, warnings);
  EXPECT_NE(run.out.find(config + "\n" + warnings + "Current config:\n"), std::string::npos)
      << run.out;
  const std::string log = read_file(board.root() / "kestra.log");
  EXPECT_NE(log.find("KESTRA " + config + ":9: unknown keyword COLOUR"), std::string::npos) << log;
  EXPECT_EQ(board.only_packet().messages.size(), 1u);
}

// --check and a refusing run find the same errors, in the same words.
TEST(Refusal, CheckListsTheErrorsTheRunRefuses) {
  TestBoard board;
  board.add_area({"UTIL", {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"}}});
  board.extra_config = "ADDRESS 2:246\nMAXHITS 2OO\nTOSSERINBOUND nowhere\n";
  board.lay_out();
  const RunResult check = board.run({.args = {"--check"}});
  const RunResult run = board.run();
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(run.status, 78);
  const std::string config = (board.root() / "kestra.cfg").string();
  const auto config_lines = [&](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      if (line.starts_with(config + ":") && line.find("nothing done") == std::string::npos &&
          line.find(" again: ") == std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  };
  EXPECT_EQ(config_lines(check.out), config_lines(run.err)) << check.out << run.err;
  EXPECT_EQ(config_lines(run.err).size(), 3u) << run.err;
}

// A second run while one holds the lock says so on the console and on
// standard error, and leaves the board alone.
TEST(Driver, SecondRunWhileOneIsBusy) {
  TestBoard board;
  board.add_area({"UTIL", {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"}}});
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board.lay_out();
  const std::string lock = board.lock_name();
  const int held = ::open((board.root() / lock).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const Snapshot before = snapshot(board.root());
  const RunResult run = run_program(board.root() / program_under_test().filename(),
                                    {.working_directory = board.root()});
  ::close(held);
  const std::string message = "Another KESTRA/2 run holds " + lock + "; nothing done, try again later.\n";
  EXPECT_EQ(run.status, 75);
  EXPECT_EQ(run.err, message);
  EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
  // The board is left alone but for one line in the log, at level 1.
  Snapshot after = snapshot(board.root());
  const auto log = after.find("kestra.log");
  ASSERT_NE(log, after.end());
  const std::string logged(log->second.begin(), log->second.end());
  EXPECT_NE(logged.find(" KESTRA Another KESTRA/2 run holds " + lock + "; nothing done\n"),
            std::string::npos)
      << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
  after.erase(log);
  EXPECT_EQ(first_difference(after, before), "");
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Where standard output and standard error are one file (a terminal, or
// 2>&1), a line meant for both is written once.
TEST(Driver, OneFileForBothStreamsGetsEachLineOnce) {
  TestBoard board;
  board.extra_config = "TOSSERINBOUD inbound\nMAXIMUSCFG nowhere\n";
  board.lay_out();
  const fs::path program = board.root() / program_under_test().filename();
  const RunResult run = run_program("/bin/sh", {.working_directory = board.root(),
                                                .args = {"-c", "exec \"$0\" 2>&1", program.string()}});
  const std::string warning = ":9: unknown keyword TOSSERINBOUD: the line is ignored\n";
  EXPECT_EQ(count_of(run.out, warning), 1u) << run.out;
  // The stop, its cause line and its fixed text, once each.
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(count_of(run.out, "nowhere/farea.dat: No such file or directory\n"), 1u) << run.out;
  EXPECT_EQ(count_of(run.out, "error: file could not be opened for reading!\n"), 1u) << run.out;
  // The warnings that explain the stop are in the log before it.
  const std::string log = read_file(board.root() / "kestra.log");
  const std::size_t misspelt = log.find("unknown keyword TOSSERINBOUD");
  EXPECT_NE(misspelt, std::string::npos) << log;
  EXPECT_LT(misspelt, log.find("nowhere/farea.dat: No such file or directory")) << log;
}

// The packet is for the tosser, which may run as another user of the group:
// it is created readable and writable by all, as the umask allows.
TEST(Driver, PacketModeFollowsTheUmask) {
  struct Case {
    mode_t umask;
    fs::perms packet;
  } const cases[] = {{002, fs::perms(0664)}, {077, fs::perms(0600)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    TestBoard board;
    board.add_area({"UTIL", {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"}}});
    board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
    board.lay_out();
    const mode_t before = ::umask(c.umask);
    const RunResult run = run_program(board.root() / program_under_test().filename(),
                                      {.working_directory = board.root()});
    ::umask(before);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<fs::path> packets = board.packet_files();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(fs::status(packets.front()).permissions() & fs::perms::all, c.packet);
  }
}

}  // namespace
