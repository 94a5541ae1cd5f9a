// Whole runs of the program on boards laid out per test: requests read,
// marked, searched and answered, and the run's packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "msgapi/msgapi.h"
#include "support/board.h"
#include "support/crashmail.h"
#include "support/msgbases.h"

namespace {

using namespace testing_support;

const std::string kSeparator = std::string(76, '-') + "\r";

BoardArea util_area() {
  return {"Util",
          {{"DISKTOOL.ZIP", 1234, "Disk tools: sector editor", {" | and unerase"}},
           {"PKZ204G.EXE", 2000, "PKZip 2.04g, the packer", {}}}};
}

BoardArea docs_area() {
  return {"Docs", {{"README.TXT", 300, "Read me first", {}}, {"FAQ.ZIP", -1, "Frequently asked", {}}}};
}

// The reply text with the MSGID serial blanked out.
std::string without_serial(const std::string& text) {
  return std::regex_replace(text, std::regex("(\x01MSGID: [^ ]+ )[0-9a-f]{8}\r"), "$1XXXXXXXX\r");
}

std::string size_piece(const std::string& name, long size) {
  char piece[64];
  if (testing_sixteen_bit() && size <= 0) {
    std::snprintf(piece, sizeof piece, "%-12s offline            ", name.c_str());
  } else {
    std::snprintf(piece, sizeof piece, "%-12s %10ld        ", name.c_str(), size);
  }
  return piece;
}

// Runs the requests of one board against the three conference formats.
class Scan : public ::testing::TestWithParam<std::uint16_t> {
 protected:
  Scan() : board(GetParam()) {
    board.add_area(util_area());
    board.add_area(docs_area());
  }
  // The bytes of the conference, to tell what a run changed.
  Snapshot conference() const { return snapshot(board.root() / "msgbase"); }
  TestBoard board;
};

TEST_P(Scan, RoadOfOneRequest) {
  board.add_request("Joe User", "*.ZIP \"disk tools\"", "2:246/10");
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("SearchStr = *.ZIP\nWildcardsearch: *.ZIP\n\n"
                         "SearchStr = \"disk tools\"\nKeywordsearch: disk tools\n\n"
                         "Creating netreply to Joe User, 2:246/10.0\n\n"),
            std::string::npos)
      << run.out;

  const pktread::Packet packet = board.only_packet();
  EXPECT_EQ(packet.header.orig_node, 1);
  EXPECT_EQ(packet.header.dest_net, 246);
  EXPECT_EQ(packet.header.orig_zone, 2);
  ASSERT_EQ(packet.messages.size(), 1u);
  const pktread::PackedMessage& reply = packet.messages[0];
  EXPECT_EQ(reply.orig_node, 1);
  EXPECT_EQ(reply.orig_net, 246);
  EXPECT_EQ(reply.dest_node, 10);
  EXPECT_EQ(reply.dest_net, 246);
  EXPECT_EQ(reply.attribute, 0x0101);
  EXPECT_EQ(reply.to_name, "Joe User");
  EXPECT_EQ(reply.from_name, "Sam Sysop");
  EXPECT_EQ(reply.subject, "*.ZIP \"disk tools\"");
  const std::string expected =
      "\x01MSGID: 2:246/1 XXXXXXXX\r\x01INTL 2:246/10 2:246/1\r\x01" "CHRS: IBMPC 2\r"
      "\x01PID: KESTRA/2 0.5/alpha\rHello,\rthis is what I found:\r" +
      kSeparator + " AREA: UTIL\r" + kSeparator + size_piece("DISKTOOL.ZIP", 1234) +
      "Disk tools: sector editor\r | and unerase\r" + kSeparator + " AREA: DOCS\r" + kSeparator +
      size_piece("FAQ.ZIP", -1) + "Frequently asked\r" +
      "Happy downloading!\r--- KESTRA/2 0.5/alpha\r * Origin: The Test Board (2:246/1.0)\r";
  EXPECT_EQ(without_serial(reply.text), expected);

  // The request is marked, and carries the MSGID address as its origin.
  EXPECT_TRUE(fs::is_empty(board.tempdir()));
  const RunResult again = board.run();
  EXPECT_EQ(again.out.find("SearchStr"), std::string::npos) << "answered twice";
}

TEST_P(Scan, TwoPatternsGiveOneReplyWithTheHitsOfBoth) {
  board.add_request("Ann Point", "pkz*.exe\tREADME.TXT", "2:246/10.3");
  ASSERT_EQ(board.run().status, 0);
  const pktread::Packet packet = board.only_packet();
  ASSERT_EQ(packet.messages.size(), 1u);
  const std::string& text = packet.messages[0].text;
  const std::size_t pkzip = text.find("PKZ204G.EXE ");
  const std::size_t readme = text.find("README.TXT ");
  EXPECT_NE(pkzip, std::string::npos);
  EXPECT_NE(readme, std::string::npos);
  EXPECT_LT(pkzip, readme);
  EXPECT_NE(text.find("\x01TOPT 3\r"), std::string::npos);
  EXPECT_EQ(packet.messages[0].dest_node, 10);
}

TEST_P(Scan, RequestsWithoutAnswerAreStillMarked) {
  board.add_request("Kim Keyword", "\"packer for dos\"", "2:246/11");
  board.add_request("Bea Blank", "     ", "2:246/12");
  board.add_request("Nick Nothing", "*.LZH", "2:246/13");
  board.add_request("Nora NoMsgid", "*.ZIP", "");
  board.lay_out();
  const Snapshot before = conference();
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("Creating netreply"), std::string::npos) << run.out;
  EXPECT_EQ(board.only_packet().messages.size(), 0u);
  EXPECT_EQ(fs::file_size(board.packet_files().front()), 60u);

  // The three requests are marked; the message without a MSGID is untouched.
  msgapi::InitRecord init{0, 2, 0};
  msgapi::open_api(init);
  auto area = msgapi::open_area(board.conference_path().string(), 0, GetParam());
  ASSERT_TRUE(area);
  for (std::uint32_t number = 1; number <= 4; ++number) {
    const auto read = read_back(*area, number);
    ASSERT_TRUE(read);
    EXPECT_EQ((read->header.attribute & 0x0004) != 0, number <= 3) << "message " << number;
  }
  msgapi::close_area(std::move(area));
  msgapi::close_api();
  EXPECT_NE(difference_from(board.root() / "msgbase", before), "") << "nothing was marked";
}

TEST_P(Scan, MessageWithoutMsgidIsNeverRewritten) {
  board.add_request("Nora NoMsgid", "*.ZIP", "");
  board.lay_out();
  const Snapshot before = conference();
  ASSERT_EQ(board.run().status, 0);
  board.remove_run_state();
  EXPECT_EQ(difference_from(board.root() / "msgbase", before), "");
  EXPECT_EQ(board.only_packet().messages.size(), 0u);
}

TEST_P(Scan, MarkedRequestsAreAnsweredAgainOnlyBySixteenBitAtDebugLevel) {
  board.add_request("Old Request", "*.EXE", "2:246/10", 0x0004);
  board.extra_config = "LOGLEVEL 4\n";
  ASSERT_EQ(board.run().status, 0);
  EXPECT_EQ(board.only_packet().messages.size(), testing_sixteen_bit() ? 1u : 0u);
}

TEST_P(Scan, LogLevelChoosesWhatReachesTheLog) {
  struct Case {
    const char* loglevel;
    bool search_logged, reply_logged, debug_logged;
  } const cases[] = {
      {"1", false, false, false}, {"2", false, true, false}, {"0", true, true, false},
      {"4", true, true, true},    {"-1", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loglevel);
    TestBoard fresh(GetParam());
    fresh.add_area(util_area());
    fresh.add_request("Joe User", "*.ZIP", "2:246/10");
    fresh.extra_config = std::string("LOGLEVEL ") + c.loglevel + "\n";
    const RunResult run = fresh.run();
    ASSERT_EQ(run.status, 0);
    // The console sees everything at every level.
    EXPECT_NE(run.out.find("Debug: CreateReplyPaket: Date & Time: "), std::string::npos);
    const std::string log = read_file(fresh.root() / "kestra.log");
    EXPECT_NE(log.find("KESTRA Starting KESTRA/2 Version 0.5/alpha\n"), std::string::npos);
    EXPECT_NE(log.find("KESTRA End of KESTRA/2 Version 0.5/alpha\n"), std::string::npos);
    EXPECT_EQ(log.find("KESTRA Wildcardsearch: *.ZIP\n\n") != std::string::npos, c.search_logged);
    EXPECT_EQ(log.find("KESTRA Creating netreply to Joe User, 2:246/10.0\n\n") != std::string::npos,
              c.reply_logged);
    EXPECT_EQ(log.find("KESTRA Debug: CreateReplyPaket: Date & Time: ") != std::string::npos,
              c.debug_logged);
  }
}

TEST_P(Scan, EmptyConferenceStillGivesAPacket) {
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(board.packet_files().size(), 1u);
  EXPECT_EQ(fs::file_size(board.packet_files().front()), 60u);
}

TEST_P(Scan, RepliesAreGatheredInTheConfiguredDirectory) {
  board.add_request("Joe User", "*.ZIP", "2:246/10");
  board.add_request("Ann Point", "*.EXE", "2:246/10.3");
  // Absolute paths, a run from another directory and TMP elsewhere.
  TempDir elsewhere;
  TempDir tmp;
  board.extra_config = "TEMPDIR " + board.tempdir().string() + "\nTOSSERINBOUND " +
                       board.inbound().string() + "\nMAXIMUSCFG " + (board.root() / "max").string() +
                       "\nSCANAREA " + board.conference_path().string() +
                       (GetParam() == 2 ? " -$" : GetParam() == 3 ? " -J" : " -msg") + "\n";
  board.lay_out();
  for (const char* name : {"replyhdr.tpl", "replyftr.tpl"}) {
    fs::copy_file(board.root() / name, elsewhere / name);
  }
  // The files.bbs paths are relative to the board: link them in.
  fs::create_directory_symlink(board.root() / "files", elsewhere / "files");
  const RunResult run = board.run({.working_directory = elsewhere.path(),
                                   .set_env = {{"TMP", tmp.path().string()}}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(board.only_packet().messages.size(), 2u);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  EXPECT_TRUE(fs::is_empty(board.tempdir()));
}

TEST_P(Scan, MissingConferenceIsFatal) {
  board.extra_config = "SCANAREA msgbase/NOSUCH -$\n";
  const RunResult run = board.run();
  EXPECT_EQ(run.status, 255);
  // The second SCANAREA line is a warning of the configuration; the file
  // that is missing, and why, come before the fixed text.
  EXPECT_EQ(run.err, (board.root() / "kestra.cfg").string() +
                         ":9: SCANAREA again: this line replaces line 8\n"
                         "msgbase/NOSUCH.sqd: No such file or directory\n"
                         "Area msgbase/NOSUCH does not exist.\n\n");
  EXPECT_TRUE(board.packet_files().empty());
}

TEST_P(Scan, TosserAcceptsTheRunsPacket) {
  board.add_request("Joe User", "*.ZIP", "2:246/10");
  board.add_request("Ann Point", "*.EXE", "2:246/10.3");
  board.add_request("Zed Zone", "README.TXT", "1:123/456");
  ASSERT_EQ(board.run().status, 0);
  const pktread::Packet packet = board.only_packet();
  ASSERT_EQ(packet.messages.size(), 3u);

  TempDir tosser_dir;
  const TossResult tossed = toss_packet(board.packet_files().front(), tosser_dir.path());
  SCOPED_TRACE(tossed.log);
  EXPECT_TRUE(tossed.inbound_empty);
  EXPECT_TRUE(tossed.bad_empty);
  ASSERT_EQ(tossed.netmail.size(), 3u);
  struct Expected {
    const char* to;
    std::uint16_t zone, net, node, point;
  } const expected[] = {{"Joe User", 2, 246, 10, 0}, {"Ann Point", 2, 246, 10, 3},
                        {"Zed Zone", 1, 123, 456, 0}};
  // The packet holds the replies in the order the temporary directory
  // listed them, and the tosser stores them in packet order.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tossed.netmail[i].to, packet.messages[i].to_name);
    EXPECT_EQ(tossed.netmail[i].text, packet.messages[i].text);
  }
  for (const Expected& want : expected) {
    SCOPED_TRACE(want.to);
    const auto found = std::find_if(tossed.netmail.begin(), tossed.netmail.end(),
                                    [&](const StoredNetmail& mail) { return mail.to == want.to; });
    ASSERT_NE(found, tossed.netmail.end());
    const StoredNetmail& mail = *found;
    EXPECT_EQ(mail.from, "Sam Sysop");
    EXPECT_EQ(mail.dest_zone, want.zone);
    EXPECT_EQ(mail.dest_net, want.net);
    EXPECT_EQ(mail.dest_node, want.node);
    EXPECT_EQ(mail.dest_point, want.point);
    EXPECT_EQ(mail.orig_zone, 2);
    EXPECT_EQ(mail.orig_net, 246);
    EXPECT_EQ(mail.orig_node, 1);
  }
}

// Whether each of the first `count` messages of the conference is marked.
std::vector<bool> marks(const TestBoard& board, std::uint16_t type, std::uint32_t count) {
  std::vector<bool> marked;
  msgapi::InitRecord init{0, 2, 0};
  msgapi::open_api(init);
  auto area = msgapi::open_area(board.conference_path().string(), 0, type);
  EXPECT_TRUE(area);
  for (std::uint32_t number = 1; area && number <= count; ++number) {
    const auto read = read_back(*area, number);
    marked.push_back(read && (read->header.attribute & 0x0004) != 0);
  }
  if (area) msgapi::close_area(std::move(area));
  msgapi::close_api();
  return marked;
}

TEST_P(Scan, SettingsWrittenOffChangeNothing) {
  TestBoard plain(GetParam());
  plain.add_area(util_area());
  plain.add_area(docs_area());
  for (TestBoard* each : {&board, &plain}) {
    each->add_request("Joe User", "*.ZIP \"disk tools\"", "2:246/10");
    each->add_request("Ann Point", "pkz*.exe README.TXT", "2:246/10.3", 0, "Kestra");
  }
  board.extra_config = "KEYWORDSEARCH NO\nMAXHITS 0\nMAXMSGSIZE 0\n";
  const RunResult with = board.run();
  const RunResult without = plain.run();
  ASSERT_EQ(with.status, 0);
  // Only the moment of the run and the board's place may differ.
  const std::regex date("Date & Time: [^\n]*|Reading config from [^\n]*");
  EXPECT_EQ(std::regex_replace(with.out, date, ""), std::regex_replace(without.out, date, ""));
  const pktread::Packet a = board.only_packet();
  const pktread::Packet b = plain.only_packet();
  ASSERT_EQ(a.messages.size(), 2u);
  ASSERT_EQ(b.messages.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(without_serial(a.messages[i].text), without_serial(b.messages[i].text));
    EXPECT_EQ(a.messages[i].subject, b.messages[i].subject);
  }
}

TEST_P(Scan, RequestToAnswersOnlyMessagesToThatName) {
  board.extra_config = "REQUESTTO File Finder ; the robot\n";
  board.add_request("Joe User", "*.ZIP", "2:246/10", 0, "FILE finder");
  board.add_request("Ann Point", "Re: *.ZIP", "2:246/10.3", 0, "Joe User");
  board.add_request("Al All", "*.EXE", "2:246/12", 0, "All");
  board.add_request("Fay Finder", "README.TXT", "2:246/13", 0, "File Finder");
  board.lay_out();
  const Snapshot before = conference();
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("SearchStr = Re:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("SearchStr = *.EXE"), std::string::npos) << run.out;
  const pktread::Packet packet = board.only_packet();
  std::vector<std::string> answered;
  for (const auto& message : packet.messages) answered.push_back(message.to_name);
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::string>{"Fay Finder", "Joe User"}));
  EXPECT_EQ(marks(board, GetParam(), 4), (std::vector<bool>{true, false, false, true}));
}

TEST_P(Scan, KeywordSearchFindsNamesAndDescriptions) {
  board.extra_config = "KEYWORDSEARCH YES\n";
  board.add_request("Joe User", "\"disk unerase\" \"to be\"", "2:246/10");
  board.add_request("Ann Point", "\"faq\" *.EXE", "2:246/10.3");
  board.add_request("Kim Keyword", "\"packer for dos\"", "2:246/11");
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The console and the log show keywords as they always did.
  EXPECT_NE(run.out.find("SearchStr = \"disk unerase\"\nKeywordsearch: disk unerase\n\n"
                         "SearchStr = \"to be\"\nKeywordsearch: to be\n\n"),
            std::string::npos)
      << run.out;
  const pktread::Packet packet = board.only_packet();
  std::map<std::string, std::string> texts;
  for (const auto& message : packet.messages) texts[message.to_name] = message.text;
  ASSERT_EQ(texts.size(), 2u) << "no description mentions \"dos\"";
  // A word of the continuation line; "to be" has no word of 3 letters.
  EXPECT_NE(texts["Joe User"].find(size_piece("DISKTOOL.ZIP", 1234) + "Disk tools"),
            std::string::npos);
  EXPECT_EQ(texts["Joe User"].find("PKZ204G"), std::string::npos);
  // The keyword's hit comes first, then the pattern's, each in index order.
  const std::string& ann = texts["Ann Point"];
  EXPECT_LT(ann.find("FAQ.ZIP "), ann.find("PKZ204G.EXE "));
  EXPECT_NE(ann.find("PKZ204G.EXE "), std::string::npos);
}

TEST_P(Scan, MaxHitsCapsEachListing) {
  board.extra_config = "MAXHITS 1\n";
  board.add_request("Joe User", "*.ZIP", "2:246/10");
  board.add_request("Ann Point", "README.TXT", "2:246/10.3");
  ASSERT_EQ(board.run().status, 0);
  const pktread::Packet packet = board.only_packet();
  ASSERT_EQ(packet.messages.size(), 2u);
  for (const auto& message : packet.messages) {
    SCOPED_TRACE(message.to_name);
    const bool capped = message.to_name == "Joe User";
    EXPECT_EQ(message.text.find("FAQ.ZIP"), std::string::npos);
    EXPECT_EQ(message.text.find("1 more file was found. Please narrow your request.\r"
                                "Happy downloading!\r") != std::string::npos,
              capped);
    EXPECT_EQ(message.text.find("more file") != std::string::npos, capped);
  }
}

// An area whose files.bbs blocks are about 700 bytes each.
BoardArea big_area(int files) {
  BoardArea area{"Big", {}};
  for (int i = 0; i < files; ++i) {
    BoardFile file{"BIG" + std::to_string(100 + i) + ".ZIP", 1000 + i, "Big file", {}};
    for (int line = 0; line < 8; ++line) file.continuation.push_back(" | " + std::string(70, static_cast<char>('a' + i % 26)));
    area.files.push_back(file);
  }
  return area;
}

TEST_P(Scan, LargeReplyIsSentInPartsThatATosserTakes) {
  board.add_area(big_area(20));
  board.extra_config = "MAXMSGSIZE 5000\n";
  board.add_request("Joe User", "BIG*.ZIP", "2:246/10");
  board.add_request("Ann Point", "README.TXT", "2:246/10.3");
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string log = read_file(board.root() / "kestra.log");
  std::size_t netreplies = 0;
  for (std::size_t at = 0; (at = log.find("Creating netreply", at)) != std::string::npos; ++at) {
    ++netreplies;
  }
  EXPECT_EQ(netreplies, 2u) << "one log line per request";

  const pktread::Packet packet = board.only_packet();
  std::vector<pktread::PackedMessage> parts;
  for (const auto& message : packet.messages) {
    if (message.to_name == "Joe User") parts.push_back(message);
    else EXPECT_EQ(message.subject, "README.TXT");
  }
  ASSERT_EQ(parts.size(), 4u);  // 20 blocks of about 700 bytes, 5000 bytes a part
  // In the packet as written: the requests in order, the parts in order.
  ASSERT_EQ(packet.messages.size(), 5u);
  EXPECT_EQ(packet.messages.back().to_name, "Ann Point");
  std::string listing;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& text = parts[i].text;
    EXPECT_EQ(parts[i].subject, "BIG*.ZIP (" + std::to_string(i + 1) + "/4)");
    EXPECT_LE(text.size(), 5000u);
    EXPECT_EQ(text.find("Hello,\r") != std::string::npos, i == 0);
    EXPECT_EQ(text.find("Happy downloading!\r") != std::string::npos, i == 3);
    EXPECT_NE(text.find("\x01INTL 2:246/10 2:246/1\r"), std::string::npos);
    EXPECT_TRUE(text.ends_with("--- KESTRA/2 0.5/alpha\r * Origin: The Test Board (2:246/1.0)\r"));
    const std::size_t first = text.find(kSeparator);
    ASSERT_NE(first, std::string::npos);
    EXPECT_TRUE(text.substr(first + kSeparator.size()).starts_with(" AREA: BIG\r" + kSeparator))
        << "cut between blocks";
    listing += text.substr(first, text.find(i == 3 ? "Happy" : "--- KESTRA") - first);
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(listing.find(size_piece("BIG" + std::to_string(100 + i) + ".ZIP", 1000 + i)),
              std::string::npos) << i;
  }

  TempDir tosser_dir;
  const TossResult tossed = toss_packet(board.packet_files().front(), tosser_dir.path());
  SCOPED_TRACE(tossed.log);
  EXPECT_TRUE(tossed.inbound_empty);
  EXPECT_TRUE(tossed.bad_empty);
  ASSERT_EQ(tossed.netmail.size(), packet.messages.size());
  for (std::size_t i = 0; i < packet.messages.size(); ++i) {
    EXPECT_EQ(tossed.netmail[i].subject, packet.messages[i].subject);
    EXPECT_EQ(tossed.netmail[i].text, packet.messages[i].text);
    EXPECT_EQ(tossed.netmail[i].dest_node, packet.messages[i].dest_node);
  }
}

INSTANTIATE_TEST_SUITE_P(Conferences, Scan, ::testing::Values(2, 1, 3), [](const auto& info) {
  return info.param == 2 ? "Squish" : info.param == 3 ? "Jam" : "Msg";
});

}  // namespace
