// A node in its network: the flag it raises for its mailer or tosser, the
// addresses it answers from, and how much one requester gets in one run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "support/blackbox.h"
#include "support/board.h"
#include "support/crashmail.h"
#include "common/pktread.h"

namespace {

using namespace testing_support;

BoardArea util_area() {
  return {"Util", {{"DISKTOOL.ZIP", 1234, "Disk tools", {}}, {"PKZ204G.EXE", 2000, "PKZip", {}}}};
}

long modified_seconds(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return static_cast<long>(status.st_mtime);
}

void set_modified_seconds(const fs::path& path, long seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() -
                                std::chrono::seconds(std::time(nullptr) - seconds));
}

// PACKETFLAG: once the packet is in the inbound, the run creates the flag,
// or sets the time of one that is there; a link under its name is never
// followed. Without the keyword no flag is made.
TEST(PacketFlag, RaisedAfterThePacketAndNeverThroughALink) {
  TestBoard board;
  board.add_area(util_area());
  board.add_request("Joe User", "*.ZIP", "2:246/10");
  ASSERT_EQ(board.run().status, 0);
  EXPECT_FALSE(fs::exists(board.root() / "toss.now"));

  board.extra_config = "PACKETFLAG toss.now\n";
  const RunResult first = board.run();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_TRUE(fs::is_regular_file(board.root() / "toss.now"));
  EXPECT_EQ(fs::file_size(board.root() / "toss.now"), 0u);
  EXPECT_EQ(board.packet_files().size(), 2u);

  const long long_ago = std::time(nullptr) - 86400;
  set_modified_seconds(board.root() / "toss.now", long_ago);
  ASSERT_EQ(board.run().status, 0);
  EXPECT_GT(modified_seconds(board.root() / "toss.now"), long_ago);

  // A link in its place: neither it nor what it leads to is touched.
  fs::remove(board.root() / "toss.now");
  write_file(board.root() / "elsewhere", "keep me");
  set_modified_seconds(board.root() / "elsewhere", long_ago);
  fs::create_symlink("elsewhere", board.root() / "toss.now");
  const RunResult linked = board.run();
  EXPECT_EQ(linked.status, 0) << linked.out << linked.err;
  EXPECT_EQ(board.packet_files().size(), 4u);
  EXPECT_TRUE(fs::is_symlink(board.root() / "toss.now"));
  EXPECT_EQ(read_file(board.root() / "elsewhere"), "keep me");
  EXPECT_EQ(modified_seconds(board.root() / "elsewhere"), long_ago);
  EXPECT_NE(read_file(board.root() / "kestra.log")
                .find("toss.now is not a plain file, and a run never follows a link to it; "
                      "the packet flag is not raised"),
            std::string::npos);
  // --check says so in the same words.
  const RunResult check = run_program(board.root() / program_under_test().filename(),
                                      {.working_directory = board.root(), .args = {"--check"}});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "toss.now: the packet flag is not a plain file, and a run never follows a "
                       "link to it\n" + board.state_notes());
}

// The MSGID serials blanked out.
std::string without_serial(const std::string& text) {
  return std::regex_replace(text, std::regex("(\x01MSGID: [^ ]+ )[0-9a-f]{8}\r"), "$1XXXXXXXX\r");
}

// ADDRESS more than once: the first is the main address; each reply comes
// from the address in the requester's zone and net, else in its zone, else
// from the main one, and says so in its header, kludges and origin line. The
// run still writes one packet, from the main address.
TEST(Akas, EachReplyComesFromTheAddressOfTheRequestersNetwork) {
  TestBoard board;
  board.address_lines = "ADDRESS 2:246/1\nADDRESS 1:5/9\nADDRESS 1:123/7.2@othernet\n";
  board.add_area(util_area());
  struct Case {
    const char* name;
    const char* msgid;
    std::uint16_t net, node;
    const char* kludges;
    const char* origin;
  } const cases[] = {
      {"Fido User", "2:246/10", 246, 1, "\x01MSGID: 2:246/1 XXXXXXXX\r\x01INTL 2:246/10 2:246/1\r",
       "2:246/1.0"},
      {"Net Match", "1:123/456", 123, 7,
       "\x01MSGID: 1:123/7.2 XXXXXXXX\r\x01" "FMPT 2\r\x01INTL 1:123/456 1:123/7\r", "1:123/7.2"},
      {"Zone Match", "1:99/1", 5, 9, "\x01MSGID: 1:5/9 XXXXXXXX\r\x01INTL 1:99/1 1:5/9\r",
       "1:5/9.0"},
      {"Elsewhere", "3:1/1.4@third", 246, 1,
       "\x01MSGID: 2:246/1 XXXXXXXX\r\x01TOPT 4\r\x01INTL 3:1/1 2:246/1\r", "2:246/1.0"},
  };
  for (const Case& c : cases) board.add_request(c.name, "*.ZIP", c.msgid);
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "") << "a second ADDRESS is no mistake";
  EXPECT_NE(run.out.find("  AKA:      1:5/9.0\n  AKA:      1:123/7.2@othernet\n"), std::string::npos)
      << run.out;
  const pktread::Packet packet = board.only_packet();
  EXPECT_EQ(packet.header.orig_net, 246);
  EXPECT_EQ(packet.header.orig_node, 1);
  ASSERT_EQ(packet.messages.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = std::find_if(packet.messages.begin(), packet.messages.end(),
                                    [&](const auto& message) { return message.to_name == c.name; });
    ASSERT_NE(reply, packet.messages.end());
    EXPECT_EQ(reply->orig_net, c.net);
    EXPECT_EQ(reply->orig_node, c.node);
    const std::string text = without_serial(reply->text);
    EXPECT_TRUE(text.starts_with(c.kludges)) << text;
    EXPECT_TRUE(text.ends_with(" * Origin: The Test Board (" + std::string(c.origin) + ")\r"))
        << text;
  }

  // A tosser stores each reply from the address it names.
  TempDir tosser_dir;
  const TossResult tossed = toss_packet(board.packet_files().front(), tosser_dir.path());
  SCOPED_TRACE(tossed.log);
  EXPECT_TRUE(tossed.inbound_empty);
  ASSERT_EQ(tossed.netmail.size(), std::size(cases));
  const auto stored = std::find_if(tossed.netmail.begin(), tossed.netmail.end(),
                                   [](const StoredNetmail& mail) { return mail.to == "Net Match"; });
  ASSERT_NE(stored, tossed.netmail.end());
  EXPECT_EQ(stored->orig_zone, 1);
  EXPECT_EQ(stored->orig_net, 123);
  EXPECT_EQ(stored->orig_node, 7);
  EXPECT_EQ(stored->orig_point, 2);

  const RunResult check = run_program(board.root() / program_under_test().filename(),
                                      {.working_directory = board.root(), .args = {"--check"}});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "ADDRESS: 2:246/1.0 (main), 1:5/9.0, 1:123/7.2@othernet\n" +
                           board.state_notes() + (board.root() / "kestra.cfg").string() +
                           ": all is well\n");
}

// REPLYBUDGET: what one requester's address gets in one run is bounded; a
// request whose reply would pass the budget stays unmarked, with no reply
// kept, and a later run answers it. The first reply of a run always goes,
// however large.
TEST(ReplyBudget, AFloodIsAnsweredOverSeveralRuns) {
  TestBoard board;
  board.add_area(util_area());
  for (int i = 0; i < 3; ++i) board.add_request("Flo Flood", "*.ZIP", "2:246/10");
  board.add_request("Ann Other", "*.EXE", "2:246/11");
  board.extra_config = "REPLYBUDGET 100\n";
  board.lay_out();
  const std::vector<std::size_t> expected_per_run = {2, 1, 1, 0};
  std::size_t to_flood = 0;
  std::size_t logged_before = 0;
  for (std::size_t run_number = 0; run_number < expected_per_run.size(); ++run_number) {
    SCOPED_TRACE(run_number);
    // The packets stay in the inbound; the run's own is the one not there before.
    const std::vector<fs::path> before = board.packet_files();
    const RunResult run = board.run();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::vector<fs::path> added;
    for (const fs::path& path : board.packet_files()) {
      if (std::find(before.begin(), before.end(), path) == before.end()) added.push_back(path);
    }
    ASSERT_EQ(added.size(), 1u);
    const pktread::Packet packet = pktread::read_packet_file(added.front());
    EXPECT_EQ(packet.messages.size(), expected_per_run[run_number]);
    for (const auto& message : packet.messages) to_flood += message.to_name == "Flo Flood";
    const std::string log = read_file(board.root() / "kestra.log");
    const std::size_t held = run_number == 0 ? 2 : run_number == 1 ? 1 : 0;
    std::size_t logged = 0;
    for (std::size_t at = 0;
         (at = log.find("a reply to 2:246/10.0 would pass REPLYBUDGET 100 in this run; left for a "
                        "later run\n", at)) != std::string::npos;
         ++at) {
      ++logged;
    }
    EXPECT_EQ(logged - logged_before, held) << log;
    logged_before = logged;
    EXPECT_FALSE(fs::exists(board.root() / board.journal_name()));
  }
  EXPECT_EQ(to_flood, 3u) << "each request answered exactly once";

  // Without a budget the three go out in one run.
  TestBoard open;
  open.add_area(util_area());
  for (int i = 0; i < 3; ++i) open.add_request("Flo Flood", "*.ZIP", "2:246/10");
  open.extra_config = "REPLYBUDGET 0\n";
  ASSERT_EQ(open.run().status, 0);
  EXPECT_EQ(open.only_packet().messages.size(), 3u);
}

}  // namespace
