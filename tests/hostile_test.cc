// Whole runs on boards that a hostile user, an upload or a stray file has
// been at: what they hold must neither break the replies nor stall or stop
// the run, and nothing outside the run's own files may be written or sent.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "common/maxwrite.h"
#include "main/run.h"
#include "msgapi/layout.h"
#include "platform/binary.h"
#include "platform/flavour.h"
#include "support/board.h"
#include "support/crashmail.h"
#include "support/fatal_stop.h"
#include "support/faultdisk.h"
#include "support/msgbases.h"
#include "support/scoped_cwd.h"

namespace {

using namespace testing_support;
using namespace std::string_literals;
namespace sq = msgapi::layout::squish;
namespace jm = msgapi::layout::jam;

BoardArea util_area() {
  return {"Util",
          {{"DISKTOOL.ZIP", 1234, "Disk tools", {}}, {"PKZ204G.EXE", 2000, "PKZip 2.04g", {}}}};
}

RunResult run_laid_out(const TestBoard& board) {
  return run_program(board.root() / program_under_test().filename(),
                     {.working_directory = board.root()});
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The names of the control lines of a message text: its lines that begin
// with 0x01, up to the first blank or colon.
std::vector<std::string> control_lines_of(const std::string& text) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    if (text[start] == '\x01') {
      const std::string line = text.substr(start + 1, end - start - 1);
      names.push_back(line.substr(0, line.find_first_of(" :")));
    }
    start = end + 1;
  }
  return names;
}

// A NUL in a description or a template made the tosser read the rest of the
// reply as a packed message of its own (a forged netmail), or set the whole
// packet aside; a 0x01 after a line end made a control line.
TEST(Hostile, NulAndSohFromFilesLeaveEveryReplyWhole) {
  const std::string forged =
      "\0\x02\0\x01\0\x9a\x02\xf6\0\xf6\0\x01\x01\0\0"s + "31 Dec 95  23:59:59\0"s +
      "Victim\0Sam Sysop\0Free money\0\x01INTL 2:246/666 2:246/1\rSend me your password\r\0"s;
  TestBoard board;
  board.add_area({"Util",
                  {{"DISKTOOL.ZIP", 1234, "Disk tools" + forged, {}},
                   {"PKZ204G.EXE", 2000, "PKZip\r\x01INTL 1:1/1 2:246/1\r\x01" "FLAGS DIR", {}}}});
  board.add_request("Joe User", "*.ZIP", "2:246/10");
  board.add_request("Ann Point", "*.EXE", "2:246/10.3");
  board.add_request("Zed Zone", "*", "1:123/456");
  board.lay_out();
  write_file(board.root() / "replyhdr.tpl", "Hello,\0\r\n\x01" "FLAGS CRASH\r\n"s);
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  const pktread::Packet packet = board.only_packet();  // fails on bytes after the end
  ASSERT_EQ(packet.messages.size(), 3u);
  const std::vector<std::string> our_kludges = {"CHRS", "INTL", "MSGID", "PID"};
  for (const pktread::PackedMessage& reply : packet.messages) {
    SCOPED_TRACE(reply.to_name);
    EXPECT_EQ(reply.from_name, "Sam Sysop");
    std::vector<std::string> control_lines = control_lines_of(reply.text);
    std::erase(control_lines, "TOPT");
    std::sort(control_lines.begin(), control_lines.end());
    EXPECT_EQ(control_lines, our_kludges) << reply.text;
    EXPECT_NE(reply.text.find("Hello,\r@FLAGS CRASH\r"), std::string::npos);
  }
  const auto joe = std::find_if(packet.messages.begin(), packet.messages.end(),
                                [](const auto& reply) { return reply.to_name == "Joe User"; });
  ASSERT_NE(joe, packet.messages.end());
  // The last MSGID serial of the run is kept beside the configuration.
  const std::string kept = read_file(board.root() / "kestra.msgid");
  char last[16];
  std::snprintf(last, sizeof last, "%08lx", std::stoul(kept));
  std::size_t with_last = 0;
  for (const auto& reply : packet.messages) with_last += count_of(reply.text, " " + std::string(last) + "\r");
  EXPECT_EQ(with_last, 1u) << kept;
  EXPECT_NE(joe->text.find("Disk tools\x02\x01\x9a\x02\xf6\xf6\x01\x01" "31 Dec 95"),
            std::string::npos);

  // A real tosser takes the packet and stores every reply whole, and no
  // netmail that a description made up.
  TempDir tosser_dir;
  const TossResult tossed = toss_packet(board.packet_files().front(), tosser_dir.path());
  SCOPED_TRACE(tossed.log);
  EXPECT_TRUE(tossed.inbound_empty) << "packet set aside";
  EXPECT_TRUE(tossed.bad_empty);
  ASSERT_EQ(tossed.netmail.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tossed.netmail[i].to, packet.messages[i].to_name);
    EXPECT_EQ(tossed.netmail[i].text, packet.messages[i].text);
    EXPECT_TRUE(tossed.netmail[i].text.ends_with(" * Origin: The Test Board (2:246/1.0)\r"));
  }
}

// The kit's damage reports stop the run only for a base damaged as a whole.
class HostileConference : public ::testing::TestWithParam<std::uint16_t> {
 protected:
  HostileConference() : board(GetParam()) { board.add_area(util_area()); }
  bool squish() const { return GetParam() == 2; }
  bool jam() const { return GetParam() == 3; }
  TestBoard board;
};

// One damaged message in the middle held up every request after it, for
// every run, until someone repaired the base.
TEST_P(HostileConference, DamagedMessageIsLeftAndTheScanGoesOn) {
  board.add_request("Ann First", "*.ZIP", "2:246/10");
  board.add_request("Dan Damaged", "*.ZIP", "2:246/20");
  board.add_request("Zoe Last", "*.EXE", "2:246/30");
  board.lay_out();
  const fs::path conference = board.conference_path();
  if (squish()) {
    // Message 2's frame no longer carries the frame id.
    binary::Bytes data = read_bytes(conference.string() + ".sqd");
    const binary::Bytes index = read_bytes(conference.string() + ".sqi");
    binary::put_u32(data, binary::u32(index, sq::kIndexRecordSize + sq::kIndexFrame), 0);
    write_file(conference.string() + ".sqd", data);
  } else if (jam()) {
    // Message 2's index record leads to no message header.
    binary::Bytes headers = read_bytes(conference.string() + ".jhr");
    const binary::Bytes index = read_bytes(conference.string() + ".jdx");
    binary::put_u32(headers,
                    binary::u32(index, jm::kIndexRecordSize + jm::kIndexHeaderOffset), 0);
    write_file(conference.string() + ".jhr", headers);
  } else {
    fs::resize_file(conference / "2.msg", 100);
  }
  const Snapshot damaged = snapshot(board.root() / "msgbase");

  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> answered;
  for (const auto& reply : board.only_packet().messages) answered.push_back(reply.to_name);
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::string>{"Ann First", "Zoe Last"}));
  const std::string log = read_file(board.root() / "kestra.log");
  EXPECT_NE(log.find("Message 2 of " + conference.lexically_relative(board.root()).string() +
                     " cannot be read: " +
                     (squish() ? "no message frame at offset"s
                      : jam()  ? "its index entry points to no message header"s
                               : "2.msg is shorter than a message header"s)),
            std::string::npos)
      << log;

  // Only the two readable requests were marked; the damaged one is as it was.
  const Snapshot after = snapshot(board.root() / "msgbase");
  if (!squish() && !jam()) {
    EXPECT_EQ(after.at("requests/2.msg"), damaged.at("requests/2.msg"));
    EXPECT_NE(after.at("requests/3.msg"), damaged.at("requests/3.msg"));
  }
  auto area = msgapi::open_area(conference.string(), 0, GetParam());
  ASSERT_TRUE(area);
  EXPECT_TRUE(read_back(*area, 3)->header.attribute & msgapi::layout::kAttrReceived);
  EXPECT_FALSE(read_back(*area, 2));
}

// A from-name with a line feed wrote a second log line of its own, one that
// looked like the program's; a subject with an escape sequence drove the
// sysop's terminal. Log and console show control characters as "^J"; the
// reply keeps the name's bytes.
TEST_P(HostileConference, ControlCharactersInRequestsStayInOneLogLine) {
  const std::string forger = "Eve\n01.01.2000 00:00:00 KESTRA x";
  board.add_request(forger, "*.ZIP", "2:246/10");
  board.add_request("Mal", "\x1b[2J\r*.EXE\x7f \"a\x01" "b\"", "2:246/20");
  board.lay_out();
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string log = read_file(board.root() / "kestra.log");
  for (const std::string& text : {log, run.out}) {
    EXPECT_NE(text.find("Creating netreply to Eve^J01.01.2000 00:00:00 KESTRA x, 2:246/10.0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\n01.01.2000 00:00:00 KESTRA x"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\x1b\r\x7f\x01"), std::string::npos) << text;
  }
  EXPECT_NE(log.find("Wildcardsearch: ^[[2J^M*.EXE^?\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Keywordsearch: a^Ab\n"), std::string::npos) << log;
  EXPECT_NE(run.out.find("SearchStr = ^[[2J^M*.EXE^?\n"), std::string::npos) << run.out;
  const pktread::Packet packet = board.only_packet();
  ASSERT_FALSE(packet.messages.empty());
  EXPECT_EQ(packet.messages.front().to_name, forger);
}

// Index entries can name areas that farea.dat lacks (a stale index); their
// hits were counted against MAXHITS and could crowd the real ones out of a
// reply, or give a reply that listed nothing.
TEST(Hostile, HitsInAreasThatDoNotExistAreLeftOut) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Ann Mixed", "*.ZIP", "2:246/10");
  board.add_request("Bob Ghost", "GHOST*.*", "2:246/20");
  board.extra_config = "MAXHITS 1\n";
  board.lay_out();
  write_file(board.root() / "max/maxfiles.idx",
             maxwrite::maxfiles_idx_bytes({{"GHOST.ZIP", 7, 0},
                                           {"DISKTOOL.ZIP", 0, 0},
                                           {"PKZ204G.EXE", 0, 1},
                                           {"GHOST2.ZIP", 65535, 0}}));
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const pktread::Packet packet = board.only_packet();
  ASSERT_EQ(packet.messages.size(), 1u);
  const std::string& reply = packet.messages.front().text;
  EXPECT_EQ(packet.messages.front().to_name, "Ann Mixed");
  EXPECT_NE(reply.find("DISKTOOL.ZIP"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("GHOST"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("more file"), std::string::npos) << reply;
  const std::string log = read_file(board.root() / "kestra.log");
  EXPECT_EQ(count_of(log, "KESTRA 2 hits in areas that do not exist left out\n"), 2u) << log;
  // The request without a listable hit is marked all the same.
  auto area = msgapi::open_area(board.conference_path().string(), 0, 2);
  ASSERT_TRUE(area);
  EXPECT_TRUE(read_back(*area, 2)->header.attribute & msgapi::layout::kAttrReceived);
}

// A stranger's request that matched the whole file base made a netmail of
// gigabytes. Without MAXHITS a reply lists 10,000 hits and counts the rest;
// MAXHITS 0 lists them all.
TEST(Hostile, WithoutMaxHitsAReplyListsTenThousandHits) {
  std::vector<maxwrite::IndexEntry> entries{{"DISKTOOL.ZIP", 0, 0}};
  // The padding has no description: it counts as hits and lists nothing.
  for (int i = 0; i < 10000; ++i) entries.push_back({"PAD" + std::to_string(i) + ".ZIP", 0, 0});
  entries.push_back({"PKZ204G.EXE", 0, 1});
  for (const char* cap : {"", "MAXHITS 0\n"}) {
    SCOPED_TRACE(cap);
    TestBoard board;
    board.add_area(util_area());
    board.add_request("Ann All", "* *.*", "2:246/10");
    board.extra_config = cap;
    board.lay_out();
    write_file(board.root() / "max/maxfiles.idx", maxwrite::maxfiles_idx_bytes(entries));
    const RunResult run = run_laid_out(board);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string reply = board.only_packet().messages.at(0).text;
    const bool capped = std::string(cap).empty();
    // Each pattern finds all 10,002 entries: the second pattern's are all past the cap.
    EXPECT_EQ(count_of(reply, "DISKTOOL.ZIP"), capped ? 1u : 2u);
    EXPECT_EQ(count_of(reply, "PKZ204G.EXE"), capped ? 0u : 2u);
    EXPECT_EQ(count_of(reply, "10004 more files were found. Please narrow your request.\r"),
              capped ? 1u : 0u)
        << reply.substr(reply.size() - 200);
  }
}

// One area's missing or unreadable files.bbs stopped every run at the first
// request with a hit there, unmarked, so the robot answered no one; a FIFO
// in its place blocked the run for ever, holding the lock. Now each is a
// warning, once per run, and that area's hits go without descriptions; the
// same for a download directory that cannot be listed. --check names them.
TEST(Hostile, BadAreaListsAreWarnedAndTheRunGoesOn) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& area);  // the second area's download directory
    std::string warning;                  // after the path
    std::string finding;
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path& area) { fs::remove(area / "files.bbs"); },
       "files/1/files.bbs: No such file or directory",
       "files/1/files.bbs: files.bbs of area Games: No such file or directory"},
      {"fifo",
       [](const fs::path& area) {
         fs::remove(area / "files.bbs");
         ASSERT_EQ(::mkfifo((area / "files.bbs").c_str(), 0644), 0);
       },
       "files/1/files.bbs: not a plain file",
       "files/1/files.bbs: files.bbs of area Games: not a plain file"},
      {"directory",
       [](const fs::path& area) {
         fs::remove(area / "files.bbs");
         fs::create_directory(area / "files.bbs");
       },
       "files/1/files.bbs: Is a directory",
       "files/1/files.bbs: files.bbs of area Games: Is a directory"},
      {"download directory missing",
       [](const fs::path& area) {
         // The area keeps its list where it was and names a download
         // directory that is not there.
         write_file(area.parent_path().parent_path() / "max/farea.dat",
                    maxwrite::farea_bytes({{"Util", "files/0/"},
                                           {"Games", "gone/", "files/1/files.bbs"}}));
       },
       "gone/: No such file or directory",
       "gone/: download directory of area Games: No such file or directory"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TestBoard board;
    board.add_area(util_area());
    board.add_area({"Games", {{"ARCADE.ZIP", 500, "Arcade games", {}}}});
    board.add_request("Ann First", "*.ZIP", "2:246/10");
    board.add_request("Bob Second", "ARC*", "2:246/20");
    board.lay_out();
    test.spoil(board.root() / "files/1");
    const RunResult run = run_laid_out(board);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const pktread::Packet packet = board.only_packet();
    ASSERT_EQ(packet.messages.size(), 2u);
    EXPECT_NE(packet.messages[0].text.find("DISKTOOL.ZIP"), std::string::npos);
    const std::string log = read_file(board.root() / "kestra.log");
    EXPECT_EQ(count_of(log, "KESTRA " + test.warning), 1u) << log;
    EXPECT_EQ(count_of(run.err, test.warning), 1u) << run.err;
    auto area = msgapi::open_area(board.conference_path().string(), 0, 2);
    ASSERT_TRUE(area);
    for (std::uint32_t n = 1; n <= 2; ++n) {
      EXPECT_TRUE(read_back(*area, n)->header.attribute & msgapi::layout::kAttrReceived) << n;
    }
    const RunResult check = run_program(board.root() / program_under_test().filename(),
                                        {.working_directory = board.root(), .args = {"--check"}});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(test.finding + "\n"), std::string::npos) << check.out;
  }
}

// A base damaged as a whole still stops the run before anything is written.
TEST_P(HostileConference, DamagedBaseStopsTheRunUntouched) {
  if (!squish() && !jam()) GTEST_SKIP() << "a *.MSG directory has no header of its own";
  board.add_request("Ann First", "*.ZIP", "2:246/10");
  board.lay_out();
  fs::resize_file(board.conference_path().string() + (jam() ? ".jhr" : ".sqi"), 5);
  const Snapshot before = snapshot(board.root() / "msgbase");
  const RunResult run = run_laid_out(board);
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("Message base msgbase/REQUESTS is damaged: "), std::string::npos)
      << run.err;
  board.remove_run_state();
  EXPECT_EQ(difference_from(board.root() / "msgbase", before), "");
  EXPECT_TRUE(board.packet_files().empty());
}

// A MSGID from which no address can be read gave a reply to 0:0/0, which
// reaches nobody; one whose address part is no whole address gave a reply
// to whatever its digits made (5f000001 went to 5:1/0). Such a request is
// marked (the received bit only: its stored origin stays) and named in the
// log; only a whole address is answered.
TEST_P(HostileConference, MsgidWithoutAWholeAddressIsMarkedNotAnswered) {
  struct Case {
    const char* name;
    const char* msgid;
    const char* logged;  // none: the MSGID has no address at all
  } const cases[] = {
      {"Ann Letters", "abcdef12", nullptr},
      {"Bob Colon", ":/", nullptr},
      {"Cy Point", "0:0/0.7", nullptr},
      {"Dee Node", "0:0/5", "0:0/5"},
      {"Eve Serial", "5f000001", "5f000001"},
      {"Fay Digits", "12345678", "12345678"},
      {"Gus Gate", "1234@gate.example x", "1234@gate.example"},
      {"Hal Half", "2:5020 5f000006", "2:5020"},
  };
  for (const Case& c : cases) board.add_request(c.name, "*.ZIP", c.msgid);
  board.add_request("Ivy Whole", "*.ZIP", "2:5020/6@fidonet");
  board.lay_out();
  const std::string conference = board.conference_path().string();
  const std::uint32_t count = std::size(cases);
  std::vector<msgapi::Header> before;
  {
    auto area = msgapi::open_area(conference, 0, GetParam());
    ASSERT_TRUE(area);
    for (std::uint32_t n = 1; n <= count; ++n) before.push_back(read_back(*area, n)->header);
  }
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const pktread::Packet packet = board.only_packet();
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages.front().to_name, "Ivy Whole");
  EXPECT_EQ(packet.messages.front().dest_net, 5020);
  EXPECT_EQ(packet.messages.front().dest_node, 6);

  const std::string log = read_file(board.root() / "kestra.log");
  const std::string name = board.conference_path().lexically_relative(board.root()).string();
  auto area = msgapi::open_area(conference, 0, GetParam());
  ASSERT_TRUE(area);
  for (std::uint32_t n = 1; n <= count; ++n) {
    const Case& c = cases[n - 1];
    SCOPED_TRACE(c.name);
    const std::string why = c.logged ? ": MSGID address "s + c.logged + " is not a whole address"
                                     : ": MSGID without an address"s;
    EXPECT_NE(log.find("KESTRA Message " + std::to_string(n) + " of " + name + why +
                       ", not answered\n"),
              std::string::npos)
        << log;
    const msgapi::Header after = read_back(*area, n)->header;
    EXPECT_EQ(after.attribute, before[n - 1].attribute | msgapi::layout::kAttrReceived);
    EXPECT_EQ(after.origin, before[n - 1].origin);
  }
  EXPECT_EQ(log.find("Creating netreply to Eve"), std::string::npos) << log;
  EXPECT_EQ(log.find("0:0/0"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, HostileConference, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Squish" : "Msg"; });
INSTANTIATE_TEST_SUITE_P(JamConference, HostileConference, ::testing::Values(3),
                         [](const auto&) { return "Jam"; });

// A serial state of 4294967295 gave the next reply the serial 00000000. An
// older version's state more than a year ahead of the clock is taken as
// damaged and the serials go on from a year ahead; one less far ahead is
// still gone on from: a backlog of 100,000
// replies leaves it more than a day ahead, and the clock would give serials
// that run gave.
TEST(Hostile, SerialStateFarAheadOfTheClockIsNotGoneOnFrom) {
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  struct Case {
    std::uint32_t state;
    bool damaged;
  };
  for (const Case& state : {Case{4294967295u, true}, Case{now + 400 * 86400u, true},
                            Case{now + 2 * 86400, false}, Case{now + 3600, false}}) {
    SCOPED_TRACE(state.state);
    TestBoard board;
    board.add_area(util_area());
    board.add_request("Ann First", "*.ZIP", "2:246/10");
    board.lay_out();
    write_file(board.root() / "kestra.msgid", std::to_string(state.state) + "\n");
    const RunResult run = run_laid_out(board);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string text = board.only_packet().messages.at(0).text;
    const std::size_t msgid = text.find("\x01MSGID: ");
    ASSERT_NE(msgid, std::string::npos) << text;
    const std::size_t end = text.find('\r', msgid);
    const std::uint32_t serial =
        static_cast<std::uint32_t>(std::stoul(text.substr(end - 8, 8), nullptr, 16));
    EXPECT_EQ(std::stoul(read_file(board.root() / "kestra.msgid")), serial);
    const std::string log = read_file(board.root() / "kestra.log");
    const bool logged = log.find("kestra.msgid holds " + std::to_string(state.state) +
                                 ", more than a year ahead of the clock") != std::string::npos;
    EXPECT_EQ(logged, state.damaged) << log;
    // A state ahead of the clock that is taken is logged with both values.
    const bool taken_logged =
        log.find("kestra.msgid holds " + std::to_string(state.state) + ", ahead of the clock's ") !=
        std::string::npos;
    EXPECT_EQ(taken_logged, !state.damaged) << log;
    if (state.damaged) {
      // Past any serial a trusted state could have reserved, never back to
      // the clock.
      EXPECT_GT(serial, now + 365 * 86400u);
      EXPECT_LT(serial, now + 367 * 86400u);
    } else {
      EXPECT_EQ(serial, state.state + 1);
    }
  }
}

// A stray 4294967295.msg made the scan try every number up to it.
TEST(Hostile, StrayHighNumberedMessageFileCostsNothing) {
  TestBoard board(1);
  board.add_area(util_area());
  board.add_request("Ann First", "*.ZIP", "2:246/10");
  board.add_request("Zoe Last", "*.EXE", "2:246/30");
  board.lay_out();
  write_file(board.conference_path() / "4294967295.msg", std::string(190, '\0'));
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = run_laid_out(board);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(board.only_packet().messages.size(), 2u);
}

// An upload directory can hold names that are no plain readable file. A
// FIFO under a listed name stalled the run on opening it for its size; it
// and a file the run may not read are listed as files that cannot be opened.
TEST(Hostile, DownloadsThatCannotBeOpenedAreListedAsMissing) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Ann First", "*", "2:246/10");
  board.lay_out();
  const fs::path downloads = board.root() / "files/0";
  fs::remove(downloads / "PKZ204G.EXE");
  ASSERT_EQ(::mkfifo((downloads / "PKZ204G.EXE").c_str(), 0644), 0);
  const bool unreadable_possible = ::geteuid() != 0;  // root reads every file
  if (unreadable_possible) fs::permissions(downloads / "DISKTOOL.ZIP", fs::perms::none);
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string reply = board.only_packet().messages.at(0).text;
  const auto missing = [](const std::string& name) {
    char piece[64];
    if (testing_sixteen_bit()) {
      std::snprintf(piece, sizeof piece, "%-12s offline            ", name.c_str());
    } else {
      std::snprintf(piece, sizeof piece, "%-12s %10ld        ", name.c_str(), -1L);
    }
    return std::string(piece);
  };
  EXPECT_NE(reply.find(missing("PKZ204G.EXE")), std::string::npos) << reply;
  if (unreadable_possible) {
    EXPECT_NE(reply.find(missing("DISKTOOL.ZIP")), std::string::npos) << reply;
  }
}

// With TMP naming a directory that everybody may write, a link planted under
// a listing name made the run write through it.
TEST(Hostile, PlantedLinksInASharedTemporaryDirectoryAreNeverFollowed) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Ann First", "*.ZIP", "2:246/10");
  board.add_request("Zoe Last", "*.EXE", "2:246/30");
  board.lay_out();
  TempDir shared;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  write_file(board.root() / "victim", "keep");
  for (int number = 0; number <= 20; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "MSGT%04d.tmp", number);
    fs::create_symlink(board.root() / "victim", shared / name);
  }
  const RunResult run = run_program(board.root() / program_under_test().filename(),
                                    {.working_directory = board.root(),
                                     .set_env = {{"TMP", shared.path().string()}}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(read_file(board.root() / "victim"), "keep");
  EXPECT_EQ(board.only_packet().messages.size(), 2u);
  EXPECT_EQ(names_in(shared.path()).size(), 21u) << "a listing left behind";
  struct stat info;
  ASSERT_EQ(stat(board.packet_files().front().c_str(), &info), 0);
  // The packet is the tosser's: 0666 as the umask limits it, never more.
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~umask_now);
}

// A link under a reply name carried the file it points to into the packet.
TEST(Hostile, ReplyNamedLinkIsNotPacked) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Ann First", "*.ZIP", "2:246/10");
  board.lay_out();
  // What the link points to is a packed message, as a reply is.
  const std::string secret = "\x02\0"s + std::string(32, '\0') + "Mallory\0Sam Sysop\0secret\0"s +
                             "the sysop's password\r\0"s;
  write_file(board.root() / "secret", secret);
  const fs::path link = board.tempdir() / "REPL9999.tmp";
  fs::create_symlink(board.root() / "secret", link);
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const pktread::Packet packet = board.only_packet();
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].to_name, "Ann First");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(read_file(board.root() / "kestra.log")
                .find(link.lexically_relative(board.root()).string() + " is a symbolic link"),
            std::string::npos);
}

// A subject of 36 '*' listed the whole file base 36 times (888 MB on a large
// board). A repeated string is searched once; distinct strings that find the
// same file still list it once each.
TEST(Hostile, RepeatedSearchStringIsSearchedOnce) {
  TestBoard board;
  board.add_area(util_area());
  std::string stars = "*";
  for (int i = 1; i < 36; ++i) stars += " *";
  ASSERT_EQ(stars.size(), 71u);
  board.add_request("Ann First", stars, "2:246/10");
  board.add_request("Zoe Last", "*.zip *.ZIP DISK*.ZIP", "2:246/30");
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(count_of(run.out, "SearchStr = *\n"), 36u) << "every string is still shown";
  const pktread::Packet packet = board.only_packet();
  ASSERT_EQ(packet.messages.size(), 2u);
  for (const auto& reply : packet.messages) {
    SCOPED_TRACE(reply.to_name);
    const bool stars_request = reply.to_name == "Ann First";
    EXPECT_EQ(count_of(reply.text, "DISKTOOL.ZIP"), stars_request ? 1u : 2u);
    EXPECT_EQ(count_of(reply.text, "PKZ204G.EXE"), stars_request ? 1u : 0u);
  }
}

// --- links and directories shared with other users ---

// Three requests that all find something, laid out.
void lay_out_three_requests(TestBoard& board) {
  board.add_area(util_area());
  board.add_request("Ann First", "*.ZIP", "2:246/10");
  board.add_request("Bob Second", "*.EXE", "2:246/20");
  board.add_request("Cid Third", "DISK*", "2:246/30");
  board.lay_out();
}

// Runs the program in this process, on the board and with `disk`, as it is
// started from the board's root.
int run_in_process(const TestBoard& board, platform::Disk& disk) {
  const ScopedCurrentDirectory inside(board.root());
  const ScopedDisk installed(disk);
  return RunKestra((board.root() / "kestra").string());
}

// A link as the lock file made a run as root create the file it leads to,
// wherever that was. Leading anywhere or nowhere, it is refused.
TEST(Hostile, LockFileThatIsALinkIsRefused) {
  for (const bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    TestBoard board;
    board.add_area(util_area());
    board.add_request("Ann First", "*.ZIP", "2:246/10");
    board.lay_out();
    const fs::path target = board.root() / "target";
    if (!dangling) write_file(target, "keep");
    fs::create_symlink(target, board.root() / board.lock_name());
    const Snapshot before = snapshot(board.root());
    const RunResult run = run_laid_out(board);
    EXPECT_EQ(run.status, 78);
    EXPECT_EQ(run.err, board.lock_name() +
                           ": the lock file is a symbolic link, which a run never follows; "
                           "nothing done, remove the link\n");
    EXPECT_EQ(difference_from(board.root(), before), "");
    EXPECT_EQ(fs::exists(target), !dangling);
  }
}

// The lock file removed while a run held it let a second run lock a new file
// and answer every request again. The first run takes the lock again before
// its next request, and a run started after that finds it held.
TEST(Hostile, LockRemovedWhileHeldIsTakenAgain) {
  TestBoard board(1);
  lay_out_three_requests(board);
  const fs::path lock = board.root() / board.lock_name();
  FaultDisk disk;
  bool removed = false;
  std::optional<RunResult> second;
  disk.before_open = [&](const std::string& path) {
    if (!removed && path.ends_with("/2.msg")) {
      removed = true;
      fs::remove(lock);
    } else if (removed && !second && path.ends_with("/3.msg")) {
      second = run_laid_out(board);
    }
  };
  ASSERT_EQ(run_in_process(board, disk), 0);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->status, 75) << second->out << second->err;
  EXPECT_EQ(board.only_packet().messages.size(), 3u);
}

// In a *.MSG directory that others can write, a message file that was a
// link to a file of root's made a run patch two bytes of that file.
TEST(Hostile, MessageFileThatIsALinkIsLeftAlone) {
  TestBoard board(1);
  lay_out_three_requests(board);
  // What the link leads to reads as a request like any other.
  const fs::path victim = board.root() / "victim";
  fs::copy_file(board.conference_path() / "2.msg", victim);
  fs::create_symlink(victim, board.conference_path() / "50.msg");
  const std::vector<std::uint8_t> before = read_bytes(victim);
  const RunResult run = run_laid_out(board);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(read_bytes(victim), before);
  EXPECT_EQ(board.only_packet().messages.size(), 3u);
  EXPECT_NE(read_file(board.root() / "kestra.log")
                .find("Message 50 of msgbase/requests cannot be read: 50.msg is a symbolic link. "
                      "Left as it is"),
            std::string::npos);
}

// A Squish base whose data or index file is a link is no base of ours to
// mark: the run stops before it writes anything there.
TEST(Hostile, SquishBaseFileThatIsALinkStopsTheRun) {
  for (const std::string extension : {".sqd", ".sqi"}) {
    SCOPED_TRACE(extension);
    TestBoard board(2);
    lay_out_three_requests(board);
    const fs::path file = board.conference_path().string() + extension;
    const fs::path elsewhere = board.root() / ("elsewhere" + extension);
    fs::rename(file, elsewhere);
    fs::create_symlink(elsewhere, file);
    const std::vector<std::uint8_t> before = read_bytes(elsewhere);
    const RunResult run = run_laid_out(board);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find(file.lexically_relative(board.root()).string() + " is a symbolic link"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_bytes(elsewhere), before);
    EXPECT_TRUE(board.packet_files().empty());
  }
}

// A log file that is a link, leading anywhere or nowhere, is not written
// through: the run stops at its start.
TEST(Hostile, LogThatIsALinkIsNotWrittenThrough) {
  for (const bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    TestBoard board(2);
    lay_out_three_requests(board);
    const fs::path target = board.root() / "target";
    if (!dangling) write_file(target, "keep");
    fs::create_symlink(target, board.root() / "kestra.log");
    const RunResult run = run_laid_out(board);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("Could not open Logfile."), std::string::npos) << run.err;
    EXPECT_EQ(fs::exists(target), !dangling);
    if (!dangling) {
      EXPECT_EQ(read_file(target), "keep");
    }
    EXPECT_TRUE(board.packet_files().empty());
  }
}

// Anyone could replace the replies in a temporary directory that every user
// may write without the sticky bit: the run refuses it, and --check says so.
// With the sticky bit, others cannot touch the run's files, and it goes on.
TEST(Hostile, TemporaryDirectoryOpenToEveryUserIsRefused) {
  for (const fs::perms mode : {fs::perms::all, fs::perms::all | fs::perms::sticky_bit}) {
    const bool sticky = (mode & fs::perms::sticky_bit) != fs::perms::none;
    SCOPED_TRACE(sticky ? "sticky" : "not sticky");
    TestBoard board(2);
    lay_out_three_requests(board);
    fs::permissions(board.tempdir(), mode);
    const Snapshot before = snapshot(board.root());
    const RunResult run = run_laid_out(board);
    if (sticky) {
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_EQ(board.only_packet().messages.size(), 3u);
      continue;
    }
    const std::string finding = (board.root() / "kestra.cfg").string() +
                                ":6: TEMPDIR \"temp\": is writable by every user and has no "
                                "sticky bit: anyone could replace the files a run leaves there\n";
    EXPECT_EQ(run.status, 78);
    EXPECT_EQ(run.err.find(finding), 0u) << run.err;
    EXPECT_EQ(first_difference(snapshot(board.root()), before), "");
    const RunResult check = run_program(board.root() / program_under_test().filename(),
                                        {.working_directory = board.root(), .args = {"--check"}});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(finding), std::string::npos) << check.out;
  }
}

// With TMP and the temporary directory shared with other users (sticky, as
// /tmp is), a root run removed their files under the names it wanted, and a
// second board sharing them made the first run stop. Names that others hold
// are passed over: their files stay as they are and the run goes on. The
// files appear once the run has started, as another user's would.
TEST(Hostile, NamesOthersHoldInSharedDirectoriesArePassedOver) {
  TestBoard board(2);
  lay_out_three_requests(board);
  TempDir shared;
  const fs::perms shared_mode = fs::perms::all | fs::perms::sticky_bit;
  fs::permissions(shared.path(), shared_mode);
  fs::permissions(board.tempdir(), shared_mode);
  // kestra counts its names up from 1 for listings and replies alike
  // (MSGT0004, then REPL0005, ...); kestra16 takes the smallest free number.
  // Either meets names of others on its way.
  std::vector<fs::path> theirs;
  for (int number = 0; number <= 8; ++number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    if (number <= 3) theirs.push_back(shared / ("MSGT" + std::string(digits) + ".tmp"));
    theirs.push_back(board.tempdir() / ("~REPL" + std::string(digits) + flavour::kTempExtension));
  }
  FaultDisk disk;
  disk.before_open = [&](const std::string& path) {
    if (path.find("msgbase") == std::string::npos || fs::exists(theirs.front())) return;
    for (const fs::path& file : theirs) {
      write_file(file, "another user's");
      // Another user's indeed, where the test may give files away.
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
      }
    }
  };
  const char* tmp_before = std::getenv("TMP");
  const std::optional<std::string> saved_tmp =
      tmp_before ? std::optional<std::string>(tmp_before) : std::nullopt;
  setenv("TMP", shared.path().c_str(), 1);
  const int status = run_in_process(board, disk);
  if (saved_tmp) {
    setenv("TMP", saved_tmp->c_str(), 1);
  } else {
    unsetenv("TMP");
  }
  ASSERT_EQ(status, 0);
  EXPECT_EQ(board.only_packet().messages.size(), 3u);
  for (const fs::path& file : theirs) EXPECT_EQ(read_file(file), "another user's") << file;
  EXPECT_EQ(names_in(shared.path()).size(), 4u) << "a listing left behind";
}

// A file base cut short answered 2 hits of 6 and marked the requests
// handled; --check saw nothing. Now the run stops before any request is
// marked, naming the file, and --check says the same.
TEST(Hostile, DamagedFileBaseStopsTheRunBeforeAnyMark) {
  for (const char* file : {"max/farea.dat", "max/maxfiles.idx"}) {
    SCOPED_TRACE(file);
    TestBoard board;
    lay_out_three_requests(board);
    const fs::path cut = board.root() / file;
    fs::resize_file(cut, fs::file_size(cut) - 5);
    const Snapshot before = snapshot(board.root() / "msgbase");
    const RunResult run = run_laid_out(board);
    EXPECT_EQ(run.status, 255);
    const std::string said = std::string(file) + " is damaged: ";
    EXPECT_EQ(run.err.find(said), 0u) << run.err;
    EXPECT_NE(read_file(board.root() / "kestra.log").find(" KESTRA " + said), std::string::npos);
    board.remove_run_state();
    EXPECT_EQ(difference_from(board.root() / "msgbase", before), "");
    EXPECT_TRUE(board.packet_files().empty());
    const RunResult check = run_program(board.root() / program_under_test().filename(),
                                        {.working_directory = board.root(), .args = {"--check"}});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out.find(said), 0u) << check.out;
  }
}

// A conference that is not there said only "Area ... does not exist.": now
// the file that is missing and the system's reason come first, on standard
// error and in the log.
TEST(Hostile, MissingConferenceNamesTheFile) {
  struct Case {
    std::uint16_t type;
    const char* removed;  // relative to the board's msgbase
    const char* named;
  } const cases[] = {
      {2, "REQUESTS.sqd", "msgbase/REQUESTS.sqd"},
      {2, "REQUESTS.sqi", "msgbase/REQUESTS.sqi"},
      {1, "requests", "msgbase/requests"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    TestBoard board(c.type);
    lay_out_three_requests(board);
    if (std::string(c.removed) == "REQUESTS.sqd") fs::remove(board.root() / "msgbase/REQUESTS.sqi");
    fs::remove_all(board.root() / "msgbase" / c.removed);
    const RunResult run = run_laid_out(board);
    EXPECT_EQ(run.status, 255);
    const std::string conference = c.type == 2 ? "msgbase/REQUESTS" : "msgbase/requests";
    const std::string said = std::string(c.named) + ": No such file or directory\nArea " +
                             conference + " does not exist.\n";
    EXPECT_EQ(run.err.find(said), 0u) << run.err;
    EXPECT_NE(read_file(board.root() / "kestra.log").find(" KESTRA " + std::string(c.named) +
                                                          ": No such file or directory\n"),
              std::string::npos);
  }
}


// A missing maxfiles.idx was reported as a file of the wrong format.
TEST(Hostile, MissingIndexIsReportedAsMissing) {
  TestBoard board;
  lay_out_three_requests(board);
  fs::remove(board.root() / "max/maxfiles.idx");
  const RunResult run = run_laid_out(board);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err.find("max/maxfiles.idx: No such file or directory\n"), 0u) << run.err;
  EXPECT_EQ(run.err.find("This is not a Maximus 3.0 indexfile!"), std::string::npos) << run.err;
  EXPECT_NE(read_file(board.root() / "kestra.log")
                .find(" KESTRA max/maxfiles.idx: No such file or directory\n"),
            std::string::npos);
}

// A conference the service user may not write was reported as "Program
// aborted" alone. Run as another user (the tests' root gets past every
// permission), the stop names the base's file and the system's reason, on
// standard error and in the log.
TEST(Hostile, ConferenceTheRunMayNotWriteNamesTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  constexpr uid_t kServiceUser = 65534;  // nobody
  constexpr gid_t kServiceGroup = 65534;
  TestBoard board;
  lay_out_three_requests(board);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(board.root())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kServiceUser, kServiceGroup), 0) << entry.path();
  }
  ASSERT_EQ(::chown(board.root().c_str(), kServiceUser, kServiceGroup), 0);
  // The base stays root's, readable by all.
  for (const char* name : {"REQUESTS.sqd", "REQUESTS.sqi"}) {
    const fs::path file = board.root() / "msgbase" / name;
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::others_read);
  }
  const RunResult run = run_program(board.root() / program_under_test().filename(),
                                    {.working_directory = board.root(),
                                     .user = kServiceUser,
                                     .group = kServiceGroup});
  EXPECT_EQ(run.status, 255) << run.err;
  const std::string cause = "msgbase/REQUESTS.sqd: Permission denied\n";
  EXPECT_NE(run.err.find(cause), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Program aborted"), std::string::npos) << run.err;
  EXPECT_NE(read_file(board.root() / "kestra.log").find(" KESTRA " + cause), std::string::npos);
}

// TMP, where a long listing goes on, was accepted open to every user: a
// link put there between the listing's writing and its reading made a run
// mail a file of the sysop's. It is held to the rules of TEMPDIR.
TEST(Hostile, TmpOpenToEveryUserIsRefusedAsTempdirIs) {
  TestBoard board;
  lay_out_three_requests(board);
  TempDir open_tmp;
  fs::permissions(open_tmp.path(), fs::perms::all);
  const RunResult run = run_program(board.root() / program_under_test().filename(),
                                    {.working_directory = board.root(),
                                     .set_env = {{"TMP", open_tmp.path().string()}},
                                     .unset_env = {}});
  EXPECT_EQ(run.status, 78);
  EXPECT_EQ(run.err.find("TMP \"" + open_tmp.path().string() +
                         "\" (from the environment): is writable by every user and has no "
                         "sticky bit"),
            0u)
      << run.err;
  EXPECT_TRUE(board.packet_files().empty());
}

// Another user's 0600 reply-named file, or a socket under a reply name, in
// a shared sticky TEMPDIR stopped every run at packing until the sysop
// removed it: any local user could silence the robot. Both are left and
// logged; the run's own replies go out.
TEST(Hostile, ForeignFilesUnderReplyNamesNeverStopTheRun) {
  TestBoard board;
  lay_out_three_requests(board);
  fs::permissions(board.tempdir(), fs::perms::all | fs::perms::sticky_bit);
  const fs::path theirs = board.tempdir() / ("REPL0001" + std::string(flavour::kTempExtension));
  write_file(theirs, "another user's");
  fs::permissions(theirs, fs::perms(0600));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  const fs::path socket_path = board.tempdir() / ("REPL0002" + std::string(flavour::kTempExtension));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const RunResult run = run_laid_out(board);
  ::close(listener);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(board.only_packet().messages.size(), 3u);
  EXPECT_EQ(read_file(theirs), "another user's");
  EXPECT_TRUE(fs::is_socket(socket_path));
  const std::string log = read_file(board.root() / "kestra.log");
  EXPECT_NE(log.find(theirs.filename().string() + " is "), std::string::npos) << log;
  EXPECT_NE(log.find(socket_path.filename().string() + " is not a regular file"), std::string::npos)
      << log;
}

// A packet that cannot grow (a file-size limit, as a full disk) stops the
// run with the unfinished packet's name and the system's reason before the
// fixed text, on standard error and in the log. A reply of an earlier run
// waiting in TEMPDIR makes the packet larger than every other file the run
// writes, so the limit meets the packet first.
TEST(Hostile, PacketWriteFailingMidwayNamesTheFileAndTheReason) {
  TestBoard board;
  lay_out_three_requests(board);
  const std::string waiting = std::string("\x02\0", 2) + std::string(32, '\0') + "to\0from\0subj\0"s +
                              std::string(40000, 'w') + '\0';
  write_file(board.tempdir() / ("REPL0009" + std::string(flavour::kTempExtension)), waiting);
  const RunResult run = run_program(board.root() / program_under_test().filename(),
                                    {.working_directory = board.root(), .file_size_limit = 20000});
  EXPECT_EQ(run.status, 255) << run.out << run.err;
  const std::string stop = "[^\n]*: File too large\nPackMsgPackets: Could not write to mailpacket\n";
  EXPECT_TRUE(mentions(run.err, "(^|\n)inbound/" + stop)) << run.err;
  const std::string log = read_file(board.root() / "kestra.log");
  EXPECT_TRUE(mentions(log, "KESTRA inbound/[^\n]*: File too large\n"
                            "[^\n]*KESTRA PackMsgPackets: Could not write to mailpacket"))
      << log;
  for (const std::string& name : names_in(board.inbound())) {
    EXPECT_FALSE(name.ends_with(".PKT") || name.ends_with(".pkt")) << name;
  }
}

}  // namespace
