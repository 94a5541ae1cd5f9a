#include "mail/pktfunc.h"
#include "mail/spool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/pktread.h"
#include "config/config.h"
#include "filebase/display.h"
#include "log/log.h"
#include "mail/pktlayout.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/flavour.h"
#include "platform/leftovers.h"
#include "platform/tempname.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"
#include "support/scoped_cwd.h"

namespace {

using namespace std::string_literals;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

std::time_t local_moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

std::string le16(unsigned value) {
  return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

// Listing text as the reply carries it: line feeds become CRs.
std::string message_text_of(std::string text) {
  std::replace(text.begin(), text.end(), '\n', '\r');
  return text;
}

std::string bytes_of(const char* text, std::size_t size) { return std::string(text, size); }

const NetAddress kOurs{2, 246, 1, 0};
const NetAddress kOursPoint5{2, 246, 1, 5};
const NetAddress kRequester{2, 246, 10, 3};

// Replies to "*.ZIP" from us to the requester, as the tests write them.
ReplyHeader zip_reply(const char* from_name, const char* to_name, const char* origin_text) {
  return {.ours = kOurs,
          .requester = kRequester,
          .from_name = from_name,
          .to_name = to_name,
          .subject = "*.ZIP",
          .attribute = 257,
          .origin_text = origin_text};
}
const ReplyHeader kReply = zip_reply("Sam Sysop", "Rita Requester", "Kestra Test Board");
const ReplyHeader kReplyWithShortOrigin = zip_reply("Sam Sysop", "Rita Requester", "Board");
const ReplyHeader kReplyWithShortNames = zip_reply("Sam", "Rita", "Board");

// A working directory with both templates, a temporary directory for the
// replies and an inbound directory for the packet; the clock stands still.
class Mail : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tempdir);
    fs::create_directories(inbound);
    write_file(dir / "replyhdr.tpl", "Header\r\n");
    write_file(dir / "replyftr.tpl", "Footer\r\n");
    freeze(1995, 12, 31, 23, 59, 59);
    use_spool.emplace(spool);
  }
  void TearDown() override {
    use_spool.reset();
    platform::freeze_clock_for_testing(std::nullopt);
  }

  void freeze(int year, int month, int day, int hour, int minute, int second) {
    now = local_moment(year, month, day, hour, minute, second);
    platform::freeze_clock_for_testing(now);
  }

  std::string serial_text(std::time_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(serial));
    return text;
  }

  // Writes a reply from a listing file holding `listing`.
  fs::path reply_with_listing_file(const std::string& listing, const NetAddress& ours = kOurs,
                                   const std::string& name = "REPL0001.tmp") {
    write_file(dir / "MSGT0001.tmp", listing);
    const fs::path reply = tempdir / name;
    ReplyHeader header = kReply;
    header.ours = ours;
    EXPECT_EQ(CreateReplyPaket(reply.string(), (dir / "MSGT0001.tmp").string(), header), 0);
    return reply;
  }

  pktread::PackedMessage read_reply(const fs::path& reply) {
    const std::vector<std::uint8_t> bytes = testing_support::read_bytes(reply);
    std::size_t offset = 0;
    pktread::PackedMessage message = pktread::read_packed_message(bytes, offset);
    EXPECT_EQ(offset, bytes.size()) << "bytes after the NUL that ends the text";
    return message;
  }

  TempDir dir;
  testing_support::ScopedCurrentDirectory cwd{dir.path()};
  fs::path tempdir = dir / "temp";
  fs::path inbound = dir / "inbound";
  std::time_t now = 0;
  // The names, leftovers and serials of the "run" each test acts as.
  Spool spool;
  std::optional<UseSpool> use_spool;
};

TEST(ReplyPieces, DateFieldIsAlwaysNineteenCharacters) {
  struct Case {
    int day, month, year, hour, minute, second;
    const char* field;
  };
  const Case cases[] = {
      {5, 1, 1996, 9, 7, 3, " 5 Jan 96   9: 7: 3"},
      {15, 10, 1995, 12, 30, 45, "15 Oct 95  12:30:45"},
      {31, 12, 1995, 23, 59, 59, "31 Dec 95  23:59:59"},
      {1, 1, 2000, 0, 0, 0, " 1 Jan  0   0: 0: 0"},
      {28, 2, 2005, 8, 5, 9, "28 Feb  5   8: 5: 9"},
      {1, 6, 2100, 10, 10, 10, " 1 Jun  0  10:10:10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateField(c.day, c.month, c.year, c.hour, c.minute, c.second), c.field);
  }
  EXPECT_EQ(PrepareYear(1995), 95);
  EXPECT_EQ(PrepareYear(2000), 0);
  EXPECT_EQ(PrepareYear(2005), 5);
  EXPECT_STREQ(MonthNames[0], "Jan");
  EXPECT_STREQ(MonthNames[11], "Dec");
}

TEST(ReplyPieces, KludgeLines) {
  struct Case {
    NetAddress ours, requester;
    const char* lines;
  };
  const Case cases[] = {
      {{2, 246, 1, 0}, {2, 246, 10, 0},
       "\x01MSGID: 2:246/1 1a2b3c4d\r\x01INTL 2:246/10 2:246/1\r\x01" "CHRS: IBMPC 2\r"
       "\x01PID: KESTRA/2 0.5/alpha\r"},
      {{2, 246, 1, 5}, {2, 246, 10, 0},
       "\x01MSGID: 2:246/1.5 1a2b3c4d\r\x01" "FMPT 5\r\x01INTL 2:246/10 2:246/1\r"
       "\x01" "CHRS: IBMPC 2\r\x01PID: KESTRA/2 0.5/alpha\r"},
      {{2, 246, 1, 0}, {1, 104, 42, 3},
       "\x01MSGID: 2:246/1 1a2b3c4d\r\x01TOPT 3\r\x01INTL 1:104/42 2:246/1\r"
       "\x01" "CHRS: IBMPC 2\r\x01PID: KESTRA/2 0.5/alpha\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(KludgeLines(c.ours, c.requester, 0x1a2b3c4d), c.lines);
}

TEST_F(Mail, ReplyFileByteForByte) {
  write_file(dir / "replyhdr.tpl", "Hello Rita,\r\nhere is what I found:\r\n");
  write_file(dir / "replyftr.tpl", "Regards\nSam\n");
  const fs::path reply = reply_with_listing_file("---\n AREA: UTIL\n", kOursPoint5);

  const std::string expected =
      le16(2) + le16(1) + le16(10) + le16(246) + le16(246) + le16(257) + le16(0) +
      bytes_of("31 Dec 95  23:59:59\0", 20) + bytes_of("Rita Requester\0Sam Sysop\0*.ZIP\0", 31) +
      "\x01MSGID: 2:246/1.5 " + serial_text(now) + "\r\x01" "FMPT 5\r\x01TOPT 3\r"
      "\x01INTL 2:246/10 2:246/1\r\x01" "CHRS: IBMPC 2\r\x01PID: KESTRA/2 0.5/alpha\r"
      "Hello Rita,\rhere is what I found:\r---\r AREA: UTIL\rRegards\rSam\r"
      "--- KESTRA/2 0.5/alpha\r * Origin: Kestra Test Board (2:246/1.5)\r" +
      std::string(1, '\0');
  EXPECT_EQ(read_file(reply), expected);
  EXPECT_FALSE(fs::exists(dir / "MSGT0001.tmp")) << "the listing file is consumed";
  EXPECT_EQ(names_in(tempdir), std::vector<std::string>{"REPL0001.tmp"});
}

TEST_F(Mail, OriginLineShowsPointZero) {
  freeze(2000, 1, 1, 0, 0, 0);
  const pktread::PackedMessage message = read_reply(reply_with_listing_file(""));
  EXPECT_EQ(message.date_field, bytes_of(" 1 Jan  0   0: 0: 0\0", 20));
  EXPECT_NE(message.text.find("\x01MSGID: 2:246/1 " + serial_text(now) + "\r"), std::string::npos);
  EXPECT_EQ(message.text.find("FMPT"), std::string::npos);
  EXPECT_TRUE(message.text.ends_with("\r * Origin: Kestra Test Board (2:246/1.0)\r"));
}

TEST_F(Mail, TemplatesAreCopiedLineByLine) {
  struct Case {
    const char* name;
    std::string header_template;
    std::string text;  // what it adds between the kludges and the listing
  };
  const std::string long_line(3000, 'x');
  const Case cases[] = {
      {"CR LF", "A\r\nB\r\n", "A\rB\r"},
      {"LF only", "A\nB\n", "A\rB\r"},
      {"no final line end", "A\nB", "A\rB"},
      {"empty", "", ""},
      {"3000-byte line", long_line + "\r\n", long_line + "\r"},
      {"lone CR and high bytes", "a\rb\x8e\xe1\n", "a\rb\x8e\xe1\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "replyhdr.tpl", c.header_template);
    spool.templates = {};  // each case stands for a run of its own
    const fs::path reply = reply_with_listing_file("L\n");
    const std::string text = read_reply(reply).text;
    const std::string after_kludges = text.substr(text.find("0.5/alpha\r") + 10);
    EXPECT_EQ(after_kludges.substr(0, c.text.size() + 2), c.text + "L\r");
    fs::remove(reply);
  }
}

TEST_F(Mail, ListingLinesBecomeMessageText) {
  Liste<std::string>* listing = NewListe<std::string>();
  for (const char* piece : {"-----\n", " AREA: UTIL\n", "FOO.ZIP      12345        ", "Packer\r\n"}) {
    listing = AppendRec(listing, 1, new std::string(piece));
  }
  const fs::path reply = tempdir / "REPL0000.$$$";
  CreateReplyPaket(reply.string(), listing, kReplyWithShortOrigin);
  FreeListe(listing);
  EXPECT_NE(read_reply(reply).text.find(
                "Header\r-----\r AREA: UTIL\rFOO.ZIP      12345        Packer\rFooter\r"),
            std::string::npos);

  // A listing to which no hit wrote anything still gives a reply.
  Liste<std::string>* empty = NewListe<std::string>();
  const fs::path second = tempdir / "REPL0001.$$$";
  CreateReplyPaket(second.string(), empty, kReplyWithShortOrigin);
  EXPECT_NE(read_reply(second).text.find("Header\rFooter\r--- "), std::string::npos);
}

// Text from files reaches the reply as one message text: a NUL would end it
// early (and a tosser would read the rest as a packed message of its own),
// and a 0x01 at a line start would make a control line.
TEST_F(Mail, TextFromFilesNeitherEndsTheMessageNorAddsControlLines) {
  const std::string forged_header = le16(2) + le16(1) + le16(666) + le16(246) + le16(1);
  const auto without_nuls = [](std::string text) { return std::erase(text, '\0'), text; };
  struct Case {
    const char* name;
    std::string header_template, listing, footer_template;
    std::string text;  // what stands between the kludges and the tearline
  };
  const Case cases[] = {
      {"NULs dropped", "He\0ader\r\n"s, "FOO.ZIP\0"s + forged_header + "\0x\n"s, "\0"s,
       "Header\rFOO.ZIP" + without_nuls(forged_header) + "x\r"},
      {"SOH at line starts", "\x01INTL 1:1/1 2:2/2\r\n", "a\x01 b\r\x01" "c\n\x01PID\n",
       "\x01", "@INTL 1:1/1 2:2/2\ra\x01 b\r@c\r@PID\r@"},
      {"SOH behind a dropped NUL", "x\n\0\x01y\n"s, "", "", "x\r@y\r"},
      {"SOH after a template without a final line end", "x", "\x01y\n", "", "x\x01y\r"},
      {"8-bit and ANSI art kept", "\x1b[1;33m\xdb\xb2\n", "\xff\xfe\x02\n", "",
       "\x1b[1;33m\xdb\xb2\r\xff\xfe\x02\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "replyhdr.tpl", c.header_template);
    write_file(dir / "replyftr.tpl", c.footer_template);
    spool.templates = {};  // each case stands for a run of its own
    const fs::path reply = tempdir / "REPL0001.tmp";
    if constexpr (flavour::kListingInMemory) {
      Liste<std::string>* listing =
          AppendRec(NewListe<std::string>(), 1, new std::string(c.listing));
      CreateReplyPaket(reply.string(), listing, kReplyWithShortOrigin);
      FreeListe(listing);
    } else {
      reply_with_listing_file(c.listing);
    }
    const std::string text = read_reply(reply).text;  // one message, ending at the file's end
    const std::size_t start = text.find("0.5/alpha\r") + 10;
    EXPECT_EQ(text.substr(start, text.find("--- KESTRA") - start), c.text);
    fs::remove(reply);
  }
}

TEST_F(Mail, NamesAreCutToTheirBounds) {
  write_file(dir / "MSGT0001.tmp", "");
  const std::string long_name(50, 'n');
  const std::string long_subject(90, 's');
  const fs::path reply = tempdir / "REPL0001.tmp";
  CreateReplyPaket(reply.string(), (dir / "MSGT0001.tmp").string(),
                   {.ours = kOurs,
                    .requester = kRequester,
                    .from_name = long_name,
                    .to_name = long_name,
                    .subject = long_subject,
                    .attribute = 257,
                    .origin_text = "Board"});
  const pktread::PackedMessage message = read_reply(reply);
  EXPECT_EQ(message.from_name, long_name.substr(0, 35));
  EXPECT_EQ(message.to_name, long_name.substr(0, 35));
  EXPECT_EQ(message.subject, long_subject.substr(0, 71));
}

TEST_F(Mail, MsgidSerialsAreDistinctWithinARun) {
  const auto serial_of = [&](const char* name) {
    const std::string text = read_reply(reply_with_listing_file("", kOurs, name)).text;
    return text.substr(text.find("2:246/1 ") + 8, 8);
  };
  EXPECT_EQ(serial_of("REPL0001.tmp"), serial_text(now));
  EXPECT_EQ(serial_of("REPL0002.tmp"), serial_text(now + 1));
  EXPECT_EQ(serial_of("REPL0003.tmp"), serial_text(now + 2));
  platform::freeze_clock_for_testing(now + 60);
  EXPECT_EQ(serial_of("REPL0004.tmp"), serial_text(now + 60));
}

// A block of the listing of exactly `size` bytes (at least 77): the
// separator line, then filler lines.
std::string sized_block(char fill, std::size_t size) {
  std::string block = std::string(76, '-') + "\n";
  while (block.size() < size) {
    const std::size_t line = std::min<std::size_t>(size - block.size(), 60);
    block += std::string(line - 1, fill) + "\n";
  }
  return block;
}

struct SplitCase {
  const char* name;
  std::vector<std::size_t> block_sizes;
  std::vector<std::string> parts;  // per part: the fills of its blocks, H header, F footer
};

// The split reply in both listing forms: the parts' bodies, subjects and
// limits. `fixed` is what every part carries besides its body.
class SplitReply : public Mail {
 protected:
  std::vector<pktread::PackedMessage> split(const std::vector<std::string>& blocks,
                                            bool as_pieces) {
    SCOPED_TRACE(as_pieces ? "pieces" : "file");
    ReplySplit split{.max_text = 4096};
    std::string listing;
    Liste<std::string>* pieces = NewListe<std::string>();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      split.block_starts.push_back(as_pieces ? i : listing.size());
      listing += blocks[i];
      pieces = AppendRec(pieces, 1, new std::string(blocks[i]));
    }
    std::vector<fs::path> paths = {tempdir / "REPL0001.tmp"};
    split.next_reply_path = [&] {
      paths.push_back(tempdir / ("REPL000" + std::to_string(paths.size() + 1) + ".tmp"));
      return paths.back().string();
    };
    int written = 0;
    if (as_pieces) {
      written = CreateSplitReply(paths[0].string(), pieces, split, kReply);
    } else {
      write_file(dir / "MSGT0001.tmp", listing);
      written = CreateSplitReply(paths[0].string(), (dir / "MSGT0001.tmp").string(), split, kReply);
      EXPECT_FALSE(fs::exists(dir / "MSGT0001.tmp"));
    }
    FreeListe(pieces);
    EXPECT_EQ(static_cast<std::size_t>(written), paths.size());
    std::vector<pktread::PackedMessage> messages;
    for (const fs::path& path : paths) messages.push_back(read_reply(path));
    return messages;
  }

  // The bytes every part carries: kludges, tearline and origin line.
  std::size_t fixed() {
    const std::string empty = read_reply(reply_with_listing_file("")).text;
    fs::remove(tempdir / "REPL0001.tmp");
    return empty.size() - std::string("Header\rFooter\r").size();
  }
};

TEST_F(SplitReply, PartsAreCutBetweenBlocks) {
  const std::size_t room = 4096 - fixed();
  const std::size_t header = 7, footer = 7;  // "Header\r", "Footer\r"
  const SplitCase cases[] = {
      {"fits whole", {1000, 1000, room - header - footer - 2000}, {"HabcF"}},
      {"one byte over", {1000, 1000, room - header - footer - 1999}, {"Hab", "cF"}},
      {"full first part", {room - header - 500, 500, 300}, {"Hab", "cF"}},
      {"block over the limit alone", {200, 5000, 300, room - 300 - footer}, {"Ha", "b", "cdF"}},
      {"footer does not fit", {room - header, room - footer + 1}, {"Ha", "b", "F"}},
      {"no listing", {}, {"HF"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> blocks;
    for (std::size_t i = 0; i < c.block_sizes.size(); ++i) {
      blocks.push_back(sized_block(static_cast<char>('a' + i), c.block_sizes[i]));
    }
    for (const bool as_pieces : {false, true}) {
      fs::remove_all(tempdir);
      fs::create_directories(tempdir);
      const std::vector<pktread::PackedMessage> messages = split(blocks, as_pieces);
      ASSERT_EQ(messages.size(), c.parts.size()) << as_pieces;
      std::set<std::string> msgids;
      for (std::size_t part = 0; part < messages.size(); ++part) {
        SCOPED_TRACE(part);
        const pktread::PackedMessage& message = messages[part];
        const std::string number = messages.size() == 1
                                       ? ""
                                       : " (" + std::to_string(part + 1) + "/" +
                                             std::to_string(messages.size()) + ")";
        EXPECT_EQ(message.subject, "*.ZIP" + number);
        EXPECT_EQ(message.to_name, "Rita Requester");
        std::string body;
        for (const char piece : c.parts[part]) {
          if (piece == 'H') body += "Header\r";
          else if (piece == 'F') body += "Footer\r";
          else body += message_text_of(blocks[static_cast<std::size_t>(piece - 'a')]);
        }
        ASSERT_TRUE(message.text.starts_with("\x01MSGID: 2:246/1 ")) << message.text;
        msgids.insert(message.text.substr(0, message.text.find('\r')));
        const std::string pid = "\x01PID: KESTRA/2 0.5/alpha\r";
        const std::size_t kludges = message.text.find(pid) + pid.size();
        EXPECT_EQ(message.text.substr(kludges, body.size()), body);
        EXPECT_EQ(message.text.substr(kludges + body.size()),
                  "--- KESTRA/2 0.5/alpha\r * Origin: Kestra Test Board (2:246/1.0)\r");
        if (c.parts[part].size() > 1) {
          EXPECT_LE(message.text.size(), 4096u);
        }
      }
      EXPECT_EQ(msgids.size(), messages.size()) << "each part has its own MSGID";
    }
  }
}

TEST_F(SplitReply, ReplyThatFitsIsWrittenAsWithoutTheLimit) {
  const std::vector<std::string> blocks = {sized_block('a', 300), sized_block('b', 90)};
  const std::string whole = read_reply(reply_with_listing_file(blocks[0] + blocks[1])).text;
  spool.serials = MsgidSerials{};
  fs::remove(tempdir / "REPL0001.tmp");
  const std::vector<pktread::PackedMessage> messages = split(blocks, false);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].subject, "*.ZIP");
  EXPECT_EQ(messages[0].text, whole);
}

// A part can begin where the reply as a whole is in the middle of a line
// (after a header template without a line end); a 0x01 there would start a
// control line of the part.
TEST_F(SplitReply, PartBeginningWithAControlByteGetsNoControlLine) {
  write_file(dir / "replyhdr.tpl", std::string(3000, 'H'));
  write_file(dir / "replyftr.tpl", "\x01" + std::string(2000, 'F') + "\n");
  for (const bool as_pieces : {false, true}) {
    fs::remove_all(tempdir);
    fs::create_directories(tempdir);
    const std::vector<pktread::PackedMessage> messages = split({}, as_pieces);
    ASSERT_EQ(messages.size(), 2u);
    const std::string pid = "\x01PID: KESTRA/2 0.5/alpha\r";
    EXPECT_EQ(messages[0].text.substr(messages[0].text.find(pid) + pid.size(), 3000),
              std::string(3000, 'H'));
    EXPECT_EQ(messages[1].text.substr(messages[1].text.find(pid) + pid.size(), 2002),
              "@" + std::string(2000, 'F') + "\r");
  }
}

TEST(ReplyPieces, NumberedSubjectsKeepToTheSubjectBound) {
  EXPECT_EQ(NumberedSubject("*.ZIP", 1, 3), "*.ZIP (1/3)");
  EXPECT_EQ(NumberedSubject("", 12, 12), " (12/12)");
  const std::string longest(71, 'S');
  EXPECT_EQ(NumberedSubject(longest, 2, 12), std::string(64, 'S') + " (2/12)");
  EXPECT_EQ(NumberedSubject(std::string(65, 'S'), 1, 2), std::string(65, 'S') + " (1/2)");
}

TEST_F(Mail, UnfinishedReplyOfAStoppedRunIsReplaced) {
  write_file(tempdir / "~REPL0001.tmp", "half a reply");
  const fs::path reply = reply_with_listing_file("");
  EXPECT_EQ(read_reply(reply).to_name, "Rita Requester");
  EXPECT_EQ(names_in(tempdir), std::vector<std::string>{"REPL0001.tmp"});
}

TEST_F(Mail, DateLineIsLoggedAtDebugLevel) {
  for (const int level : {3, 4}) {
    SCOPED_TRACE(level);
    const fs::path log_path = dir / ("level" + std::to_string(level) + ".log");
    write_file(dir / "MSGT0001.tmp", "");
    Log log;
    log.open(log_path.string(), static_cast<flavour::Int>(level));
    const UseLog use_log(log);
    CreateReplyPaket((tempdir / ("REPL000" + std::to_string(level))).string(),
                     (dir / "MSGT0001.tmp").string(), kReplyWithShortNames);
    log.close();
    const std::string line =
        "31.12.1995 23:59:59 KESTRA Debug: CreateReplyPaket: Date & Time: 31 Dec 95  23:59:59\n\n";
    EXPECT_EQ(read_file(log_path), level == 4 ? line : "");
  }
}

TEST_F(Mail, ReplyFailuresStopTheRunWithoutAFinishedLookingReply) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& dir);
    const char* message;
  };
  const Case cases[] = {
      {"no header template", [](const fs::path& d) { fs::remove(d / "replyhdr.tpl"); },
       "CreateReplyPaket: Could not read replyhdr.tpl file."},
      {"unreadable header template",
       [](const fs::path& d) {
         fs::remove(d / "replyhdr.tpl");
         fs::create_directory(d / "replyhdr.tpl");
       },
       "CreateReplyPaket: Could not read from replyhdr.tpl$"},
      {"no footer template", [](const fs::path& d) { fs::remove(d / "replyftr.tpl"); },
       "CreateReplyPaket: Could not read replyftr.tpl file."},
      {"unreadable footer template",
       [](const fs::path& d) {
         fs::remove(d / "replyftr.tpl");
         fs::create_directory(d / "replyftr.tpl");
       },
       "CreateReplyPaket: Could not read from replyftr.tpl file."},
      {"no listing file", [](const fs::path& d) { fs::remove(d / "MSGT0001.tmp"); },
       "CreateReplyPaket: Could not read temporary message file."},
      {"unreadable listing file",
       [](const fs::path& d) {
         fs::remove(d / "MSGT0001.tmp");
         fs::create_directory(d / "MSGT0001.tmp");
       },
       "CreateReplyPaket: Could not read from temporary message file."},
      {"no temporary directory", [](const fs::path& d) { fs::remove_all(d / "temp"); },
       "CreateReplyPaket: Could not open temporary file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "MSGT0001.tmp", "L\n");
    c.arrange(dir.path());
    const std::string reply = (tempdir / "REPL0001.tmp").string();
    const std::string listing = (dir / "MSGT0001.tmp").string();
    const std::string fatal = testing_support::fatal_text(
        [&] { CreateReplyPaket(reply, listing, kReplyWithShortNames); });
    EXPECT_TRUE(testing_support::mentions(fatal, c.message)) << fatal;
    EXPECT_FALSE(fs::exists(reply)) << "no run may pack an unfinished reply";
    fs::remove_all(dir / "replyhdr.tpl");
    fs::remove_all(dir / "replyftr.tpl");
    fs::remove_all(dir / "MSGT0001.tmp");
    fs::remove_all(tempdir);
    fs::create_directories(tempdir);
    write_file(dir / "replyhdr.tpl", "Header\r\n");
    write_file(dir / "replyftr.tpl", "Footer\r\n");
  }
}

// A reply whose file stops growing midway ends the run after the line that
// names the unfinished reply and the system's reason; no reply is left.
TEST_F(Mail, ReplyWriteFailingMidwayNamesTheFile) {
  const std::string reply = (tempdir / "REPL0001.tmp").string();
  const std::string listing(3000, 'L');
  using testing_support::stop_with_file_size_limit;
  const testing_support::StopSeen stop = stop_with_file_size_limit(1000, [&] {
    Liste<std::string>* lines = AppendRec(NewListe<std::string>(), 1, new std::string(listing));
    try {
      CreateReplyPaket(reply, lines, kReply);
    } catch (...) {
      FreeListe(lines);
      throw;
    }
    FreeListe(lines);
  });
  EXPECT_EQ(stop.message, "CreateReplyPaket: could not write to Replymessage. Aborted!");
  EXPECT_EQ(stop.cause, (tempdir / "~REPL0001.tmp").string() + ": File too large");
  EXPECT_TRUE(names_in(tempdir).empty());
}

TEST_F(Mail, FinishedReplyNeverReplacesAFile) {
  write_file(tempdir / "REPL0001.tmp", "another reply");
  write_file(dir / "MSGT0001.tmp", "");
  EXPECT_TRUE(testing_support::mentions(testing_support::fatal_text([&] {
                                          CreateReplyPaket((tempdir / "REPL0001.tmp").string(),
                                                           (dir / "MSGT0001.tmp").string(),
                                                           kReplyWithShortNames);
                                        }),
                                        "CreateReplyPaket: Could not rename .*REPL0001.tmp"));
  EXPECT_EQ(read_file(tempdir / "REPL0001.tmp"), "another reply");
}

TEST_F(Mail, MissingListingStopsTheRunBeforeAnyFileIsMade) {
  EXPECT_TRUE(testing_support::mentions(testing_support::fatal_text([&] {
                                          CreateReplyPaket((tempdir / "REPL0000.$$$").string(),
                                                           nullptr, kReplyWithShortNames);
                                        }),
                                        "CreateReplyPacket: NULL-Msgbody encountered. Proram halted"));
  EXPECT_TRUE(names_in(tempdir).empty());
}

// A listing that spilled to a file is read back through the descriptor it
// was written by: whatever takes the file's name in between (another file,
// a link to a file of the sysop's) neither reaches the reply nor is removed.
TEST_F(Mail, SpilledListingIsReadThroughItsOwnDescriptor) {
  const std::string listing = "A.ZIP  one\nB.ZIP  two\n";
  write_file(dir / "secret", "the sysop's own");
  fs::permissions(dir / "secret", fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> meddlings = {"none", "another file", "a link"};
  for (const std::size_t max_text : {std::size_t{0}, std::size_t{4096}}) {
    for (const std::string& meddling : meddlings) {
      SCOPED_TRACE(meddling + ", split at " + std::to_string(max_text));
      const fs::path spill = dir / "MSGT0001.tmp";
      Listing spilled{.spill_path = spill.string(),
                      .spill = platform::open_file(spill.string(),
                                                   platform::OpenFor::creating_scratch, 0600)};
      ASSERT_TRUE(spilled.spill);
      ASSERT_TRUE(spilled.spill.write(listing));
      if (meddling != "none") fs::remove(spill);
      if (meddling == "another file") write_file(spill, "NOT THE LISTING\n");
      if (meddling == "a link") fs::create_symlink(dir / "secret", spill);

      const std::vector<std::string> parts =
          ComposeReply(std::move(spilled), {.max_text = max_text}, kReply);
      ASSERT_EQ(parts.size(), 1u);
      EXPECT_NE(parts[0].find("Header\r" + message_text_of(listing) + "Footer\r"), std::string::npos);
      EXPECT_EQ(parts[0].find("NOT THE"), std::string::npos);
      EXPECT_EQ(parts[0].find("sysop's own"), std::string::npos);
      EXPECT_EQ(fs::exists(fs::symlink_status(spill)), meddling != "none");
      fs::remove(spill);
      EXPECT_EQ(read_file(dir / "secret"), "the sysop's own");
    }
  }
}

// --- the packet ---

std::string packet_header_bytes(unsigned year, unsigned month0, unsigned day, unsigned hour,
                                unsigned minute, unsigned second) {
  return le16(1) + le16(1) + le16(year) + le16(month0) + le16(day) + le16(hour) + le16(minute) +
         le16(second) + le16(9600) + le16(2) + le16(246) + le16(246) + std::string(10, '\0') +
         le16(2) + le16(2) + std::string(20, '\0');
}

class Packets : public Mail {
 protected:
  int pack(const std::string& temp_name = "KEST0001.tmp", int month = 12) {
    return PackMsgPackets({.temp_name = (tempdir / temp_name).string(),
                           .tempdir = tempdir.string(),
                           .inbound = inbound.string(),
                           .time = {.year = 1995, .month = month, .day = 31, .hour = 23,
                                    .minute = 59, .second = 58},
                           .origin = kOurs,
                           .destination = kOurs});
  }
};

// A whole packed message of `size` bytes (at least 48) whose text is `fill`.
std::string packed_message(std::size_t size, char fill = 'a') {
  const std::string fixed = le16(2) + std::string(32, '\0');
  const std::string names = "to\0from\0subj\0"s;
  return fixed + names + std::string(size - fixed.size() - names.size() - 1, fill) + '\0';
}

// A whole packed message with these names and a short text.
std::string packed_message_named(const std::string& to, const std::string& from,
                                 const std::string& subject) {
  return le16(2) + std::string(32, '\0') + to + '\0' + from + '\0' + subject + '\0' + "text" + '\0';
}

TEST_F(Packets, EmptyRunGivesSixtyBytePacket) {
  EXPECT_EQ(pack(), 0);
  EXPECT_EQ(names_in(inbound), std::vector<std::string>{"KEST0001.PKT"});
  EXPECT_EQ(read_file(inbound / "KEST0001.PKT"),
            packet_header_bytes(1995, 11, 31, 23, 59, 58) + std::string(2, '\0'));
}

TEST_F(Packets, MonthIsCountedFromZero) {
  pack("KEST0001.tmp", 3);
  const pktread::Packet packet = pktread::read_packet_file(inbound / "KEST0001.PKT");
  EXPECT_EQ(packet.header.month, 2);
  EXPECT_EQ(packet.header.year, 1995);
}

TEST_F(Packets, GathersReplyFilesWholeAndDeletesThem) {
  const std::string first = packed_message(300, 'a');
  const std::string second = packed_message(500, 'b');
  const std::string third = packed_message(60, 'y');
  write_file(tempdir / "REPL0001.tmp", first);
  write_file(tempdir / "REPL0002.tmp", second);
  write_file(tempdir / "REPLY.TXT", third);
  write_file(tempdir / "repl0003.tmp", "lower case is not ours");
  write_file(tempdir / "MSGT0004.tmp", "other");
  write_file(tempdir / "~REPL0005.tmp", "unfinished");
  fs::create_directory(tempdir / "REPLDIR");
  // Reply files that no journal orders go into the packet in name order.
  const std::string body = first + second + third;

  pack("/elsewhere/KEST0003.$$$");
  const std::string packet = read_file(inbound / "KEST0003.PKT");
  EXPECT_EQ(packet.size(), 58u + 860u + 2u);
  EXPECT_EQ(packet, packet_header_bytes(1995, 11, 31, 23, 59, 58) + body + std::string(2, '\0'));
  EXPECT_EQ(names_in(tempdir),
            (std::vector<std::string>{"MSGT0004.tmp", "REPLDIR", "repl0003.tmp", "~REPL0005.tmp"}));
}

// Only our own replies go into the packet: whatever else carries a reply name
// stays where it is, named in the log, and the packet stays readable.
TEST_F(Packets, StrayFilesUnderReplyNamesAreLeftAndNamed) {
  const std::string reply = packed_message(100);
  write_file(tempdir / "REPL0001.tmp", reply);
  write_file(dir / "secret", packed_message(80, 's'));
  const std::map<std::string, std::string> strays = {
      {"REPLAY.txt", "a sysop's notes\r\n"},
      {"REPL0002.tmp", ""},
      {"REPL0003.tmp", reply + reply},                        // two messages
      {"REPL0004.tmp", reply + "x"},                          // bytes after the text
      {"REPL0005.tmp", reply.substr(0, reply.size() - 1)},    // text without its NUL
      {"REPL0006.tmp", le16(7) + reply.substr(2)},            // not a type-2 message
      // names past their bounds, which would make the tosser reject the packet
      {"REPL0009.tmp", packed_message_named(std::string(36, 't'), "from", "subj")},
      {"REPL0010.tmp", packed_message_named("to", std::string(36, 'f'), "subj")},
      {"REPL0011.tmp", packed_message_named("to", "from", std::string(72, 's'))},
  };
  for (const auto& [name, bytes] : strays) write_file(tempdir / name, bytes);
  fs::create_symlink(dir / "secret", tempdir / "REPL0007.tmp");
  ASSERT_EQ(mkfifo((tempdir / "REPL0008.tmp").c_str(), 0600), 0);

  testing::internal::CaptureStdout();
  pack();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file(inbound / "KEST0001.PKT"),
            packet_header_bytes(1995, 11, 31, 23, 59, 58) + reply + std::string(2, '\0'));
  for (const auto& [name, bytes] : strays) {
    EXPECT_EQ(read_file(tempdir / name), bytes) << name;
    EXPECT_NE(console.find((tempdir / name).string() + " is not one whole packed message"),
              std::string::npos)
        << name;
  }
  EXPECT_NE(console.find("REPL0007.tmp is a symbolic link; left where it is, not packed"),
            std::string::npos);
  EXPECT_NE(console.find("REPL0008.tmp is not a regular file"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(tempdir / "REPL0007.tmp"));
  EXPECT_FALSE(fs::exists(tempdir / "REPL0001.tmp"));
}

TEST_F(Packets, NamesAtTheirBoundsArePacked) {
  write_file(tempdir / "REPL0001.tmp",
             packed_message_named(std::string(35, 't'), std::string(35, 'f'), std::string(71, 's')));
  pack();
  const pktread::Packet packet = pktread::read_packet_file(inbound / "KEST0001.PKT");
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].subject, std::string(71, 's'));
  EXPECT_FALSE(fs::exists(tempdir / "REPL0001.tmp"));
}

// In a temporary directory that others share, a reply file that another
// user owns, or that others may write, could carry anything: it is left
// where it is and named in the log.
TEST_F(Packets, ReplyFilesOthersCouldChangeAreLeftAndNamed) {
  const std::string reply = packed_message(100);
  struct Stray {
    const char* name;
    fs::perms permissions;
    bool foreign_owner;
    const char* why;
  };
  std::vector<Stray> strays = {
      {"REPL0002.tmp", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write,
       false, "writable by other users"},
      {"REPL0003.tmp", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write,
       false, "writable by other users"},
  };
  // Only the superuser can give a file away.
  if (geteuid() == 0) {
    strays.push_back({"REPL0004.tmp", fs::perms::owner_read | fs::perms::owner_write, true,
                      "owned by another user"});
  }
  write_file(tempdir / "REPL0001.tmp", reply);
  for (const Stray& stray : strays) {
    write_file(tempdir / stray.name, reply);
    fs::permissions(tempdir / stray.name, stray.permissions);
    if (stray.foreign_owner) {
      ASSERT_EQ(chown((tempdir / stray.name).c_str(), 65534, 65534), 0);
    }
  }
  testing::internal::CaptureStdout();
  pack();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file(inbound / "KEST0001.PKT"),
            packet_header_bytes(1995, 11, 31, 23, 59, 58) + reply + std::string(2, '\0'));
  for (const Stray& stray : strays) {
    EXPECT_EQ(read_file(tempdir / stray.name), reply) << stray.name;
    EXPECT_NE(console.find((tempdir / stray.name).string() + " is " + stray.why +
                           "; left where it is, not packed"),
              std::string::npos)
        << stray.name << console;
  }
}

TEST_F(Packets, LargeReplyIsAppendedWhole) {
  std::string big = packed_message(200000, 'z');
  big[100] = 'A';
  write_file(tempdir / "REPL0001.tmp", big);
  pack();
  EXPECT_EQ(read_file(inbound / "KEST0001.PKT").substr(pktlayout::packet::kHeaderSize), big + '\0' + '\0');
}

TEST_F(Packets, RealRepliesMakeAReadablePacket) {
  write_file(dir / "MSGT0001.tmp", "FOO.ZIP  Packer\n");
  reply_with_listing_file("FOO.ZIP  Packer\n", kOurs, "REPL0002.tmp");
  reply_with_listing_file("BAR.ZIP  Tools\n", kOursPoint5, "REPL0003.tmp");
  pack();
  const pktread::Packet packet = pktread::read_packet_file(inbound / "KEST0001.PKT");
  ASSERT_EQ(packet.messages.size(), 2u);
  EXPECT_EQ(packet.bytes_after_end, 0u);
  for (const pktread::PackedMessage& message : packet.messages) {
    EXPECT_EQ(message.dest_node, 10);
    EXPECT_EQ(message.attribute, 257);
    EXPECT_EQ(message.date_field, bytes_of("31 Dec 95  23:59:59\0", 20));
  }
}

TEST_F(Packets, WaitingPacketIsNeverOverwritten) {
  write_file(inbound / "KEST0001.PKT", "waiting");
  write_file(inbound / "KEST0002.PK~", "someone's unfinished packet");
  write_file(tempdir / "REPL0001.tmp", packed_message(50));
  pack();
  EXPECT_EQ(read_file(inbound / "KEST0001.PKT"), "waiting");
  EXPECT_EQ(read_file(inbound / "KEST0003.PKT").size(), 110u);
  EXPECT_EQ(names_in(inbound),
            (std::vector<std::string>{"KEST0001.PKT", "KEST0002.PK~", "KEST0003.PKT"}));

  // The digits count round within their width; the name keeps eight characters.
  write_file(inbound / "KEST9999.PKT", "waiting");
  pack("KEST9999.tmp");
  EXPECT_TRUE(fs::exists(inbound / "KEST0000.PKT"));
  // A temporary name past four digits gives a packet name of eight.
  pack("KEST10005.tmp");
  EXPECT_TRUE(fs::exists(inbound / "KEST0005.PKT"));
}

// More than ten thousand replies in one run ran the reply names out: a long
// stall, a fatal stop, a file named '~' and no packet. Past four digits the
// names grow, and the packer takes them like any other.
TEST_F(Packets, RunPastTenThousandNamesStillPacksEveryReply) {
  if constexpr (!flavour::kCountedTempNames) GTEST_SKIP() << "smallest free numbers always grow";
  for (int number = 1; number <= 9999; ++number) {
    platform::make_temp_name(tempdir.string(), "REPL", false);
  }
  for (int reply = 0; reply < 2; ++reply) {
    const std::string name = platform::make_temp_name(tempdir.string(), "REPL", false);
    write_file(dir / "MSGT.tmp", "FOO.ZIP\n");
    CreateReplyPaket(name, (dir / "MSGT.tmp").string(), kReplyWithShortOrigin);
  }
  EXPECT_EQ(names_in(tempdir), (std::vector<std::string>{"REPL10000.tmp", "REPL10001.tmp"}));
  pack(fs::path(platform::make_temp_name(tempdir.string(), "KEST", true)).filename().string());
  EXPECT_EQ(names_in(inbound), std::vector<std::string>{"KEST0002.PKT"});
  EXPECT_EQ(pktread::read_packet_file(inbound / "KEST0002.PKT").messages.size(), 2u);
  EXPECT_TRUE(names_in(tempdir).empty());
  EXPECT_FALSE(fs::exists(dir / "~"));
}

// Two large runs a few minutes apart gave many replies the same MSGIDs:
// each reply moves the serial a second ahead of the clock.
TEST_F(Packets, MsgidSerialsAreUniqueAcrossRuns) {
  const fs::path state = dir / "kestra.msgid";
  const auto serial_of = [&](const char* name) {
    const std::string text = read_reply(reply_with_listing_file("", kOurs, name)).text;
    return text.substr(text.find("2:246/1 ") + 8, 8);
  };
  const auto new_run = [&] {
    spool.serials = MsgidSerials{};
    StartMsgidSerials(state.string());
  };
  new_run();
  EXPECT_EQ(serial_of("REPL0001.tmp"), serial_text(now));
  EXPECT_EQ(serial_of("REPL0002.tmp"), serial_text(now + 1));
  pack();
  const std::string kept = read_file(state);
  EXPECT_EQ(std::stoul(kept), now + 1);
  EXPECT_EQ(kept.substr(0, kept.size() / 2), kept.substr(kept.size() / 2)) << "two copies";

  // The next run, in the same second or a minute later: after the last one.
  new_run();
  EXPECT_EQ(serial_of("REPL0003.tmp"), serial_text(now + 2));
  pack("KEST0002.tmp");
  platform::freeze_clock_for_testing(now + 60);
  new_run();
  EXPECT_EQ(serial_of("REPL0004.tmp"), serial_text(now + 60));
  pack("KEST0003.tmp");
  EXPECT_FALSE(fs::exists(dir / "kestra.msgid~"));

  // A run of an older version stopped between removing the state and
  // naming the new one left it under the new name only.
  fs::remove(state);
  write_file(dir / "kestra.msgid~", std::to_string(now + 500) + "\n");
  new_run();
  EXPECT_EQ(serial_of("REPL0005.tmp"), serial_text(now + 501));
  EXPECT_FALSE(fs::exists(dir / "kestra.msgid~")) << "the new state took its name";
  // Beside the state, a file under the new name was never named: no serial
  // was given from it.
  fs::remove(tempdir / "REPL0005.tmp");
  write_file(state, std::to_string(now + 600) + "\n");
  write_file(dir / "kestra.msgid~", std::to_string(now + 900) + "\n");
  new_run();
  EXPECT_EQ(serial_of("REPL0005.tmp"), serial_text(now + 601));
  fs::remove(tempdir / "REPL0005.tmp");
  fs::remove(dir / "kestra.msgid~");
  spool.serials = MsgidSerials{};
}

// The MSGID state never goes back: a copy damaged in place is told apart by
// its checksum and the other one used; where no copy can be trusted the run
// goes on from past any serial a state could have reserved (a year ahead of
// the clock), never from the clock.
TEST_F(Packets, DamagedSerialStateNeverTakesTheSerialsBack) {
  const fs::path state = dir / "kestra.msgid";
  const std::uint32_t year_ahead = now + 366 * 24 * 60 * 60;
  spool.serials = MsgidSerials{};
  StartMsgidSerials(state.string());
  reply_with_listing_file("", kOurs, "REPL0001.tmp");
  pack();
  const std::string good = read_file(state);  // now + 0, twice
  const std::size_t second_copy = good.size() / 2;
  struct Case {
    const char* what;
    std::string bytes;  // empty with `link`: a link to the good state
    bool link;
    std::uint32_t goes_on_from;
  };
  std::string first_damaged = good;
  first_damaged[1] ^= 1;
  std::string second_damaged = good;
  second_damaged[second_copy + 2] ^= 1;
  std::string both_damaged = first_damaged;
  both_damaged[second_copy + 2] ^= 1;
  const Case cases[] = {
      {"first copy damaged", first_damaged, false, static_cast<std::uint32_t>(now)},
      {"second copy damaged", second_damaged, false, static_cast<std::uint32_t>(now)},
      {"both copies damaged", both_damaged, false, year_ahead},
      {"garbage", "garbage", false, year_ahead},
      {"empty", "", false, year_ahead},
      {"a link", "", true, year_ahead},
      {"cut short", good.substr(0, 5), false, year_ahead},
      {"an older version's number", std::to_string(now + 7) + "\n", false,
       static_cast<std::uint32_t>(now + 7)},
      {"an older version's number far ahead", "4294967295\n", false, year_ahead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(state);
    if (c.link) {
      write_file(dir / "elsewhere", good);
      fs::create_symlink(dir / "elsewhere", state);
    } else {
      write_file(state, c.bytes);
    }
    spool.serials = MsgidSerials{};
    StartMsgidSerials(state.string());
    const std::string text = read_reply(reply_with_listing_file("", kOurs, "REPL0002.tmp")).text;
    EXPECT_EQ(text.substr(text.find("2:246/1 ") + 8, 8), serial_text(c.goes_on_from + 1));
    fs::remove(tempdir / "REPL0002.tmp");
  }
  // The state the last case left (its block reserved from a year ahead) is
  // trusted again, however far ahead of the clock it lies.
  spool.serials = MsgidSerials{};
  StartMsgidSerials(state.string());
  EXPECT_GT(NextMsgidSerial(), year_ahead + 1);
  spool.serials = MsgidSerials{};
}

// A run killed after its first reply never reaches the packer, which keeps
// the last serial: the serials must already be on the device by then.
TEST_F(Packets, SerialsAreReservedBeforeAReplyCarriesOne) {
  const fs::path state = dir / "kestra.msgid";
  const auto serial_of = [&](const char* name) {
    const std::string text = read_reply(reply_with_listing_file("", kOurs, name)).text;
    return std::stoul(text.substr(text.find("2:246/1 ") + 8, 8), nullptr, 16);
  };
  spool.serials = MsgidSerials{};
  StartMsgidSerials(state.string());
  const unsigned long first = serial_of("REPL0001.tmp");
  EXPECT_EQ(first, now);
  EXPECT_GE(std::stoul(read_file(state)), first) << "reserved before the reply was written";
  // Killed here; the next run in the same second goes on past the block.
  spool.serials = MsgidSerials{};
  StartMsgidSerials(state.string());
  const unsigned long second = serial_of("REPL0002.tmp");
  EXPECT_GT(second, first);
  // A run that ends normally keeps its last serial, not the block's end.
  pack();
  EXPECT_EQ(std::stoul(read_file(state)), second);
  spool.serials = MsgidSerials{};
}

TEST_F(Packets, InboundWithFinalSeparatorGetsNoSecond) {
  PackMsgPackets({.temp_name = "KEST0001.tmp",
                  .tempdir = tempdir.string(),
                  .inbound = inbound.string() + "/",
                  .time = {.year = 1995, .month = 1, .day = 1},
                  .origin = kOurs,
                  .destination = kOurs});
  EXPECT_EQ(names_in(inbound), std::vector<std::string>{"KEST0001.PKT"});
}

// What the run's end does after a fatal stop: it removes the files the run
// made for itself. A test that calls the packer alone does the same.
template <typename Body>
std::string fatal_text_after_the_end(Body&& body) {
  const std::string text = testing_support::fatal_text(body);
  platform::remove_leftovers();
  return text;
}

TEST_F(Packets, FailureLeavesNoPacketAndKeepsTheReplies) {
  write_file(tempdir / "REPL0001.tmp", packed_message(3000));
  // The packet may not grow past 1000 bytes: appending the reply fails, and
  // the stop names the unfinished packet and the reason.
  const testing_support::StopSeen stop =
      testing_support::stop_with_file_size_limit(1000, [&] { pack(); });
  EXPECT_EQ(stop.message, "PackMsgPackets: Could not write to mailpacket");
  EXPECT_TRUE(testing_support::mentions(
      stop.cause, "^" + inbound.string() + "/KEST[0-9]+\\.PK~: File too large$"))
      << stop.cause;
  EXPECT_TRUE(names_in(inbound).empty());
  EXPECT_EQ(read_file(tempdir / "REPL0001.tmp"), packed_message(3000));
}

TEST_F(Packets, UnlistableTemporaryDirectoryIsNamed) {
  const PacketJob packet{.temp_name = "KEST0001.tmp",
                          .tempdir = (dir / "no-such-dir").string(),
                          .inbound = inbound.string(),
                          .time = {.year = 1995, .month = 1, .day = 1},
                          .origin = kOurs,
                          .destination = kOurs};
  const testing_support::StopSeen stop = testing_support::fatal_stop([&] { PackMsgPackets(packet); });
  platform::remove_leftovers();
  EXPECT_TRUE(testing_support::mentions(stop.message, "no-such-dir")) << stop.message;
  EXPECT_EQ(stop.cause, (dir / "no-such-dir").string() + ": No such file or directory");
  EXPECT_TRUE(names_in(inbound).empty());
}

// The stop names the packet's unfinished name in the missing inbound.
TEST_F(Packets, MissingInboundDirectory) {
  fs::remove(inbound);
  const testing_support::StopSeen stop = testing_support::fatal_stop([&] { pack(); });
  platform::remove_leftovers();
  EXPECT_EQ(stop.message, "PackMsgPakets: Could not open temporary file for writing.");
  EXPECT_TRUE(testing_support::mentions(stop.cause, "^" + inbound.string() +
                                                        "/KEST[0-9]+\\.PK~: No such file or directory$"))
      << stop.cause;
}

}  // namespace
