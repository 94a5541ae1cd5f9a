#include "config/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/flavour.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;

Config parse(std::string line) {
  Config config;
  ParseCfgLine(line, config);
  return config;
}

struct TextCase {
  const char* line;
  std::optional<std::string> Config::*field;
  std::optional<std::string> expected;
};

TEST(ParseCfgLine, TextValues) {
  const TextCase cases[] = {
      {"SYSOP Sam Sysop", &Config::sysop, "Sam Sysop"},
      {"sysop \t Sam Sysop", &Config::sysop, "Sam Sysop"},            // spaces and tabs skipped
      {"SYSTEM The Board ; comment", &Config::system, "The Board "},  // trailing blank kept
      {"ORIGINLINE  Fast\tfiles  ", &Config::originline, "Fast\tfiles  "},
      {"MAXIMUSCFG /max  ", &Config::maximuscfg, "/max  "},
      {"LOGFILE /var/log/k.log", &Config::logpath, "/var/log/k.log"},
      {"TEMPDIR /tmp/a /tmp/b", &Config::tempdir, "/tmp/a"},  // one word
      {"TOSSERINBOUND in\tx y", &Config::inbound, "in\tx"},   // a tab belongs to the word
      {"SYSOP\tSam", &Config::sysop, "Sam"},                  // a tab ends the keyword too
      {"SYSOP \t\tSam\t", &Config::sysop, "Sam\t"},
      {"\tSYSOP Sam", &Config::sysop, std::nullopt},          // leading tab: no keyword
      {"  \tSYSOP Sam", &Config::sysop, std::nullopt},
      {"TEMPDIR\ttemp\tmore", &Config::tempdir, "temp\tmore"},  // after the value, as ever
      {"SYSOP", &Config::sysop, std::nullopt},                // no value: left as it was
      {"SYSOP ;Sam", &Config::sysop, std::nullopt},
      {"; SYSOP Sam", &Config::sysop, std::nullopt},
      {"SYSOPS Sam", &Config::sysop, std::nullopt},  // unknown keyword
      {"   Sysop   Sam\n", &Config::sysop, "Sam"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse(c.line).*c.field, c.expected);
  }
}

TEST(ParseCfgLine, Addresses) {
  struct Case {
    const char* line;
    unsigned zone, net, node, point;
  } const cases[] = {
      {"ADDRESS 2:246/1.7", 2, 246, 1, 7},
      {"address 2:246/1", 2, 246, 1, 0},
      {"Address 2/246/1", 2, 246, 1, 0},
      {"ADDRESS 2 246 1", 2, 246, 1, 0},
      {"ADDRESS 2:246/1@fidonet", 2, 246, 1, 0},
      {"ADDRESS 2:246", 2, 246, 0, 0},  // missing parts are 0
      {"ADDRESS 2", 2, 0, 0, 0},
      {"ADDRESS 1:2/3.4 ; comment", 1, 2, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Config config = parse(c.line);
    EXPECT_EQ(config.address.zone, c.zone);
    EXPECT_EQ(config.address.net, c.net);
    EXPECT_EQ(config.address.node, c.node);
    EXPECT_EQ(config.address.point, c.point);
  }
}

TEST(ParseCfgLine, LogLevelIsSignedDecimal) {
  EXPECT_EQ(parse("LOGLEVEL 4 and more").loglevel, 4);
  EXPECT_EQ(parse("LOGLEVEL four").loglevel, 0);
  EXPECT_EQ(parse("LOGLEVEL -1").loglevel, -1);
  EXPECT_EQ(static_cast<flavour::Uint>(parse("LOGLEVEL -1").loglevel),
            flavour::kSixteenBit ? 65535u : 4294967295u);
  EXPECT_EQ(parse("LOGLEVEL").loglevel, 0);
}

TEST(ParseCfgLine, SettingsAreOffUnlessWrittenWell) {
  const Config unset;
  EXPECT_FALSE(unset.keywordsearch);
  EXPECT_EQ(unset.maxhits, 10000u);  // a reply lists at most 10,000 hits unless the sysop says otherwise
  EXPECT_EQ(unset.maxmsgsize, 0u);
  EXPECT_FALSE(unset.requestto);

  struct Case {
    const char* line;
    bool keywordsearch;
    std::uint32_t maxhits, maxmsgsize;
  } const cases[] = {
      {"KEYWORDSEARCH YES", true, 10000, 0},
      {"keywordsearch yes ; on", true, 10000, 0},
      {"KEYWORDSEARCH NO", false, 10000, 0},
      {"KEYWORDSEARCH YESS", false, 10000, 0},
      {"KEYWORDSEARCH 1", false, 10000, 0},
      {"KEYWORDSEARCH\tYES", true, 10000, 0},  // a tab ends the keyword, as everywhere
      {"MAXHITS 50", false, 50, 0},
      {"MAXHITS 50 files", false, 50, 0},  // read up to the first non-digit
      {"MAXHITS 0", false, 0, 0},           // no cap
      {"MAXHITS 00", false, 0, 0},
      {"MAXHITS abc", false, 10000, 0},     // no count: the default cap, never none
      {"MAXHITS -5", false, 10000, 0},
      {"MAXHITS", false, 10000, 0},
      {"MAXHITS 4294967296", false, 10000, 0},  // beyond 32 bits
      {"MAXHITS 4294967295", false, 4294967295u, 0},
      {"MAXMSGSIZE 16000", false, 10000, 16000},
      {"MAXMSGSIZE 100", false, 10000, 4096},  // raised to the smallest size
      {"MAXMSGSIZE 0", false, 10000, 0},
      {"MAXMSGSIZE big", false, 10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Config config = parse(c.line);
    EXPECT_EQ(config.keywordsearch, c.keywordsearch);
    EXPECT_EQ(config.maxhits, c.maxhits);
    EXPECT_EQ(config.maxmsgsize, c.maxmsgsize);
  }
  // A later malformed line puts an earlier setting back to its default.
  Config config;
  for (std::string line : {"MAXHITS 20", "MAXHITS many", "KEYWORDSEARCH YES", "KEYWORDSEARCH NO"}) {
    ParseCfgLine(line, config);
  }
  EXPECT_EQ(config.maxhits, 10000u);
  EXPECT_FALSE(config.keywordsearch);
}

// The summary switch reads as the keyword switch does; each exclusion line
// adds its pattern, the first word of the value.
TEST(ParseCfgLine, SummaryAndExcludedAreas) {
  const Config unset;
  EXPECT_FALSE(unset.summary);
  EXPECT_TRUE(unset.excludeareas.empty());
  EXPECT_TRUE(parse("SUMMARY YES").summary);
  EXPECT_TRUE(parse("summary\tyes ; on").summary);
  EXPECT_FALSE(parse("SUMMARY on").summary);
  EXPECT_FALSE(parse("SUMMARY YES").keywordsearch);
  EXPECT_FALSE(parse("KEYWORDSEARCH YES").summary);

  Config config;
  for (std::string line :
       {"EXCLUDEAREA SYSOP*", "excludearea\tpriv?te ; the team's", "EXCLUDEAREA"}) {
    ParseCfgLine(line, config);
  }
  EXPECT_EQ(config.excludeareas, (std::vector<std::string>{"SYSOP*", "priv?te"}));
}

TEST(ParseCfgLine, RequestToIsTheRestOfTheLine) {
  EXPECT_EQ(parse("REQUESTTO File Finder").requestto, "File Finder");
  EXPECT_EQ(parse("requestto \t Kestra Robot  ; the robot's name").requestto, "Kestra Robot");
  EXPECT_EQ(parse("REQUESTTO").requestto, std::nullopt);
  EXPECT_EQ(parse("REQUESTTO ; nobody").requestto, std::nullopt);
}

TEST(ParseCfgLine, ScanAreaTypes) {
  Config squish = parse("SCANAREA /msgs/requests -$ extra");
  EXPECT_EQ(squish.scanarea, "/msgs/requests");
  EXPECT_EQ(squish.areatype, 2u);
  for (const char* line : {"SCANAREA\t/msgs/req\t-MSG", "SCANAREA /msgs/req\t-MSG"}) {
    SCOPED_TRACE(line);
    const Config msg = parse(line);
    EXPECT_EQ(msg.scanarea, "/msgs/req");
    EXPECT_EQ(msg.areatype, 1u);
  }
  for (const char* line : {"SCANAREA /msgs/jam/req -J", "SCANAREA /msgs/jam/req -j"}) {
    SCOPED_TRACE(line);
    const Config jam = parse(line);
    EXPECT_EQ(jam.scanarea, "/msgs/jam/req");
    EXPECT_EQ(jam.areatype, 3u);
  }
}

TEST(ParseCfgLineTest, ScanAreaErrorsStopTheRun) {
  const struct {
    const char* line;
    const char* fatal;
  } cases[] = {
      {"SCANAREA /msgs/requests", "You did not define the areatype!\n"},
      {"SCANAREA /msgs/requests -squish", "ScanArea: Unkown msgbase type.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(testing_support::fatal_text([&] { parse(c.line); }), c.fatal);
  }
}

TEST(ReadConfigFile, WholeFile) {
  TempDir dir;
  write_file(dir / "kestra.cfg",
             "; comment only\r\nSYSOP First\r\nSYSOP Second\r\n\r\nSCANAREA req -$\r\n"
             "ADDRESS 2:246/1.7");
  const auto config = ReadConfigFile((dir / "kestra.cfg").string());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->sysop, "Second");  // the last line wins, and no CR is kept
  EXPECT_EQ(config->scanarea, "req");
  EXPECT_EQ(config->address.point, 7u);        // last line without a line end
  EXPECT_FALSE(config->system);
  EXPECT_FALSE(ReadConfigFile((dir / "missing.cfg").string()));
}

TEST(ReadConfigFile, ByteOrderMarkAtTheStartIsSkipped) {
  TempDir dir;
  write_file(dir / "kestra.cfg", "\xEF\xBB\xBF" "ADDRESS 2:246/1\n\xEF\xBB\xBFSYSOP Sam\n");
  const auto config = ReadConfigFile((dir / "kestra.cfg").string());
  EXPECT_EQ(config->address, (NetAddress{2, 246, 1, 0}));
  EXPECT_FALSE(config->sysop);  // only the file's first bytes can be a mark
}

TEST(ReadConfigFile, ScanAreaStopsTheRun) {
  TempDir dir;
  write_file(dir / "kestra.cfg", "SCANAREA req -jam\nSYSOP Sam\n");
  EXPECT_EQ(testing_support::fatal_text([&] { ReadConfigFile((dir / "kestra.cfg").string()); }),
            "ScanArea: Unkown msgbase type.\n");
}

TEST(ReadConfigFile, LongLinesAreReadInPieces) {
  TempDir dir;
  // The first 1023 bytes are one piece (an ignored keyword), the rest another.
  write_file(dir / "kestra.cfg", "X" + std::string(1022, ' ') + "SYSOP Cut\n");
  const auto config = ReadConfigFile((dir / "kestra.cfg").string());
  EXPECT_EQ(config->sysop, "Cut");
}

}  // namespace
