// A real tosser reads the packet we build: crashmail tosses it into a *.MSG
// netmail directory, where the replies must arrive whole and addressed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/pktread.h"
#include "mail/pktlayout.h"
#include "mail/pktfunc.h"
#include "mail/spool.h"
#include "platform/binary.h"
#include "platform/clock.h"
#include "platform/flavour.h"
#include "platform/paths.h"
#include "platform/tempname.h"
#include "support/blackbox.h"
#include "support/board.h"
#include "support/crashmail.h"
#include "support/replyfile.h"
#include "support/scoped_cwd.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

struct Request {
  NetAddress from;
  std::string name;
  std::string subject;
  std::string listing;
};

void write_reply(const fs::path& replies, const Request& request) {
  write_reply_file(replies.string(),
                   {.ours = {2, 246, 1, 0},
                    .requester = request.from,
                    .from_name = "Sam Sysop",
                    .to_name = request.name,
                    .subject = request.subject,
                    .attribute = 257,
                    .origin_text = "Kestra Test Board"},
                   request.listing);
}

TEST(Crashmail, TossesOurPacketIntoTheNetmailDirectory) {
  TempDir dir;
  const fs::path tosser = dir / "tosser";
  const fs::path robot = dir / "robot";
  const Tosser crashmail = make_tosser(tosser);
  fs::create_directories(robot / "replies");
  write_file(robot / "replyhdr.tpl", "Hello,\r\nthis is what I found:\r\n");
  write_file(robot / "replyftr.tpl", "Good luck!\n");

  const std::vector<Request> requests = {
      {{2, 246, 10, 3}, "Rita Requester", "*.ZIP", "FOO.ZIP     12345        Packer\n"},
      {{1, 104, 42, 0}, "Otto Other", "BAR?.TXT", "BAR1.TXT       99        Notes\n"},
  };
  fs::path packet;
  {
    const ScopedCurrentDirectory cwd(robot);
    Spool spool;
    const UseSpool use_spool(spool);
    platform::freeze_clock_for_testing(std::time(nullptr));
    for (const Request& request : requests) write_reply(robot / "replies", request);
    const platform::DateTime now = platform::local_time();
    const std::string kest = platform::make_temp_name((robot / "replies").string(), "KEST", true);
    PackMsgPackets({.temp_name = kest,
                    .tempdir = (robot / "replies").string(),
                    .inbound = (tosser / "inbound").string(),
                    .time = now,
                    .origin = {2, 246, 1},
                    .destination = {2, 246, 1}});
    platform::freeze_clock_for_testing(std::nullopt);
    packet = tosser / "inbound" / (std::string(platform::base_name_of(kest)) + ".PKT");
  }
  ASSERT_TRUE(fs::exists(packet));
  const pktread::Packet sent = pktread::read_packet_file(packet);
  ASSERT_EQ(sent.messages.size(), requests.size());

  const TossResult tossed = toss(crashmail);
  SCOPED_TRACE(tossed.log);
  EXPECT_EQ(tossed.run.status, 0) << tossed.run.out << tossed.run.err;
  EXPECT_NE(tossed.log.find("Tossing " + packet.filename().string()), std::string::npos)
      << "the tosser did not pick the packet up";
  EXPECT_TRUE(tossed.inbound_empty) << "packet not accepted (left or renamed .bad)";
  EXPECT_TRUE(tossed.bad_empty);

  // crashmail leaves 1.msg free; the replies follow in packet order, which is
  // the order the temporary directory listed them in.
  std::map<std::string, StoredNetmail> stored;
  std::map<std::string, std::string> sent_text;
  ASSERT_EQ(tossed.netmail.size(), sent.messages.size());
  for (std::size_t i = 0; i < sent.messages.size(); ++i) {
    const StoredNetmail& mail = tossed.netmail[i];
    EXPECT_EQ(mail.to, sent.messages[i].to_name);
    stored[mail.to] = mail;
    sent_text[sent.messages[i].to_name] = sent.messages[i].text;
  }
  for (const Request& request : requests) {
    SCOPED_TRACE(request.name);
    ASSERT_EQ(stored.count(request.name), 1u);
    const StoredNetmail& mail = stored[request.name];
    EXPECT_EQ(mail.from, "Sam Sysop");
    EXPECT_EQ(mail.to, request.name);
    EXPECT_EQ(mail.subject, request.subject);
    EXPECT_EQ(mail.orig_zone, 2);
    EXPECT_EQ(mail.orig_net, 246);
    EXPECT_EQ(mail.orig_node, 1);
    EXPECT_EQ(mail.orig_point, 0);
    EXPECT_EQ(mail.dest_zone, request.from.zone);
    EXPECT_EQ(mail.dest_net, request.from.net);
    EXPECT_EQ(mail.dest_node, request.from.node);
    EXPECT_EQ(mail.dest_point, request.from.point);
    EXPECT_TRUE(mail.attribute & 0x0001) << "private";
    EXPECT_EQ(mail.text, sent_text[request.name]);
    std::string listing = request.listing;
    listing.back() = '\r';
    EXPECT_NE(mail.text.find("this is what I found:\r" + listing + "Good luck!\r"),
              std::string::npos);
  }
}

// A point's tosser that checks each packet's destination refused a Type-2
// packet that named only the point's node ("not to me", renamed .bad), and
// the replies were lost. The run's packet from a point carries the points in
// the Type-2+ fields; a node's packet stays Type 2, its fill zero.
TEST(Crashmail, APointsPacketPassesTheDestinationCheck) {
  namespace field = pktlayout::packet;
  TestBoard board;
  board.address_lines = "ADDRESS 2:246/1.7\n";
  board.add_area({"Util", {{"DISKTOOL.ZIP", 1234, "Disk tools", {}}}});
  board.add_request("Joe User", "*.ZIP", "2:246/10");
  const RunResult run = board.run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(board.packet_files().size(), 1u);
  const fs::path packet = board.packet_files().front();
  const std::vector<std::uint8_t> header = read_bytes(packet);
  ASSERT_GE(header.size(), field::kHeaderSize);
  EXPECT_EQ(binary::u16(header, field::kOrigNode), 1);
  EXPECT_EQ(binary::u16(header, field::kOrigNet), 0xFFFF);
  EXPECT_EQ(binary::u16(header, field::kAuxNet), 246);
  EXPECT_EQ(binary::u16(header, field::kDestNet), 246);
  EXPECT_EQ(binary::u16(header, field::kCapabilityWord), 0x0001);
  EXPECT_EQ(binary::u16(header, field::kCapabilityCopy), 0x0100);
  EXPECT_EQ(binary::u16(header, field::kOrigZonePlus), 2);
  EXPECT_EQ(binary::u16(header, field::kDestZonePlus), 2);
  EXPECT_EQ(binary::u16(header, field::kOrigPoint), 7);
  EXPECT_EQ(binary::u16(header, field::kDestPoint), 7);

  const TosserSetup point_tosser{.aka = "2:246/1.7", .check_packet_destination = true};
  TempDir tosser_dir;
  const TossResult tossed = toss_packet(packet, tosser_dir.path(), point_tosser);
  SCOPED_TRACE(tossed.log);
  EXPECT_EQ(tossed.run.status, 0) << tossed.run.out << tossed.run.err;
  EXPECT_TRUE(tossed.inbound_empty) << "packet refused";
  EXPECT_TRUE(tossed.bad_empty);
  ASSERT_EQ(tossed.netmail.size(), 1u);
  EXPECT_EQ(tossed.netmail[0].to, "Joe User");
  EXPECT_EQ(tossed.netmail[0].orig_net, 246);
  EXPECT_EQ(tossed.netmail[0].orig_node, 1);
  EXPECT_EQ(tossed.netmail[0].orig_point, 7);
  EXPECT_EQ(tossed.netmail[0].dest_node, 10);

  // The same packet as Type 2 is what the check refuses: the check is on.
  std::vector<std::uint8_t> type2 = read_bytes(packet);
  std::fill(type2.begin() + field::kFill, type2.begin() + field::kHeaderSize, 0);
  binary::put_u16(type2, field::kOrigNet, 246);
  TempDir refused_dir;
  write_file(refused_dir / "type2.pkt", type2);
  const TossResult refused = toss_packet(refused_dir / "type2.pkt", refused_dir / "tosser", point_tosser);
  EXPECT_FALSE(refused.inbound_empty) << refused.log;
  EXPECT_TRUE(refused.netmail.empty());

  // A node's packet: Type 2, the fill zero, as it always was.
  TestBoard node;
  node.add_area({"Util", {{"DISKTOOL.ZIP", 1234, "Disk tools", {}}}});
  node.add_request("Joe User", "*.ZIP", "2:246/10");
  ASSERT_EQ(node.run().status, 0);
  ASSERT_EQ(node.packet_files().size(), 1u);
  const std::vector<std::uint8_t> plain = read_bytes(node.packet_files().front());
  EXPECT_EQ(binary::u16(plain, field::kOrigNet), 246);
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + field::kFill,
                                      plain.begin() + field::kHeaderSize),
            std::vector<std::uint8_t>(field::kFillWidth, 0));
}

}  // namespace
