// The JAM reader and marker, on bases the writer lays out and then damages,
// all on a disk in memory: what each message reads as, that a mark sets the
// read bit and nothing else, and that damage is told per message and leaves
// every byte as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/basewrite.h"
#include "msgapi/layout.h"
#include "msgapi/msgapi.h"
#include "platform/binary.h"
#include "platform/memdisk.h"
#include "support/blackbox.h"
#include "support/faultdisk.h"
#include "support/msgbases.h"

namespace {

using basewrite::PlainMessage;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace jm = msgapi::layout::jam;

PlainMessage request(std::string from, std::vector<std::string> control_lines) {
  PlainMessage message;
  message.from = std::move(from);
  message.to = "Kestra";
  message.subject = "*.ZIP LHA*";
  message.origin = {2, 246, 10, 3};
  message.control_lines = std::move(control_lines);
  message.body = "Please send me these.\r--- \r";
  return message;
}

// The files of a JAM base, by extension: "jhr", "jdt", "jdx", "jlr".
using JamFiles = std::map<std::string, binary::Bytes>;

JamFiles written(const std::vector<PlainMessage>& messages) {
  TempDir temp;
  basewrite::write_jam_base(temp / "REQ", messages);
  JamFiles files;
  for (const char* extension : {"jhr", "jdt", "jdx", "jlr"}) {
    files[extension] = testing_support::read_bytes(temp / (std::string("REQ.") + extension));
  }
  return files;
}

// The header offset of message `number` (from 1) as the index gives it.
std::uint32_t header_of(const JamFiles& files, std::uint32_t number) {
  return binary::u32(files.at("jdx"), (number - 1) * jm::kIndexRecordSize + jm::kIndexHeaderOffset);
}

// A disk in memory holding the base as /base/REQ.*, installed for the test.
class JamKit : public testing_support::KitTest {
 protected:
  void lay_out(const JamFiles& files) {
    for (const auto& [extension, bytes] : files) {
      ASSERT_TRUE(memory_.add_file("/base/REQ." + extension, std::string(bytes.begin(), bytes.end())));
    }
  }
  std::unique_ptr<msgapi::Area> open(std::string* damage = nullptr) {
    return msgapi::open_area("/base/REQ", msgapi::kOpenExisting, msgapi::kJamBase, damage);
  }
  std::map<std::string, std::string> files() { return memory_.files_below("/base"); }

  platform::MemoryDisk memory_;
  testing_support::ScopedDisk installed_{memory_};
};

TEST_F(JamKit, ReadsRequestsFromSubfieldsAndText) {
  PlainMessage first = request("Rita Requester", {"MSGID: 2:246/10.3 1a2b3c4d", "PID: TestEd 1.0",
                                                  "CHRS: LATIN-1 2"});
  first.attribute = 0x0001 | 0x0100;  // private, local
  first.date = "16 Oct 95  08:00:02";
  PlainMessage second = request("Otto Other", {});
  second.subject = std::string(90, 'S');
  // Control lines a writer left in the text, the first longer than one piece
  // the reader takes at a time.
  const std::string long_line = "X-LONG: " + std::string(700, 'x');
  second.body = "\x01MSGID: 1:104/42 5\r\n\x01" + long_line + "\rHello\r\x01PATH: 104/1\r";
  lay_out(written({first, second}));

  std::string damage;
  auto area = open(&damage);
  ASSERT_TRUE(area) << damage;
  EXPECT_EQ(area->highest, 2u);
  const auto one = testing_support::read_back(*area, 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->header.from, "Rita Requester");
  EXPECT_EQ(one->header.to, "Kestra");
  EXPECT_EQ(one->header.subject, "*.ZIP LHA*");
  EXPECT_EQ(one->header.origin, (NetAddress{2, 246, 10, 3}));
  EXPECT_EQ(one->header.date, "16 Oct 95  08:00:02");
  EXPECT_EQ(one->header.attribute, 0x0101u);
  EXPECT_EQ(one->control,
            std::string("\x01MSGID: 2:246/10.3 1a2b3c4d\x01PID: TestEd 1.0\x01" "CHRS: LATIN-1 2") +
                '\0');
  const auto two = testing_support::read_back(*area, 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->header.subject, std::string(71, 'S'));
  EXPECT_EQ(two->control, "\x01MSGID: 1:104/42 5\x01" + long_line + '\0');
  EXPECT_EQ(msgapi::find_control_field(two->control, "MSGID:"), "MSGID: 1:104/42 5");
  EXPECT_FALSE(testing_support::read_back(*area, 0));
  EXPECT_FALSE(testing_support::read_back(*area, 3));
}

// The mark is JAM's read bit in the fixed header and nothing else; a message
// already marked, or a write of nothing new, leaves every byte.
TEST_F(JamKit, MarkSetsTheReadBitAlone) {
  PlainMessage marked = request("Mark Marked", {"MSGID: 2:246/11 2"});
  marked.attribute = 0x0004;
  const JamFiles base = written({request("Rita", {"MSGID: 2:246/10 1"}), marked});
  lay_out(base);
  const auto before = files();

  auto area = open();
  ASSERT_TRUE(area);
  for (std::uint32_t number : {1u, 2u}) {
    auto message = msgapi::open_message(*area, msgapi::kReadWrite, number);
    ASSERT_TRUE(message);
    msgapi::Header header = message->stored;
    std::string control(msgapi::control_length(*message), '\0');
    ASSERT_EQ(msgapi::read_message(*message, header, control), 0);
    header.attribute |= msgapi::layout::kAttrReceived;
    header.origin = {2, 246, 99, 0};  // JAM keeps the origin it has
    EXPECT_EQ(msgapi::write_message(*message, header, control), 0);
    // Nothing but the received bit may change.
    msgapi::Header other = header;
    other.attribute |= 0x0200;
    EXPECT_NE(msgapi::write_message(*message, other, control), 0);
    EXPECT_EQ(msgapi::close_message(std::move(message)), 0);
  }
  EXPECT_EQ(msgapi::sync_area(*area), 0);

  auto after = files();
  const std::size_t attribute = header_of(base, 1) + jm::kAttribute;
  const std::string& headers = after.at("REQ.jhr");
  EXPECT_EQ(static_cast<std::uint8_t>(headers[attribute]),
            static_cast<std::uint8_t>(before.at("REQ.jhr")[attribute] | jm::kAttrRead));
  after.at("REQ.jhr")[attribute] = before.at("REQ.jhr")[attribute];
  EXPECT_EQ(after, before) << "a byte besides the read bit changed";
  EXPECT_TRUE(testing_support::read_back(*area, 1)->header.attribute & msgapi::layout::kAttrReceived);
}

// Deleted messages and unused index records are no messages, told by
// nobody; numbers start at the base's lowest number.
TEST_F(JamKit, DeletedAndUnusedNumbersAreSkippedQuietly) {
  JamFiles base = written({request("One", {"MSGID: 2:246/1 1"}), request("Two", {}),
                           request("Three", {"MSGID: 2:246/3 3"})});
  binary::put_u32(base["jhr"], header_of(base, 2) + jm::kAttribute,
                  binary::u32(base["jhr"], header_of(base, 2) + jm::kAttribute) | jm::kAttrDeleted);
  binary::put_u32(base["jdx"], 2 * jm::kIndexRecordSize + jm::kIndexToCrc, jm::kIndexUnused);
  binary::put_u32(base["jdx"], 2 * jm::kIndexRecordSize + jm::kIndexHeaderOffset, jm::kIndexUnused);
  binary::put_u32(base["jhr"], jm::kBaseBaseMsgNum, 100);
  base["jdx"].resize(base["jdx"].size() + 5);  // a record a writer is still adding
  lay_out(base);

  std::string damage;
  auto area = open(&damage);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->highest, 102u);
  std::vector<std::uint32_t> walked;
  for (auto n = msgapi::next_message_number(*area, 0); n; n = msgapi::next_message_number(*area, *n)) {
    if (msgapi::open_message(*area, 0, *n, &damage)) walked.push_back(*n);
    EXPECT_EQ(damage, "") << *n;
  }
  EXPECT_EQ(walked, std::vector<std::uint32_t>{100});
  EXPECT_FALSE(msgapi::open_message(*area, 0, 1));
}

// Damage is told per message and the message is passed over; a damaged base
// header opens no area. Nothing is written either way.
TEST_F(JamKit, DamageIsToldAndNothingIsWritten) {
  const JamFiles pristine = written({request("One", {"MSGID: 2:246/10 1"}),
                                     request("Two", {"MSGID: 2:246/20 2"})});
  const std::uint32_t first = header_of(pristine, 1);
  struct Case {
    const char* what;
    std::function<void(JamFiles&)> damage;
    const char* said;
    bool whole_base = false;
  };
  const std::vector<Case> cases = {
      {"wrong base signature", [](JamFiles& f) { f["jhr"][0] = 'X'; },
       "does not begin with a JAM base header", true},
      {"base header cut short", [](JamFiles& f) { f["jhr"].resize(1000); },
       "is shorter than its base header", true},
      {"index entry past the file",
       [](JamFiles& f) { binary::put_u32(f["jdx"], jm::kIndexHeaderOffset, 0x7FFFFFF0); },
       "its index entry points outside"},
      {"index entry into the base header",
       [](JamFiles& f) { binary::put_u32(f["jdx"], jm::kIndexHeaderOffset, 12); },
       "its index entry points outside"},
      {"index entry to no header",
       [&](JamFiles& f) { binary::put_u32(f["jdx"], jm::kIndexHeaderOffset, first + 4); },
       "its index entry points to no message header"},
      {"header past the file",
       [&](JamFiles& f) { binary::put_u32(f["jhr"], first + jm::kSubfieldLen, 0x10000); },
       "its header runs past the end of"},
      {"a subfield longer than the room",
       [&](JamFiles& f) {
         binary::put_u32(f["jhr"], first + jm::kHeaderSize + jm::kSubfieldDataLength, 5000);
       },
       "its subfields run past the length its header gives them"},
      {"subfields end within a head",
       [&](JamFiles& f) {
         binary::put_u32(f["jhr"], first + jm::kSubfieldLen,
                         binary::u32(f["jhr"], first + jm::kSubfieldLen) + 3);
       },
       "its subfields run past the length its header gives them"},
      {"text past the file",
       [&](JamFiles& f) { binary::put_u32(f["jhr"], first + jm::kTextLength, 100000); },
       "its text runs past the end of"},
      {"unknown revision", [&](JamFiles& f) { binary::put_u16(f["jhr"], first + jm::kRevision, 2); },
       "its header is of revision 2, not 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemoryDisk memory;
    testing_support::ScopedDisk on_memory(memory);
    JamFiles damaged = pristine;
    c.damage(damaged);
    for (const auto& [extension, bytes] : damaged) {
      ASSERT_TRUE(memory.add_file("/base/REQ." + extension, std::string(bytes.begin(), bytes.end())));
    }
    const auto before = memory.files_below("/base");

    std::string damage;
    auto area = msgapi::open_area("/base/REQ", msgapi::kOpenExisting, msgapi::kJamBase, &damage);
    if (c.whole_base) {
      EXPECT_FALSE(area);
    } else {
      ASSERT_TRUE(area);
      EXPECT_EQ(damage, "");
      EXPECT_FALSE(msgapi::open_message(*area, msgapi::kReadWrite, 1, &damage));
      const auto second = testing_support::read_back(*area, 2);
      ASSERT_TRUE(second);
      EXPECT_EQ(second->header.from, "Two");
    }
    EXPECT_NE(damage.find(c.said), std::string::npos) << damage;
    area.reset();
    EXPECT_EQ(memory.files_below("/base"), before);
  }
}

// A tosser that moved or rewrote the message while the run searched: the
// mark does not go into what is now another header.
TEST_F(JamKit, MarkRefusedWhenTheMessageChangedUnderUs) {
  const JamFiles base = written({request("One", {"MSGID: 2:246/10 1"}),
                                 request("Two", {"MSGID: 2:246/20 2"})});
  const struct {
    const char* what;
    const char* file;
    std::uint64_t offset;
    std::uint32_t value;
  } cases[] = {
      {"index moved", "/base/REQ.jdx", jm::kIndexHeaderOffset, header_of(base, 2)},
      {"header rewritten", "/base/REQ.jhr", header_of(base, 1) + jm::kDateWritten, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lay_out(base);
    auto area = open();
    ASSERT_TRUE(area);
    auto message = msgapi::open_message(*area, msgapi::kReadWrite, 1);
    ASSERT_TRUE(message);
    {
      platform::File file = platform::open_file(c.file, platform::OpenFor::updating);
      binary::Bytes bytes;
      binary::append_u32(bytes, c.value);
      ASSERT_TRUE(file.write_at(bytes.data(), bytes.size(), c.offset));
    }
    const auto before = files();
    msgapi::Header header = message->stored;
    header.attribute |= msgapi::layout::kAttrReceived;
    EXPECT_NE(msgapi::write_message(*message, header, {}), 0);
    message.reset();
    area.reset();
    EXPECT_EQ(files(), before);
  }
}

}  // namespace
