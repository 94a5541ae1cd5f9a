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
#include "mail/pktfunc.h"
#include "mail/spool.h"
#include "platform/binary.h"
#include "platform/clock.h"
#include "platform/flavour.h"
#include "platform/paths.h"
#include "platform/tempname.h"
#include "support/blackbox.h"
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

}  // namespace
