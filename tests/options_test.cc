// What the programs do with their few options, and where a run finds its
// configuration when it is started through a symbolic link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "msgapi/msgapi.h"
#include "support/blackbox.h"
#include "support/board.h"
#include "support/msgbases.h"

namespace {

using namespace testing_support;

BoardArea util_area() {
  return {"UTIL", {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"}}};
}

// A board whose requests find files in two areas, one of them the sysop's:
// ten new requests with hits, one without, two answered by an earlier run.
std::unique_ptr<TestBoard> board_of_two_areas(const std::string& extra_config) {
  auto board = std::make_unique<TestBoard>();
  board->add_area({"UTIL",
                   {{"PKZ204G.EXE", 137, "PKZIP 2.04g, the packer"},
                    {"PKZ110.EXE", 90, "PKZIP 1.10"}}});
  board->add_area({"Sysop.Private", {{"PKZSYS.EXE", 12, "the sysop's own packer"}}});
  for (int i = 0; i < 10; ++i) board->add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board->add_request("Ann Other", "NOTHERE.ZIP", "2:246/11");
  for (int i = 0; i < 2; ++i) board->add_request("Old Timer", "PKZ*.EXE", "2:246/12", 0x0004);
  board->extra_config = extra_config;
  return board;
}

// The log without the dates and times of its lines.
std::string undated(const std::string& log) {
  static const std::regex stamp("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d KESTRA ");
  return std::regex_replace(log, stamp, "");
}

// An installed program lies elsewhere; the board's directory holds only a
// link to it, and the configuration beside the link is the one that counts.
TEST(Link, ConfigurationBesideTheLinkNotItsTarget) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board.lay_out();
  TempDir installed;
  const fs::path target = install_program(installed / "bin");
  // Read by mistake, this one would stop the run.
  write_file(installed / "bin/kestra.cfg", "SCANAREA nowhere -jam\n");
  const fs::path link = board.root() / target.filename();
  fs::remove(link);
  fs::create_symlink(target, link);

  const RunResult run = run_program(link, {.working_directory = board.root()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Reading config from " + (board.root() / "kestra.cfg").string() + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(board.only_packet().messages.size(), 1u);
}

// --help and --version answer and end without reading the configuration,
// opening the log or touching the board.
TEST(Options, HelpAndVersionTouchNothing) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board.lay_out();
  const Snapshot before = snapshot(board.root());
  const fs::path program = board.root() / program_under_test().filename();
  const std::string name = program_under_test().filename().string();

  const RunResult help = run_program(program, {.working_directory = board.root(), .args = {"--help"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: " + name + " "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find(name + " --check"), std::string::npos) << help.out;
  const RunResult version =
      run_program(program, {.working_directory = board.root(), .args = {"-V"}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("KESTRA/2 0.5/alpha (") +
                             (testing_sixteen_bit() ? "16" : "32") + "-bit flavour)\n");
  EXPECT_EQ(help.err + version.err, "");
  EXPECT_EQ(difference_from(board.root(), before), "");

  const RunResult short_help = run_program(program, {.working_directory = board.root(), .args = {"-h"}});
  EXPECT_EQ(short_help.out, help.out);
}

TEST(Options, ToolsAnswerHelpAndVersion) {
  for (const char* tool : {"mkboard", "ftndump"}) {
    SCOPED_TRACE(tool);
    TempDir dir;
    const RunResult help = run_program(tool_path(tool), {.working_directory = dir.path(), .args = {"--help"}});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("usage: ") + tool), std::string::npos) << help.out;
    const RunResult version =
        run_program(tool_path(tool), {.working_directory = dir.path(), .args = {"--version"}});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(tool) + " (KESTRA/2 0.5/alpha)\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// kestra --check on a board; the board is never changed by it.
class Check : public ::testing::Test {
 protected:
  Check() {
    board.add_area(util_area());
    board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  }

  // Runs --check on the board as it lies.
  RunResult check() {
    const Snapshot before = snapshot(board.root());
    const RunResult run = run_program(board.root() / program_under_test().filename(),
                                      {.working_directory = board.root(), .args = {"--check"}});
    EXPECT_EQ(difference_from(board.root(), before), "");
    EXPECT_EQ(run.err, "");
    return run;
  }

  std::string config() const { return (board.root() / "kestra.cfg").string(); }
  std::vector<std::string> lines(const std::string& text) const {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      result.push_back(text.substr(start, end - start));
    }
    return result;
  }

  TestBoard board;
};

TEST_F(Check, AWorkingBoardIsWell) {
  board.lay_out();
  const RunResult run = check();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, board.state_notes() + config() + ": all is well\n");
}

// What the reader takes silently, one finding per line naming the line.
TEST_F(Check, LinesTheReaderTakesOtherwiseThanMeant) {
  // kestra.cfg of the test board has seven lines, then SCANAREA (line 8).
  board.extra_config =
      "TOSSERINBOUD inbound\n"          // 9
      "ADDRESS\t2:246/1\n"              // 10
      "MAXIMUSCFG max ; the base\n"     // 11
      "LOGLEVEL high\n"                 // 12
      "ADDRESS 2:246\n"                 // 13
      "\tSYSOP Sam\n"                   // 14
      "TEMPDIR temp\there\n"            // 15
      "SYSOP\n";                        // 16
  board.lay_out();
  const RunResult run = check();
  EXPECT_EQ(run.status, 1);
  const std::string c = config();
  const std::vector<std::string> expected = {
      c + ":9: unknown keyword TOSSERINBOUD: the line is ignored",
      c + ":11: MAXIMUSCFG again: this line replaces line 7",
      c + ":11: MAXIMUSCFG \"max \" ends in blanks, which the run keeps as part of the path",
      c + ":12: LOGLEVEL \"high\" is not a number: the run reads 0",
      c + ":13: ADDRESS \"2:246\" is not an address zone:net/node[.point][@domain]: the run reads "
          "2:246/0.0",
      c + ":14: a tab before the keyword: the line is ignored (start it with the keyword or blanks)",
      c + ":15: TEMPDIR again: this line replaces line 6",
      c + ":15: TEMPDIR \"temp\there\" holds a tab, which the run keeps as part of the path",
      c + ":16: SYSOP without a value: the line is ignored",
  };
  std::vector<std::string> found = lines(run.out);
  // The blank kept in "max " also makes the file base unreadable.
  ASSERT_GE(found.size(), expected.size()) << run.out;
  found.resize(expected.size());
  EXPECT_EQ(found, expected) << run.out;
  EXPECT_NE(run.out.find("max /farea.dat: cannot be read: No such file or directory"),
            std::string::npos)
      << run.out;
}

TEST_F(Check, ByteOrderMarkIsSkippedAndFatalConferenceType) {
  board.extra_config = "SCANAREA msgbase/REQUESTS -jam\n";
  board.lay_out();
  write_file(board.root() / "kestra.cfg", "\xEF\xBB\xBF" + read_file(board.root() / "kestra.cfg"));
  const RunResult run = check();
  EXPECT_EQ(run.status, 1);
  const std::string c = config();
  EXPECT_EQ(run.out,
            c + ":9: SCANAREA again: this line replaces line 8\n" + c +
                ":9: SCANAREA type \"-jam\" is none of -$ (Squish), -MSG and -J (JAM): a run stops here\n" +
                board.state_notes());
}

// Values outside their keyword's range, settings that do not go together,
// and text that mail readers would show otherwise than it was written.
TEST_F(Check, RangesDirectoriesAndCharacters) {
  board.extra_config =
      "MAXHITS 2OO\n"        // 9
      "KEYWORDSEARCH on\n"   // 10
      "LOGLEVEL 4\n"         // 11
      "TEMPDIR inbound/\n"   // 12
      "SYSOP J\xF6rg\n";     // 13
  board.lay_out();
  write_file(board.root() / "replyftr.tpl", "Happy downloading!\r\n\xE2\x80\x94 Sam\r\n");
  const RunResult run = check();
  EXPECT_EQ(run.status, 1);
  const std::string c = config();
  const std::string beyond_ascii =
      "replies declare CHRS: IBMPC 2, so mail readers show its bytes beyond ASCII as code page "
      "437 characters";
  std::vector<std::string> expected = {
      c + ":9: MAXHITS \"2OO\" is not a whole number from 0 to 4294967295",
      c + ":10: KEYWORDSEARCH \"on\" is neither YES nor NO",
      c + ":12: TEMPDIR again: this line replaces line 6",
      c + ":13: SYSOP again: this line replaces line 2",
      c + ":13: SYSOP \"J\xF6rg\" is not plain ASCII: " + beyond_ascii,
      c + ":12: TEMPDIR and TOSSERINBOUND name the same directory \"inbound\": the tosser works "
          "there while a run gathers its replies; give TEMPDIR a directory of its own",
  };
  if (testing_sixteen_bit()) {
    expected.push_back(c + ":11: LOGLEVEL 4: at this level kestra16 answers every request again "
                           "in every run, also those it answered before (a level for testing a "
                           "setup)");
  }
  expected.push_back("replyftr.tpl:2: not plain ASCII: " + beyond_ascii);
  for (const std::string& note : lines(board.state_notes())) expected.push_back(note);
  EXPECT_EQ(lines(run.out), expected) << run.out;
}

// What a run will need: each missing or damaged piece is one finding with
// the path and the system's reason.
TEST_F(Check, WhatARunNeeds) {
  board.extra_config = "LOGFILE logs/kestra.log\n";
  board.lay_out();
  fs::remove(board.root() / "replyftr.tpl");
  fs::remove_all(board.tempdir());
  write_file(board.root() / "max/farea.dat", "short");
  fs::remove(board.conference_path().string() + ".sqi");
  const RunResult run = check();
  EXPECT_EQ(run.status, 1);
  // The temporary directory in the words of the run that refuses it.
  EXPECT_EQ(run.out,
            "max/farea.dat: This is not a Maximus 3.0 configfile!\n"
            "msgbase/REQUESTS.sqi: request conference (Squish): No such file or directory\n" +
                config() + ":6: TEMPDIR \"temp\": No such file or directory\n"
            "replyftr.tpl: reply footer template: No such file or directory\n"
            "logs/: directory of the log: No such file or directory\n" +
                board.state_notes());
}

// A test run as root first left the lock and the MSGID state to root; the
// service user's run then stopped at the lock while --check said all was
// well. Now --check, as that user, names each file it cannot write, with its
// owner, and the configuration's directory it cannot make files in.
TEST(Options, CheckSeesStateAnotherUserLeft) {
  if (::geteuid() != 0 || !fs::exists("/usr/sbin/runuser")) {
    GTEST_SKIP() << "needs root and runuser to check as another user";
  }
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  ASSERT_EQ(board.run().status, 0);  // as root: the lock and the state are root's
  fs::permissions(board.root(), fs::perms(0755));
  const fs::path program = board.root() / program_under_test().filename();
  const RunResult check = run_program(
      "/usr/sbin/runuser",
      {.working_directory = board.root(), .args = {"-u", "nobody", "--", program.string(), "--check"}});
  EXPECT_EQ(check.status, 1);
  const std::string root = board.root().string() + "/";
  for (const std::string& finding :
       {std::string("msgbase/: directory of the conference, where a run makes its lock and journal, "
                    "is not writable: Permission denied"),
        root + ": directory of the configuration, where a run keeps its MSGID state, is not "
               "writable: Permission denied",
        board.lock_name() + ": cannot be written by this user: Permission denied (owned by root)",
        root + "kestra.msgid: cannot be written by this user: Permission denied (owned by root)"}) {
    EXPECT_NE(check.out.find(finding + "\n"), std::string::npos) << check.out;
  }
}

// A JAM conference: well when whole; a missing index file and a damaged
// base header are named, and nothing is written.
TEST(CheckJam, JamConferenceIsChecked) {
  TestBoard board(msgapi::kJamBase);
  board.add_area(util_area());
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board.lay_out();
  const auto check = [&] {
    const Snapshot before = snapshot(board.root());
    const RunResult run = run_program(board.root() / program_under_test().filename(),
                                      {.working_directory = board.root(), .args = {"--check"}});
    EXPECT_EQ(difference_from(board.root(), before), "");
    return run;
  };
  const std::string config = (board.root() / "kestra.cfg").string();
  EXPECT_EQ(check().out, board.state_notes() + config + ": all is well\n");
  const std::string headers = board.conference_path().string() + ".jhr";
  std::string bytes = read_file(headers);
  bytes[0] = 'X';
  write_file(headers, bytes);
  EXPECT_EQ(check().out, "msgbase/REQUESTS: the request conference is damaged: msgbase/REQUESTS.jhr "
                         "does not begin with a JAM base header\n" + board.state_notes());
  fs::remove(board.conference_path().string() + ".jdx");
  const RunResult run = check();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "msgbase/REQUESTS.jdx: request conference (JAM): No such file or directory\n" +
                         board.state_notes());
}

// -c FILE: the configuration and the MSGID state lie beside FILE, wherever
// the program is; the run lock lies beside the conference.
TEST(Options, ConfigurationNamedOnTheCommandLine) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board.lay_out();
  fs::create_directories(board.root() / "etc");
  fs::rename(board.root() / "kestra.cfg", board.root() / "etc/board.cfg");
  for (const char* option : {"-c", "--config"}) {
    SCOPED_TRACE(option);
    const RunResult run = board.run({.args = {option, "etc/board.cfg"}});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Reading config from etc/board.cfg\n"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(board.root() / board.lock_name()));
    EXPECT_TRUE(fs::exists(board.root() / "etc/kestra.msgid"));
    EXPECT_FALSE(fs::exists(board.root() / "etc/kestra.lck"));
    EXPECT_FALSE(fs::exists(board.root() / "kestra.lck"));
  }
  EXPECT_EQ(board.packet_files().size(), 2u);
  const RunResult check = board.run({.args = {"--check", "-c", "etc/board.cfg"}});
  EXPECT_EQ(check.out, board.state_notes("etc/") + "etc/board.cfg: all is well\n");
}

// Anything the programs do not take ends the call with the usage on
// standard error and status 64, before anything is read or written.
TEST(Options, WrongArgumentsGetTheUsage) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Joe User", "PKZ*.EXE", "2:246/10");
  board.lay_out();
  const Snapshot before = snapshot(board.root());
  const std::string name = program_under_test().filename().string();
  const std::vector<std::vector<std::string>> calls = {
      {"--chek"}, {"-x", "now"}, {"-c"}, {"--quiet", "extra"}, {"--version", "junk"}};
  for (const std::vector<std::string>& args : calls) {
    SCOPED_TRACE(args.front());
    const RunResult run = run_program(board.root() / name, {.working_directory = board.root(), .args = args});
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: " + name + " [-q] [-c FILE]"), std::string::npos) << run.err;
  }
  // -c without its file says so.
  const std::vector<std::pair<std::string, std::string>> without_file = {
      {"-c", "-c"}, {"--config", "--config"}, {"--config=", "--config"}};
  for (const auto& [option, named] : without_file) {
    SCOPED_TRACE(option);
    const RunResult run =
        run_program(board.root() / name, {.working_directory = board.root(), .args = {option}});
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.err.find(name + ": " + named + " needs a FILE\n"), 0u) << run.err;
  }
  EXPECT_EQ(difference_from(board.root(), before), "");
}

// Started where no configuration lies beside it (/usr/bin/kestra from the
// board's directory), the program says where it looked and how it finds a
// board's configuration, for a run and for --check alike.
TEST(Options, NoConfigurationBesideTheProgramSaysHowItIsFound) {
  TestBoard board;
  board.lay_out();
  TempDir elsewhere;
  const fs::path program = install_program(elsewhere.path());
  const std::string hint = (elsewhere.path() / "kestra.cfg").string() +
                           ": no configuration beside the program as it was started; start it "
                           "through a link in the board's directory (ln -s " +
                           program.string() + " BOARD/kestra), which reads BOARD/kestra.cfg, or "
                           "name the configuration with -c FILE\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--check"}}) {
    SCOPED_TRACE(args.empty() ? "run" : "check");
    const RunResult run = run_program(program, {.working_directory = board.root(), .args = args});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
  }
}

// -q keeps the run's way off the console; warnings and fatal texts still
// show, and the log is written as without it.
TEST(Options, QuietShowsOnlyWarningsAndFatalTexts) {
  const auto board_with_requests = [] {
    auto board = std::make_unique<TestBoard>();
    board->add_area(util_area());
    for (int i = 0; i < 20; ++i) board->add_request("Joe User", "PKZ*.EXE *.ZIP", "2:246/10");
    board->extra_config = "COLOUR blue\n";
    return board;
  };
  // The log without its times and the board's own directory.
  const auto plain_log = [](const TestBoard& board) {
    const std::regex stamp("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d");
    std::string log = std::regex_replace(read_file(board.root() / "kestra.log"), stamp, "");
    for (std::size_t at; (at = log.find(board.root().string())) != std::string::npos;) {
      log.replace(at, board.root().string().size(), "ROOT");
    }
    return log;
  };
  const auto loud_board = board_with_requests();
  const RunResult loud = loud_board->run();
  ASSERT_EQ(loud.status, 0) << loud.out << loud.err;
  EXPECT_NE(loud.out.find("SearchStr = PKZ*.EXE\n"), std::string::npos);
  for (const char* option : {"-q", "--quiet"}) {
    SCOPED_TRACE(option);
    const auto board = board_with_requests();
    const RunResult quiet = board->run({.args = {option}});
    ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    const std::string warning =
        (board->root() / "kestra.cfg").string() + ":9: unknown keyword COLOUR: the line is ignored\n";
    EXPECT_EQ(quiet.out, warning);
    EXPECT_EQ(quiet.err, warning);
    EXPECT_EQ(plain_log(*board), plain_log(*loud_board));
    EXPECT_EQ(board->only_packet().messages.size(), 20u);
  }

  const auto board = board_with_requests();
  board->lay_out();
  fs::remove(board->root() / "max/farea.dat");
  const RunResult fatal = run_program(board->root() / program_under_test().filename(),
                                      {.working_directory = board->root(), .args = {"-q"}});
  EXPECT_EQ(fatal.status, 255);
  EXPECT_NE(fatal.out.find("error: file could not be opened for reading!\n"), std::string::npos)
      << fatal.out;
  EXPECT_EQ(fatal.out.find("KESTRA/2"), std::string::npos) << fatal.out;
}

// SUMMARY YES: one line before the end line sums the run up, in the log
// and on the console, where a quiet run shows nothing else; without it the
// line is nowhere. However many requests a run answers, -q keeps its console
// to that one line.
TEST(Summary, OneLineSumsUpTheRunAndQuietShowsOnlyIt) {
  const auto plain = board_of_two_areas("");
  const RunResult without = plain->run();
  ASSERT_EQ(without.status, 0) << without.out << without.err;
  EXPECT_EQ(without.out.find("Summary:"), std::string::npos);
  EXPECT_EQ(read_file(plain->root() / "kestra.log").find("Summary:"), std::string::npos);

  struct Case {
    const char* extra_config;
    const char* counts;  // the line up to the packet
  } const cases[] = {
      {"SUMMARY YES\n",
       "13 requests read, 11 new, 10 answered, 30 hits listed, 0 held back by MAXHITS, "
       "10 reply parts"},
      {"SUMMARY YES\nMAXHITS 1\nLOGLEVEL 1\n",
       "13 requests read, 11 new, 10 answered, 10 hits listed, 20 held back by MAXHITS, "
       "10 reply parts"},
      {"SUMMARY YES\nEXCLUDEAREA sysop.*\n",
       "13 requests read, 11 new, 10 answered, 20 hits listed, 0 held back by MAXHITS, "
       "10 reply parts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra_config);
    const auto board = board_of_two_areas(c.extra_config);
    const RunResult run = board->run({.args = {"-q"}});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        run.out, parts,
        std::regex(std::string("Summary: ") + c.counts +
                   ", packet (KEST\\d{4}\\.PKT) of (\\d+) bytes, \\d+\\.\\d\\d s\n")))
        << run.out;
    const fs::path packet = board->inbound() / parts[1].str();
    ASSERT_EQ(board->packet_files(), std::vector<fs::path>{packet});
    EXPECT_EQ(std::to_string(fs::file_size(packet)), parts[2].str());
    EXPECT_EQ(board->only_packet().messages.size(), 10u);
    const std::string log = undated(read_file(board->root() / "kestra.log"));
    EXPECT_NE(log.find(run.out + "End of KESTRA/2 Version"), std::string::npos) << log;
  }
}

// EXCLUDEAREA keeps the areas it names, in any letter case, out of every
// listing: their files are not listed and a request that finds only them
// is not answered. --check says how many areas are searched, which are
// excluded, and which pattern excludes nothing.
TEST(ExcludeArea, ExcludedAreasAreNeverListed) {
  const auto board = board_of_two_areas("EXCLUDEAREA SYSOP.*\n");
  board->add_request("Snoop", "PKZSYS.EXE", "2:246/13");
  const RunResult run = board->run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const auto packet = board->only_packet();
  ASSERT_EQ(packet.messages.size(), 10u);
  for (const auto& message : packet.messages) {
    EXPECT_NE(message.text.find("PKZ110.EXE"), std::string::npos);
    EXPECT_EQ(message.text.find("PKZSYS"), std::string::npos);
    EXPECT_EQ(message.text.find("SYSOP"), std::string::npos);
  }
  EXPECT_NE(undated(read_file(board->root() / "kestra.log"))
                .find("Left out of every search: Sysop.Private\n"),
            std::string::npos);

  board->extra_config = "EXCLUDEAREA SYSOP.*\nEXCLUDEAREA sysop-private\n";
  board->lay_out();
  const RunResult check = run_program(board->root() / program_under_test().filename(),
                                      {.working_directory = board->root(), .args = {"--check"}});
  const std::string areas = "max/farea.dat";
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "EXCLUDEAREA \"sysop-private\" matches no area of " + areas + "\n" +
                           areas + ": 1 area searched, 1 excluded: Sysop.Private\n" +
                           board->state_notes());
  // The run warns of it too, in the log at level 1 and on standard error.
  const RunResult warned = board->run();
  ASSERT_EQ(warned.status, 0) << warned.out << warned.err;
  EXPECT_EQ(warned.err, "EXCLUDEAREA \"sysop-private\" matches no area\n");
  EXPECT_NE(read_file(board->root() / "kestra.log").find(" KESTRA EXCLUDEAREA \"sysop-private\" matches no area\n"),
            std::string::npos);

  // Area names have no blanks: a second word is refused, not dropped.
  board->extra_config = "EXCLUDEAREA GAMES ARCADE\n";
  const RunResult refused = board->run();
  EXPECT_EQ(refused.status, 78);
  EXPECT_NE(refused.err.find(":9: EXCLUDEAREA \"GAMES ARCADE\" holds a blank, which no area name "
                             "has: give each pattern a line of its own\n"),
            std::string::npos)
      << refused.err;
}

}  // namespace

// --timing: at the end of the run one line per phase, in the order of the
// run, on the console of a quiet run too; the packet's line gives its size.
// At log level 4 the log has the same lines without the option.
TEST(Timing, OneLinePerPhaseOnAskingAndAtTheDebugLevel) {
  const std::regex line(
      "Timing: (configuration|file areas|index|conference|search|listing|journal|packet) "
      "\\d+\\.\\d{3} s wall, \\d+\\.\\d{3} s CPU(, (\\d+) bytes)?");
  const std::vector<std::string> phases = {"configuration", "file areas", "index",   "conference",
                                           "search",        "listing",    "journal", "packet"};
  const auto phases_in = [&](const std::string& text, std::string& packet_bytes) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
      found.push_back((*it)[1].str());
      if ((*it)[1].str() == "packet") packet_bytes = (*it)[3].str();
    }
    return found;
  };

  const auto asked = board_of_two_areas("");
  const RunResult run = asked->run({.args = {"-q", "--timing"}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::string packet_bytes;
  EXPECT_EQ(phases_in(run.out, packet_bytes), phases) << run.out;
  EXPECT_EQ(packet_bytes, std::to_string(fs::file_size(asked->packet_files().at(0))));

  const auto debug = board_of_two_areas("LOGLEVEL 4\n");
  ASSERT_EQ(debug->run().status, 0);
  EXPECT_EQ(phases_in(read_file(debug->root() / "kestra.log"), packet_bytes), phases);

  const auto plain = board_of_two_areas("");
  const RunResult without = plain->run();
  ASSERT_EQ(without.status, 0);
  EXPECT_EQ(without.out.find("Timing:"), std::string::npos);
  EXPECT_EQ(read_file(plain->root() / "kestra.log").find("Timing:"), std::string::npos);
}
