// The run driver as a black box: configuration phase, log and fatal exits.
#include <gtest/gtest.h>

#include <regex>

#include "support/blackbox.h"

namespace {

using namespace testing_support;

const char kBanner[] =
    "KESTRA/2 0.5/alpha\n"
    "File-search robot: answers file requests from an echomail conference by netmail.\n\n";

TEST(Driver, DumpsAnEmptyConfiguration) {
  TempDir dir;
  const fs::path exe = install_program(dir / "bin");
  write_file(dir / "bin/kestra.cfg", "; nothing set\n");
  // The file base is missing, so the run stops after the dump; the dump is
  // what this test is about.
  const RunResult run = run_program(exe, {.working_directory = dir.path()});
  const std::string expected_start = std::string(kBanner) + "Reading config from " +
                                     (dir / "bin/kestra.cfg").string() +
                                     "\nCurrent config:\n  Address:  0:0/0.0\n  Sysop:    (null)\n"
                                     "  System:   (null)\n  Inbound:  (null)\n  maximus:  (null)\n"
                                     "  Scanarea: (null)\n  AreaType: 0\n  Logfile:  (null)\n"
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
  const std::string message = "Could not open the configuration file " + (dir / "kestra.cfg").string() + ".";
  EXPECT_EQ(run.err, message + "\n");
  EXPECT_NE(run.out.find(message + "\n\n"), std::string::npos);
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
  write_file(dir / "kestra.cfg", "LOGFILE no/such/dir/run.log\n");
  const RunResult run = run_program(exe);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Could not open Logfile.\n\n");
  // exitproc is registered by then: its messages reach the console only.
  EXPECT_NE(run.out.find("Could not open Logfile.\n\n\nclearing fareas\n\nclearing findex\n\n"),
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
    write_file(dir / "kestra.cfg", std::string("MAXIMUSCFG max/\nLOGLEVEL ") + c.loglevel + "\n");
    const RunResult run = run_program(exe);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "error: file could not be opened for reading!\n");
    EXPECT_NE(run.out.find("Starting KESTRA/2 Version 0.5/alpha\n"
                           "error: file could not be opened for reading!\n\n"
                           "clearing fareas\n\nclearing findex\n\n"),
              std::string::npos)
        << run.out;
    const std::string log = read_file(dir / "kestra.log");
    const std::regex line("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d KESTRA ");
    const std::string stripped = std::regex_replace(log, line, "");
    EXPECT_EQ(stripped, std::string("Starting KESTRA/2 Version 0.5/alpha\n"
                                    "error: file could not be opened for reading!\n\n") +
                            (c.clearing_logged ? "clearing fareas\n\nclearing findex\n\n" : ""));
  }
}

}  // namespace
