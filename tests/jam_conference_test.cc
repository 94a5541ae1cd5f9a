// JAM request conferences as black boxes: a base a real tosser (crashmail)
// tossed requests into, answered and marked by a run, then tossed into again
// and answered again; a base mkboard writes, shown by ftndump; and the lock
// a tosser holds on the base, which a run's marks wait for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mail/pktlayout.h"
#include "msgapi/layout.h"
#include "msgapi/msgapi.h"
#include "platform/binary.h"
#include "support/board.h"
#include "support/crashmail.h"
#include "support/msgbases.h"

namespace {

using namespace testing_support;
namespace jm = msgapi::layout::jam;

struct EchoRequest {
  std::string from;
  std::string subject;
  std::string msgid;  // "2:246/10 1a2b0001"; empty for none
};

// A Type-2 packet from 2:246/3 to 2:246/1 with the requests as echomail of
// the conference REQUESTS.
void write_request_packet(const fs::path& path, const std::vector<EchoRequest>& requests) {
  namespace pk = pktlayout::packet;
  namespace pm = pktlayout::message;
  binary::Bytes bytes(pk::kHeaderSize, 0);
  binary::put_u16(bytes, pk::kOrigNode, 3);
  binary::put_u16(bytes, pk::kDestNode, 1);
  binary::put_u16(bytes, pk::kYear, 2026);
  binary::put_u16(bytes, pk::kMonth, 11);
  binary::put_u16(bytes, pk::kDay, 18);
  binary::put_u16(bytes, pk::kPacketType, pk::kType);
  binary::put_u16(bytes, pk::kOrigNet, 246);
  binary::put_u16(bytes, pk::kDestNet, 246);
  binary::put_u16(bytes, pk::kOrigZone, 2);
  binary::put_u16(bytes, pk::kDestZone, 2);
  for (const EchoRequest& request : requests) {
    binary::Bytes message(pm::kHeaderSize, 0);
    binary::put_u16(message, pm::kMessageType, pm::kType);
    binary::put_u16(message, pm::kOrigNode, 3);
    binary::put_u16(message, pm::kDestNode, 1);
    binary::put_u16(message, pm::kOrigNet, 246);
    binary::put_u16(message, pm::kDestNet, 246);
    binary::put_cstring(message, pm::kDateTime, pm::kDateWidth, "18 Dec 26  06:00:00");
    std::string text = "AREA:REQUESTS\r";
    if (!request.msgid.empty()) text += "\x01MSGID: " + request.msgid + "\r";
    text += "\x01PID: TestEd 1.0\rPlease send these.\r--- \r * Origin: A point (2:246/3)\r"
            "SEEN-BY: 246/1 3\r\x01PATH: 246/3\r";
    for (const std::string& field : {std::string("Kestra"), request.from, request.subject, text}) {
      binary::append_text(message, field);
      binary::append_u8(message, 0);
    }
    bytes.insert(bytes.end(), message.begin(), message.end());
  }
  binary::append_u16(bytes, 0);
  write_file(path, bytes);
}

// crashmail set up to toss echomail of REQUESTS from 2:246/3 into the JAM
// base msgbase/REQUESTS of its directory.
Tosser make_jam_tosser(const fs::path& directory) {
  Tosser tosser = make_tosser(directory);
  std::string prefs = read_file(directory / "crashmail.prefs");
  prefs += "NODE 2:246/3.0 \"\" \"\"\n"
           "AREA \"REQUESTS\" 2:246/1.0 JAM \"msgbase/REQUESTS\"\n"
           "EXPORT 2:246/3.0\n";
  write_file(directory / "crashmail.prefs", prefs);
  fs::create_directories(directory / "msgbase");
  return tosser;
}

void toss_requests(const Tosser& tosser, const std::string& name,
                   const std::vector<EchoRequest>& requests) {
  write_request_packet(tosser.inbound() / name, requests);
  const TossResult tossed = toss(tosser);
  ASSERT_EQ(tossed.run.status, 0) << tossed.run.out << tossed.run.err;
  ASSERT_TRUE(tossed.inbound_empty) << tossed.log;
  ASSERT_TRUE(tossed.bad_empty) << tossed.log;
}

// The senders of the replies in the board's packets.
std::multiset<std::string> answered(const TestBoard& board) {
  std::multiset<std::string> names;
  for (const fs::path& packet : board.packet_files()) {
    for (const auto& message : pktread::read_packet_file(packet).messages) {
      names.insert(message.to_name);
    }
  }
  return names;
}

// Which requests (by sender) the base shows as marked, read through the kit.
std::set<std::string> marked_senders(const fs::path& base) {
  msgapi::InitRecord init{.default_zone = 2};
  msgapi::open_api(init);
  std::set<std::string> marked;
  auto area = msgapi::open_area(base.string(), msgapi::kOpenExisting, msgapi::kJamBase);
  EXPECT_TRUE(area);
  for (auto n = area ? msgapi::next_message_number(*area, 0) : std::nullopt; n;
       n = msgapi::next_message_number(*area, *n)) {
    const auto read = read_back(*area, *n);
    if (read && (read->header.attribute & msgapi::layout::kAttrReceived)) {
      marked.insert(read->header.from);
    }
  }
  area.reset();
  msgapi::close_api();
  return marked;
}

BoardArea util_area() {
  return {"Util", {{"DISKTOOL.ZIP", 1234, "Disk tools", {}}, {"PKZ204G.EXE", 2000, "PKZip", {}}}};
}

TEST(JamConference, TossedByCrashmailAnsweredMarkedAndTossedIntoAgain) {
  TestBoard board(msgapi::kJamBase);
  board.add_area(util_area());
  TempDir tosser_dir;
  const Tosser tosser = make_jam_tosser(tosser_dir.path());
  const fs::path base = tosser_dir / "msgbase/REQUESTS";
  board.extra_config = "SCANAREA " + base.string() + " -J\n";

  toss_requests(tosser, "00000001.PKT",
                {{"Ann Archer", "*.ZIP", "2:246/10 1a2b0001"},
                 {"Bob Baker", "NOTHERE.ARJ", "2:246/11.3 1a2b0002"},
                 {"Cid Cole", "PKZ*", "1:123/456 1a2b0003"},
                 {"Not A Request", "*.EXE", ""}});
  ASSERT_TRUE(fs::exists(base.string() + ".jhr"));
  const Snapshot tossed = snapshot(tosser_dir / "msgbase");

  const RunResult first = board.run();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(answered(board), (std::multiset<std::string>{"Ann Archer", "Cid Cole"}));
  EXPECT_EQ(marked_senders(base), (std::set<std::string>{"Ann Archer", "Bob Baker", "Cid Cole"}));
  // Only the attribute words of the marked headers changed.
  const Snapshot marked = snapshot(tosser_dir / "msgbase");
  for (const auto& [name, bytes] : tossed) {
    SCOPED_TRACE(name.string());
    const auto& now = marked.at(name);
    ASSERT_EQ(now.size(), bytes.size());
    std::size_t changed = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) changed += now[at] != bytes[at];
    EXPECT_EQ(changed, name.extension() == ".jhr" ? 3u : 0u);
  }

  for (const fs::path& packet : board.packet_files()) fs::remove(packet);
  toss_requests(tosser, "00000002.PKT",
                {{"Dan Dyer", "DISKTOOL.ZIP", "2:246/13 1a2b0004"},
                 {"Eve Evans", "*.EXE", "2:246/14 1a2b0005"}});
  const RunResult second = board.run();
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(answered(board), (std::multiset<std::string>{"Dan Dyer", "Eve Evans"}));
  EXPECT_EQ(marked_senders(base), (std::set<std::string>{"Ann Archer", "Bob Baker", "Cid Cole",
                                                         "Dan Dyer", "Eve Evans"}));
}

// A tosser holding the base's lock (the first byte of the header file)
// makes the run's marks wait; the run goes on once it is given up.
TEST(JamConference, MarksWaitForTheLockATosserHolds) {
  TestBoard board(msgapi::kJamBase);
  board.add_area(util_area());
  board.add_request("Ann Archer", "*.ZIP", "2:246/10");
  board.lay_out();
  const std::string header_file = board.conference_path().string() + ".jhr";
  const int descriptor = ::open(header_file.c_str(), O_RDWR);
  ASSERT_GE(descriptor, 0);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  ASSERT_EQ(::fcntl(descriptor, F_SETLK, &region), 0);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    region.l_type = F_UNLCK;
    ::fcntl(descriptor, F_SETLK, &region);
  });
  const auto start = std::chrono::steady_clock::now();
  const RunResult run = board.run();
  const auto took = std::chrono::steady_clock::now() - start;
  release.join();
  ::close(descriptor);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_GE(took, std::chrono::milliseconds(1400)) << "the mark did not wait for the lock";
  EXPECT_EQ(marked_senders(board.conference_path()), std::set<std::string>{"Ann Archer"});
  EXPECT_EQ(board.only_packet().messages.size(), 1u);
}

}  // namespace
