#include "msgapi/msgapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/basewrite.h"
#include "msgapi/layout.h"
#include "platform/binary.h"
#include "support/blackbox.h"
#include "support/msgbases.h"

namespace {

using basewrite::PlainMessage;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace sq = msgapi::layout::squish;

using Kit = testing_support::KitTest;
using testing_support::read_back;

std::string text_of(const std::string& control) { return control.substr(0, control.find('\0')); }

std::uint32_t hex(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

PlainMessage request(std::string from, std::vector<std::string> control_lines) {
  PlainMessage message;
  message.from = std::move(from);
  message.to = "All";
  message.subject = "*.ZIP";
  message.origin = {2, 246, 1, 0};
  message.destination = {2, 246, 1, 0};
  message.control_lines = std::move(control_lines);
  message.body = "Hello.\r--- \r";
  return message;
}

// Real bases written by other software: every message reads with the
// header, control information and numbering their decode records.
TEST_F(Kit, ReadsRealBasesAsTheirDecodesSay) {
  struct RealBase {
    const char* fixture;
    std::uint16_t type;
    const char* area;  // below the copy of the fixture's before/
  };
  for (const RealBase& base : {RealBase{"squish", msgapi::kSquishBase, "REQUESTS"},
                               RealBase{"msg", msgapi::kMsgDirectory, ""},
                               RealBase{"tossed-msg", msgapi::kMsgDirectory, ""}}) {
    SCOPED_TRACE(base.fixture);
    TempDir temp;
    const fs::path fixture = fs::path("realbases") / base.fixture;
    testing_support::copy_fixture(fixture / "before", temp / "before");
    auto area =
        msgapi::open_area((temp / "before" / base.area).string(), msgapi::kOpenExisting, base.type);
    ASSERT_TRUE(area);
    const auto decodes = testing_support::read_json_lines(testing_support::fixtures_dir() /
                                                          fixture / "before.jsonl");
    std::uint32_t present = 0;
    for (const auto& decode : decodes) {
      if (decode.count("highest")) {
        EXPECT_EQ(area->highest, std::stoul(decode.at("highest")));
        continue;
      }
      if (decode.count("present")) continue;
      // *.MSG numbers are file numbers, which the decode gives as the uid.
      const std::uint32_t number = static_cast<std::uint32_t>(
          std::stoul(decode.at(base.type == msgapi::kSquishBase ? "n" : "uid")));
      SCOPED_TRACE(number);
      const auto read = read_back(*area, number);
      ASSERT_TRUE(read);
      ++present;
      EXPECT_EQ(read->header.attribute, hex(decode.at("attr")));
      EXPECT_EQ(read->header.from, decode.at("from"));
      EXPECT_EQ(read->header.to, decode.at("to"));
      EXPECT_EQ(read->header.subject, decode.at("subj"));
      EXPECT_EQ(read->header.origin, testing_support::parse_address(decode.at("orig")));
      EXPECT_EQ(read->header.destination, testing_support::parse_address(decode.at("dest")));
      EXPECT_EQ(read->header.date, decode.at("date"));
      EXPECT_EQ(read->control.size(), std::stoul(decode.at("ctrl_len")));
      EXPECT_EQ(text_of(read->control), decode.at("ctrl"));
    }
    std::uint32_t openable = 0;
    for (std::uint32_t n = 1; n <= area->highest; ++n) openable += read_back(*area, n) ? 1 : 0;
    EXPECT_EQ(present, 12u);  // every fixture holds twelve messages
    EXPECT_EQ(openable, present);
    msgapi::close_area(std::move(area));
  }
}

// Bases from our writer read back as written, and both formats present the
// same control information.
TEST_F(Kit, ReadsWrittenBasesOfBothFormatsAlike) {
  PlainMessage first = request("Peter Point", {"MSGID: 2:246/10.3 1a2b3c4d", "PID: TestEd 1.0"});
  first.origin = {2, 246, 10, 0};
  first.attribute = 0x0104;
  PlainMessage second = request("Nora Node", {});
  second.subject = std::string(80, 'S');  // longer than the field holds
  second.date = "16 Oct 95  08:00:02";
  const std::vector<PlainMessage> messages = {first, second};

  for (std::uint16_t type : {msgapi::kSquishBase, msgapi::kMsgDirectory}) {
    SCOPED_TRACE(type);
    TempDir temp;
    auto area = msgapi::open_area(testing_support::write_base(type, temp.path(), messages),
                                  msgapi::kOpenExisting, type);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->highest, 2u);
    const std::uint32_t squish_bits =
        type == msgapi::kSquishBase ? msgapi::layout::kAttrUidValid : 0;
    for (std::uint32_t n = 1; n <= 2; ++n) {
      const PlainMessage& plain = messages[n - 1];
      const auto read = read_back(*area, n);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->header.attribute, plain.attribute | squish_bits);
      EXPECT_EQ(read->header.from, plain.from);
      EXPECT_EQ(read->header.subject, plain.subject.substr(0, 71));
      EXPECT_EQ(read->header.origin, plain.origin);
      EXPECT_EQ(read->header.date, plain.date);
    }
    EXPECT_EQ(read_back(*area, 1)->control,
              std::string("\x01MSGID: 2:246/10.3 1a2b3c4d\x01PID: TestEd 1.0") + '\0');
    EXPECT_EQ(read_back(*area, 2)->control, "");
    EXPECT_FALSE(read_back(*area, 0));
    EXPECT_FALSE(read_back(*area, 3));
  }
}

TEST_F(Kit, MsgDirectoryNumbersAreFileNumbersWithGaps) {
  TempDir temp;
  basewrite::write_stored_message(temp.path(), 2, request("Two", {}));
  basewrite::write_stored_message(temp.path(), 7, request("Seven", {}));
  fs::rename(temp / "7.msg", temp / "7.MSG");  // written by a DOS program
  testing_support::write_file(temp / "12.txt", "not a message");
  testing_support::write_file(temp / "09.msg", "a name no writer gives");
  testing_support::write_file(temp / "lastread", "xx");
  fs::create_directory(temp / "30.msg");

  auto area = msgapi::open_area(temp.path().string(), msgapi::kOpenExisting, msgapi::kMsgDirectory);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->highest, 7u);
  for (std::uint32_t n = 1; n <= area->highest; ++n) {
    const auto read = read_back(*area, n);
    EXPECT_EQ(read.has_value(), n == 2 || n == 7) << n;
  }
  EXPECT_EQ(read_back(*area, 7)->header.from, "Seven");
}

TEST_F(Kit, EmptyAndMissingAreas) {
  TempDir temp;
  fs::create_directory(temp / "empty");
  basewrite::write_squish_base(temp / "EMPTY", {});
  for (const auto& [name, type] : {std::pair{temp / "empty", msgapi::kMsgDirectory},
                                   std::pair{temp / "EMPTY", msgapi::kSquishBase}}) {
    auto area = msgapi::open_area(name.string(), msgapi::kOpenExisting, type);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->highest, 0u);
    EXPECT_FALSE(msgapi::open_message(*area, msgapi::kReadWrite, 1));
  }
  EXPECT_FALSE(msgapi::open_area((temp / "absent").string(), 0, msgapi::kMsgDirectory));
  EXPECT_FALSE(msgapi::open_area((temp / "ABSENT").string(), 0, msgapi::kSquishBase));
  EXPECT_FALSE(msgapi::open_area((temp / "empty").string(), 0, msgapi::kSquishBase));
  EXPECT_FALSE(msgapi::open_area((temp / "EMPTY").string(), 0, 3));
  fs::remove(temp / "EMPTY.sqi");
  EXPECT_FALSE(msgapi::open_area((temp / "EMPTY").string(), 0, msgapi::kSquishBase));
  // Opening never creates anything.
  EXPECT_FALSE(fs::exists(temp / "absent"));
  EXPECT_FALSE(fs::exists(temp / "ABSENT.sqd"));
  EXPECT_FALSE(fs::exists(temp / "EMPTY.sqi"));
}

TEST(FindControlField, FindsOnlyTheFirstOccurrenceAfterAnSoh) {
  struct Case {
    std::string control;
    std::optional<std::string> field;
  };
  const std::string nul(1, '\0');
  const Case cases[] = {
      {"\x01MSGID: 2:246/10 1\x01PID: x" + nul, "MSGID: 2:246/10 1"},
      {"\x01PID: x\x01MSGID: 2:246/10 1" + nul, "MSGID: 2:246/10 1"},
      {"\x01PID: relay MSGID: 2:246/40 1" + nul, std::nullopt},
      {"\x01PID: relay MSGID: 2:246/80 6\x01MSGID: 2:246/81 7" + nul, std::nullopt},
      {"MSGID: 2:246/10 1" + nul, std::nullopt},  // nothing before the token
      {"\x01MSGID:" + nul, "MSGID:"},
      {"\x01PID: x" + nul + "\x01MSGID: 1:1/1 1", std::nullopt},  // past the terminator
      {"\x01MSGID: 1:2/3 4", "MSGID: 1:2/3 4"},                   // no terminator in the span
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(msgapi::find_control_field(c.control, "MSGID:"), c.field) << c.control;
  }
}

// A *.MSG header has no room for zones and points; other programs put them in
// control lines.
TEST_F(Kit, StoredMessageZonesAndPointsComeFromControlLines) {
  TempDir temp;
  PlainMessage netmail = request("Net Mail", {"INTL 1:123/456 3:21/7", "FMPT 5", "TOPT 9"});
  netmail.origin = {0, 21, 7, 0};
  netmail.destination = {0, 123, 456, 0};
  basewrite::write_msg_directory(temp.path(), {netmail, request("Echo Mail", {"MSGID: 1:1/1 1"})});
  auto area = msgapi::open_area(temp.path().string(), 0, msgapi::kMsgDirectory);
  ASSERT_TRUE(area);
  EXPECT_EQ(read_back(*area, 1)->header.origin, (NetAddress{3, 21, 7, 5}));
  EXPECT_EQ(read_back(*area, 1)->header.destination, (NetAddress{1, 123, 456, 9}));
  EXPECT_EQ(read_back(*area, 2)->header.origin, (NetAddress{2, 246, 1, 0}));
}

// A stored control block without a NUL is handed over with one byte more,
// the terminator.
TEST_F(Kit, UnterminatedControlGetsATerminator) {
  TempDir temp;
  basewrite::write_squish_base(temp / "REQ", {request("Una", {"MSGID: 2:246/10 1"})});
  auto data = testing_support::read_bytes(temp / "REQ.sqd");
  const std::size_t frame = sq::kBaseHeaderSize;
  const std::uint32_t stored = binary::u32(data, frame + sq::kFrameCtrlLength);
  binary::put_u32(data, frame + sq::kFrameCtrlLength, stored - 1);  // the NUL now opens the body
  testing_support::write_file(temp / "REQ.sqd", data);

  auto area = msgapi::open_area((temp / "REQ").string(), 0, msgapi::kSquishBase);
  ASSERT_TRUE(area);
  EXPECT_EQ(read_back(*area, 1)->control, std::string("\x01MSGID: 2:246/10 1") + '\0');
}

// Writing back stores only what marking changes; anything else is refused
// and nothing is written.
TEST_F(Kit, WriteBackRefusesWhatCannotBePatchedInPlace) {
  for (std::uint16_t type : {msgapi::kSquishBase, msgapi::kMsgDirectory}) {
    SCOPED_TRACE(type);
    TempDir temp;
    const std::string name =
        testing_support::write_base(type, temp.path(), {request("Rita", {"MSGID: 2:246/50 2"})});
    const auto before = testing_support::snapshot(temp.path());
    auto area = msgapi::open_area(name, 0, type);
    ASSERT_TRUE(area);

    auto message = msgapi::open_message(*area, msgapi::kReadWrite, 1);
    ASSERT_TRUE(message);
    msgapi::Header header;
    std::string control(msgapi::control_length(*message), '\0');
    ASSERT_EQ(msgapi::read_message(*message, header, control), 0);
    header.attribute |= msgapi::layout::kAttrReceived;

    msgapi::Header renamed = header;
    renamed.subject = "*.ARJ";
    EXPECT_NE(msgapi::write_message(*message, renamed, control), 0);
    std::string longer = control;
    longer.replace(longer.find("2:246"), 1, "3");
    EXPECT_NE(msgapi::write_message(*message, header, longer), 0);
    msgapi::close_message(std::move(message));

    auto read_only = msgapi::open_message(*area, 1, 1);
    EXPECT_NE(msgapi::write_message(*read_only, header, control), 0);
    msgapi::close_message(std::move(read_only));
    msgapi::close_area(std::move(area));
    EXPECT_EQ(testing_support::difference_from(temp.path(), before), "");
  }
}

// The kit says what is wrong with a damaged base or message and writes
// nothing: a base damaged as a whole opens as no area, a damaged message as
// no message, and the other messages read as before.
TEST_F(Kit, DamageIsReportedAndNothingIsWritten) {
  using Damage = void (*)(std::vector<std::uint8_t> & data, std::vector<std::uint8_t> & index);
  struct Case {
    const char* what;
    Damage damage;
    bool whole_base;          // else message 1 is damaged
    const char* said;         // part of what the kit says
    bool second_readable = true;
  };
  const std::size_t frame = sq::kBaseHeaderSize;
  const Case cases[] = {
      {"short data file", [](auto& data, auto&) { data.resize(100); }, true,
       "REQ.sqd is shorter than its base header"},
      {"bad base header", [](auto& data, auto&) { binary::put_u16(data, sq::kBaseLength, 200); },
       true, "does not begin with a Squish base header"},
      {"bad frame header size",
       [](auto& data, auto&) { binary::put_u16(data, sq::kBaseFrameHeaderSize, 32); }, true,
       "does not begin with a Squish base header"},
      {"index shorter than the count", [](auto&, auto& index) { index.resize(12); }, true,
       "REQ.sqi holds fewer records than the base's 2 messages"},
      {"frame offset past the end",
       [](auto&, auto& index) { binary::put_u32(index, sq::kIndexFrame, 0x00FFFFF0); }, false,
       "its frame lies outside"},
      {"frame offset inside the base header",
       [](auto&, auto& index) { binary::put_u32(index, sq::kIndexFrame, 0); }, false,
       "its frame lies outside"},
      {"no frame id", [](auto& data, auto&) { binary::put_u32(data, frame, 0x12345678); }, false,
       "no message frame at offset 256 of"},
      {"free frame", [](auto& data, auto&) { binary::put_u16(data, frame + sq::kFrameType, 1); },
       false, "no message frame at offset 256"},
      {"control length past the message",
       [](auto& data, auto&) { binary::put_u32(data, frame + sq::kFrameCtrlLength, 0x7FFFFFFF); },
       false, "its control information runs past the end of the message"},
      {"message longer than its frame",
       [](auto& data, auto&) { binary::put_u32(data, frame + sq::kFrameLength, 10); }, false,
       "it is longer than its frame"},
      {"truncated data file",
       [](auto& data, auto& index) {
         // Message 1 is made to lie last, in the cut, where message 2 lies.
         binary::put_u32(index, sq::kIndexFrame, binary::u32(index, sq::kIndexRecordSize));
         data.resize(data.size() - 50);
       },
       false, "its frame runs past the end of", false},
  };
  const std::vector<PlainMessage> messages = {request("One", {"MSGID: 2:246/10 1"}),
                                              request("Two", {"MSGID: 2:246/20 2"})};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    basewrite::write_squish_base(temp / "REQ", messages);
    auto data = testing_support::read_bytes(temp / "REQ.sqd");
    auto index = testing_support::read_bytes(temp / "REQ.sqi");
    c.damage(data, index);
    testing_support::write_file(temp / "REQ.sqd", data);
    testing_support::write_file(temp / "REQ.sqi", index);
    const auto before = testing_support::snapshot(temp.path());

    std::string damage;
    auto area = msgapi::open_area((temp / "REQ").string(), 0, msgapi::kSquishBase, &damage);
    if (c.whole_base) {
      EXPECT_FALSE(area);
    } else {
      ASSERT_TRUE(area);
      EXPECT_EQ(damage, "");
      EXPECT_FALSE(msgapi::open_message(*area, msgapi::kReadWrite, 1, &damage));
      const auto second = read_back(*area, 2);
      EXPECT_EQ(second.has_value(), c.second_readable);
      if (second) {
        EXPECT_EQ(second->header.from, "Two");
      }
    }
    EXPECT_NE(damage.find(c.said), std::string::npos) << damage;
    area.reset();
    EXPECT_EQ(testing_support::difference_from(temp.path(), before), "");
  }

  TempDir temp;
  basewrite::write_msg_directory(temp.path(), messages);
  fs::resize_file(temp / "1.msg", 150);
  const auto before = testing_support::snapshot(temp.path());
  std::string damage;
  auto area = msgapi::open_area(temp.path().string(), 0, msgapi::kMsgDirectory, &damage);
  ASSERT_TRUE(area);
  EXPECT_FALSE(msgapi::open_message(*area, msgapi::kReadWrite, 1, &damage));
  EXPECT_EQ(damage, "1.msg is shorter than a message header");
  ASSERT_TRUE(read_back(*area, 2));
  EXPECT_EQ(read_back(*area, 2)->header.from, "Two");
  area.reset();
  EXPECT_EQ(testing_support::difference_from(temp.path(), before), "");
}

// A *.MSG area is walked by the numbers of its files: a stray file with the
// highest number there is costs nothing.
TEST_F(Kit, MessageNumbersAreWalkedAsTheyExist) {
  const std::vector<PlainMessage> messages = {request("One", {}), request("Two", {})};
  TempDir temp;
  basewrite::write_msg_directory(temp.path(), messages);
  fs::rename(temp / "2.msg", temp / "7.msg");
  fs::copy_file(temp / "1.msg", temp / "4294967295.msg");
  auto area = msgapi::open_area(temp.path().string(), 0, msgapi::kMsgDirectory);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->highest, 4294967295u);
  std::vector<std::uint32_t> walked;
  for (auto n = msgapi::next_message_number(*area, 0); n; n = msgapi::next_message_number(*area, *n)) {
    walked.push_back(*n);
  }
  EXPECT_EQ(walked, (std::vector<std::uint32_t>{1, 7, 4294967295u}));

  basewrite::write_squish_base(temp / "REQ", messages);
  auto squish = msgapi::open_area((temp / "REQ").string(), 0, msgapi::kSquishBase);
  ASSERT_TRUE(squish);
  EXPECT_EQ(msgapi::next_message_number(*squish, 0), 1u);
  EXPECT_EQ(msgapi::next_message_number(*squish, 1), 2u);
  EXPECT_EQ(msgapi::next_message_number(*squish, 2), std::nullopt);
}

}  // namespace
