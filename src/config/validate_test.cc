#include "config/validate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "config/keywords.h"
#include "platform/flavour.h"
#include "support/blackbox.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

// What a finding is, in a form that compares and prints well.
std::string shown(const ConfigFinding& finding) {
  return std::string(finding.severity == Severity::error ? "error " : "warning ") +
         (finding.line ? std::to_string(*finding.line) : "-") + " " + finding.text;
}

// The configuration `text` in a file of its own, validated for --check.
struct Validated {
  TempDir dir;
  std::string path = (dir / "kestra.cfg").string();
  ConfigValidation validation;

  explicit Validated(const std::string& text) {
    write_file(dir / "kestra.cfg", text);
    validation = ValidateConfigFile(path, ConfigUse::check);
  }

  // Every finding, with the file's path cut off.
  std::vector<std::string> findings() const {
    std::vector<std::string> result;
    for (ConfigFinding finding : validation.findings) {
      EXPECT_TRUE(finding.text.starts_with(path)) << finding.text;
      finding.text.erase(0, path.size());
      result.push_back(shown(finding));
    }
    return result;
  }
};

// What a run needs, so that each case shows its own line only.
constexpr const char* kNeeded = "ADDRESS 2:246/1\nSCANAREA req -$\nTOSSERINBOUND inbound\n";

std::string log_level_range() {
  return " is not a whole number from " +
         std::to_string(std::numeric_limits<flavour::Int>::min()) + " to " +
         std::to_string(std::numeric_limits<flavour::Int>::max());
}

TEST(ValidateConfigFile, OneLineAfterWhatARunNeeds) {
  const std::string beyond_ascii = std::string(kBeyondAsciiReason);
  const std::string count_range = " is not a whole number from 0 to 4294967295";
  struct Case {
    std::string line;  // line 4
    std::vector<std::string> findings;
  } const cases[] = {
      {"MAXHITS 200 ; files", {}},
      {"MAXHITS abc", {"error 4 :4: MAXHITS \"abc\"" + count_range}},
      {"MAXHITS 2OO", {"error 4 :4: MAXHITS \"2OO\"" + count_range}},
      {"maxhits -5", {"error 4 :4: MAXHITS \"-5\"" + count_range}},
      {"MAXHITS 4294967296", {"error 4 :4: MAXHITS \"4294967296\"" + count_range}},
      {"MAXHITS 99999999999999999999999", {"error 4 :4: MAXHITS \"99999999999999999999999\"" + count_range}},
      {"MAXMSGSIZE 16k", {"error 4 :4: MAXMSGSIZE \"16k\"" + count_range}},
      {"MAXMSGSIZE 100", {"warning 4 :4: MAXMSGSIZE 100 is below 4096: the run takes 4096"}},
      {"MAXMSGSIZE 0", {}},
      {"KEYWORDSEARCH on", {"error 4 :4: KEYWORDSEARCH \"on\" is neither YES nor NO"}},
      {"KEYWORDSEARCH YES please", {"error 4 :4: KEYWORDSEARCH \"YES please\" is neither YES nor NO"}},
      {"keywordsearch no ; off", {}},
      {"LOGLEVEL -1", {}},
      {"LOGLEVEL\t2", {}},  // a tab after the keyword is a blank
      {"LOGLEVEL 99999999999", {"error 4 :4: LOGLEVEL \"99999999999\"" + log_level_range()}},
      {"LOGLEVEL high", {"error 4 :4: LOGLEVEL \"high\" is not a number: the run reads 0"}},
      {"LOGLEVEL 3 and more", {"error 4 :4: LOGLEVEL \"3 and more\" is not a number: the run reads 3"}},
      // Each ADDRESS adds one, a network's name after '@' included.
      {"ADDRESS 2:246/1.7", {}},
      {"ADDRESS 1:5/9@othernet", {}},
      {"ADDRESS 2:246/70000",
       {"error 4 :4: ADDRESS \"2:246/70000\" is out of range: each part from 0 to 65535"}},
      {"ADDRESS 2:246/1@",
       {"error 4 :4: ADDRESS \"2:246/1@\" is not an address zone:net/node[.point][@domain]: the "
        "run reads 2:246/1.0"}},
      {"SCANAREA req -jam",
       {"warning 4 :4: SCANAREA again: this line replaces line 2",
        "error 4 :4: SCANAREA type \"-jam\" is none of -$ (Squish), -MSG and -J (JAM): a run stops "
        "here"}},
      {"SYSOP J\xF6rg", {"warning 4 :4: SYSOP \"J\xF6rg\" is not plain ASCII: " + beyond_ascii}},
      {"SYSTEM Caf\xC3\xA9 ", {"warning 4 :4: SYSTEM \"Caf\xC3\xA9 \" is not plain ASCII: " + beyond_ascii}},
      {"REQUESTTO J\xF6rg", {}},  // compared with names, never written
      {"MAXIMUSCFG max ", {"warning 4 :4: MAXIMUSCFG \"max \" ends in blanks, which the run keeps "
                           "as part of the path"}},
      {"TEMPDIR te\tmp", {"warning 4 :4: TEMPDIR \"te\tmp\" holds a tab, which the run keeps as "
                          "part of the path"}},
      {"TEMPDIR ./inbound/",
       {"error 4 :4: TEMPDIR and TOSSERINBOUND name the same directory \"inbound\": the tosser "
        "works there while a run gathers its replies; give TEMPDIR a directory of its own"}},
      {"TEMPDIR inbound/temp", {}},
      {"\tSYSOP Sam", {"warning 4 :4: a tab before the keyword: the line is ignored (start it "
                       "with the keyword or blanks)"}},
      {"SYSOPS\tSam", {"warning 4 :4: unknown keyword SYSOPS: the line is ignored"}},
      {"\xEF\xBB\xBFSYSOP Sam", {"warning 4 :4: unknown keyword \xEF\xBB\xBFSYSOP: the line is ignored"}},
      {"SYSOP ; nobody", {"warning 4 :4: SYSOP without a value: the line is ignored"}},
      // The first 1023 bytes are a line of their own for the run.
      {"X" + std::string(1022, ' ') + "SYSOP Cut",
       {"warning 4 :4: unknown keyword X: the line is ignored",
        "warning 4 :4: longer than 1023 bytes: the run reads the rest as a line of its own"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Validated(kNeeded + c.line + "\n").findings(), c.findings);
  }
}

TEST(ValidateConfigFile, WhatARunNeeds) {
  EXPECT_EQ(Validated("; nothing yet\n").findings(),
            (std::vector<std::string>{
                "error - : no ADDRESS: the replies would come from 0:0/0.0",
                "error - : no TOSSERINBOUND: the packet would be left in the current directory",
                "error - : no SCANAREA: a run cannot open the request conference"}));
  // A line that a run stops on is no missing keyword; one without a value is.
  EXPECT_EQ(Validated("ADDRESS\nSCANAREA req\nTOSSERINBOUND .\n").findings(),
            (std::vector<std::string>{
                "warning 1 :1: ADDRESS without a value: the line is ignored",
                "error 2 :2: SCANAREA without a type (-$, -MSG or -J): a run stops here",
                "error - : no ADDRESS: the replies would come from 0:0/0.0",
                // Without a TEMPDIR the replies are gathered in the current directory.
                "error 3 :3: TEMPDIR and TOSSERINBOUND name the same directory \".\": the tosser "
                "works there while a run gathers its replies; give TEMPDIR a directory of its own"}));
  // A byte-order mark and tabs are no reason for a finding.
  EXPECT_EQ(Validated("\xEF\xBB\xBF" "ADDRESS\t2:246/1\r\nSCANAREA\treq\t-$\r\nTOSSERINBOUND in\r\n")
                .findings(),
            std::vector<std::string>{});
}

TEST(ValidateConfigFile, DebugLevelOfTheSixteenBitProgram) {
  // kestra16 answers every request again at level 4: the last level counts.
  const Validated four(std::string(kNeeded) + "LOGLEVEL 4\nLOGLEVEL 4\n");
  std::vector<std::string> expected = {"warning 5 :5: LOGLEVEL again: this line replaces line 4"};
  if (flavour::kDebugLevelRescans) {
    expected.push_back("warning 5 :5: LOGLEVEL 4: at this level kestra16 answers every request "
                       "again in every run, also those it answered before (a level for testing a "
                       "setup)");
  }
  EXPECT_EQ(four.findings(), expected);
  EXPECT_EQ(Validated(std::string(kNeeded) + "LOGLEVEL 4\nLOGLEVEL 3\n").findings().size(), 1u);

  const std::vector<std::string> sixteen_bit_error = {"error 4 :4: LOGLEVEL \"40000\"" + log_level_range()};
  EXPECT_EQ(Validated(std::string(kNeeded) + "LOGLEVEL 40000\n").findings(),
            flavour::kSixteenBit ? sixteen_bit_error : std::vector<std::string>{});
}

// The settings are those a run reads, whatever was found.
TEST(ValidateConfigFile, SettingsAsTheRunReadsThem) {
  const Validated validated(std::string(kNeeded) +
                            "MAXHITS 2OO\nSCANAREA other -jam\nSYSOP\tSam\nLOGLEVEL 99999999999\n");
  const Config& config = *validated.validation.config;
  EXPECT_EQ(config.maxhits, 2u);
  EXPECT_EQ(config.scanarea, "req");  // a line that stops a run sets nothing
  EXPECT_EQ(config.sysop, "Sam");
  EXPECT_EQ(config.loglevel, static_cast<flavour::Int>(99999999999));
  EXPECT_EQ(config.address, (NetAddress{2, 246, 1, 0}));
}

TEST(ValidateConfigFile, AFileThatCannotBeRead) {
  TempDir dir;
  const std::string path = (dir / "kestra.cfg").string();
  const ConfigValidation validation = ValidateConfigFile(path, ConfigUse::check);
  EXPECT_FALSE(validation.config);
  ASSERT_EQ(validation.findings.size(), 1u);
  EXPECT_EQ(shown(validation.findings[0]),
            "error - " + path + ": cannot be read: No such file or directory");
}

TEST(FormatConfigErrors, ErrorsThenWhatTheRunDid) {
  const Validated validated("SYSOPS Sam\nADDRESS 2:246/1\nTOSSERINBOUND in\nMAXHITS 2OO\n");
  const std::string& path = validated.path;
  EXPECT_TRUE(HasConfigErrors(validated.validation.findings));
  EXPECT_EQ(FormatConfigErrors(path, validated.validation.findings),
            path + ":4: MAXHITS \"2OO\" is not a whole number from 0 to 4294967295\n" + path +
                ": no SCANAREA: a run cannot open the request conference\n" + path +
                ": 2 configuration errors; nothing done (--check lists every finding)\n");
  const Validated warned(std::string(kNeeded) + "SYSOPS Sam\n");
  EXPECT_FALSE(HasConfigErrors(warned.validation.findings));
  EXPECT_EQ(FormatConfigErrors(warned.path, warned.validation.findings), "");
  EXPECT_EQ(kConfigErrorStatus, 78);
}

// The manual describes every keyword the table knows, each in an entry of
// its own.
TEST(ConfigKeywords, TheManualDescribesEachOne) {
  std::ifstream manual(std::string(KESTRA_SOURCE_DIR) + "/doc/man/kestra.1");
  ASSERT_TRUE(manual);
  std::ostringstream text;
  text << manual.rdbuf();
  for (const ConfigKeyword& keyword : kConfigKeywords) {
    SCOPED_TRACE(keyword.name);
    const std::string name(keyword.name);
    EXPECT_TRUE(text.str().find("\n.TP\n.BI " + name + " ") != std::string::npos ||
                text.str().find("\n.TP\n.BR " + name + " ") != std::string::npos);
  }
}

}  // namespace
