#include "scan/areascan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/basewrite.h"
#include "msgapi/layout.h"
#include "platform/binary.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"
#include "support/faultdisk.h"
#include "support/msgbases.h"

namespace {

using basewrite::PlainMessage;
using testing_support::Snapshot;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace layout = msgapi::layout;

using RequestTest = testing_support::KitTest;

struct Mark {
  std::uint32_t number;
  NetAddress origin;
};

// The files of a base after marking: `before` with exactly the named fields
// patched, and no other byte changed.
Snapshot marked(std::uint16_t type, Snapshot files, const std::vector<Mark>& marks) {
  for (const Mark& mark : marks) {
    if (type == msgapi::kSquishBase) {
      auto& data = files.at("REQUESTS.sqd");
      auto& index = files.at("REQUESTS.sqi");
      const std::size_t record = (mark.number - 1) * layout::squish::kIndexRecordSize;
      const std::size_t header = binary::u32(index, record + layout::squish::kIndexFrame) +
                                 layout::squish::kFrameHeaderSize;
      const std::size_t origin = header + layout::squish::kOrigin;
      binary::put_u32(data, header + layout::squish::kAttr,
                      binary::u32(data, header + layout::squish::kAttr) | layout::kAttrReceived);
      binary::put_u16(data, origin, mark.origin.zone);
      binary::put_u16(data, origin + 2, mark.origin.net);
      binary::put_u16(data, origin + 4, mark.origin.node);
      binary::put_u16(data, origin + 6, mark.origin.point);
      const std::size_t hash = record + layout::squish::kIndexHash;
      binary::put_u32(index, hash, binary::u32(index, hash) | layout::squish::kHashReceivedBit);
    } else {
      auto& file = files.at(std::to_string(mark.number) + ".msg");
      const std::uint16_t attribute = binary::u16(file, layout::stored::kAttribute);
      binary::put_u16(file, layout::stored::kAttribute, attribute | layout::kAttrReceived);
      binary::put_u16(file, layout::stored::kOrigNet, mark.origin.net);
      binary::put_u16(file, layout::stored::kOrigNode, mark.origin.node);
    }
  }
  return files;
}

struct MsgidCase {
  const char* what;
  std::vector<std::string> control_lines;
  std::optional<NetAddress> origin;  // none: not a request
};

const std::vector<MsgidCase>& msgid_cases() {
  static const std::vector<MsgidCase> cases = {
      {"with point", {"MSGID: 2:246/10.3 1a2b3c4d", "PID: TestEd 1.0"}, NetAddress{2, 246, 10, 3}},
      {"without point", {"MSGID: 2:246/20 0badf00d"}, NetAddress{2, 246, 20, 0}},
      {"domain suffix", {"MSGID: 2:246/10@fidonet 12345678"}, NetAddress{2, 246, 10, 0}},
      {"65537", {"MSGID: 2:65537/6.7 00000001"}, NetAddress{2, 1, 6, 7}},
      {"no digits", {"MSGID: <abc@example.org> 1234abcd"}, NetAddress{0, 0, 0, 0}},
      {"other zone, after PID",
       {"PID: TestEd 1.0", "MSGID: 1:123/456 5"},
       NetAddress{1, 123, 456, 0}},
      {"ends after the net", {"MSGID: 1:2"}, NetAddress{1, 2, 0, 0}},
      {"token only", {"MSGID:"}, NetAddress{0, 0, 0, 0}},
      // A number without digits leaves the position where it was.
      {"empty net", {"MSGID: 2::5/6 1"}, NetAddress{2, 0, 0, 0}},
      {"inside another kludge", {"PID: relay MSGID: 2:246/40 1", "TZUTC: 0100"}, std::nullopt},
      {"inside, then real", {"PID: relay MSGID: 2:246/80 6", "MSGID: 2:246/81 7"}, std::nullopt},
      {"no MSGID", {"PID: TestEd 1.0"}, std::nullopt},
      {"no control information", {}, std::nullopt},
  };
  return cases;
}

std::vector<PlainMessage> requests_of(const std::vector<MsgidCase>& cases) {
  std::vector<PlainMessage> messages;
  for (const MsgidCase& c : cases) {
    PlainMessage message;
    message.from = c.what;
    message.to = "All";
    message.subject = "*.ZIP";
    message.attribute = 0x0100;
    message.origin = {2, 246, 1, 0};
    message.destination = {2, 246, 1, 0};
    message.control_lines = c.control_lines;
    message.body = "Looking for zips.\r--- \r\x01PATH: 246/1\r";
    messages.push_back(message);
  }
  return messages;
}

// Only a whole address is answered: every separator in its place, each
// number within 16 bits, the zone not 0.
TEST(WholeMsgidAddress, OnlyAWholeAddressIsOne) {
  struct Case {
    const char* field;
    bool whole;
  } const cases[] = {
      {"MSGID: 2:246/10 1a2b3c4d", true},
      {"MSGID: 2:246/10.3 1a2b3c4d", true},
      {"MSGID:  2:5020/0@fidonet 1a2b3c4d", true},
      {"MSGID: 65535:65535/65535.65535 1", true},
      {"MSGID: 2:246/10", true},
      {"MSGID: 5f000001", false},
      {"MSGID: 12345678", false},
      {"MSGID: 1234@gate.example x", false},
      {"MSGID: 2:5020 5f000006", false},
      {"MSGID: 2:65537/6.7 00000001", false},
      {"MSGID: 0:246/10 1", false},
      {"MSGID: 2:246/10. 1", false},
      {"MSGID: 2:246/10.3.4 1", false},
      {"MSGID: 2:246/10@ 1", false},
      {"MSGID: 2/246:10 1", false},
      {"MSGID: 2::5/6 1", false},
      {"MSGID: 2:246/-1 1", false},
      {"MSGID: <abc@example.org> 1234abcd", false},
      {"MSGID:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(HasWholeAddress(c.field), c.whole);
  }
  EXPECT_EQ(MsgidAddressText("MSGID: 2:246/10@fidonet\t1"), "2:246/10@fidonet");
  const auto parsed = ParseWholeAddress("2:5020/1.7@fidonet");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->address, (NetAddress{2, 5020, 1, 7}));
  EXPECT_EQ(parsed->domain, "fidonet");
  EXPECT_EQ(AddressText(*parsed), "2:5020/1.7@fidonet");
}

// A reader pass over a base of every MSGID case: requests come back with
// their MSGID address and the attribute as it was; the stored messages gain
// the received bit and that address, and nothing else in the files changes.
// A second pass finds the bit set and changes nothing more.
TEST_F(RequestTest, MarksRequestsAndPatchesNothingElse) {
  const auto& cases = msgid_cases();
  for (std::uint16_t type : {msgapi::kSquishBase, msgapi::kMsgDirectory}) {
    SCOPED_TRACE(type == msgapi::kSquishBase ? "Squish" : "*.MSG");
    TempDir temp;
    const std::string name = testing_support::write_base(type, temp.path(), requests_of(cases));
    const Snapshot before = testing_support::snapshot(temp.path());
    const std::uint32_t attribute =
        0x0100 | (type == msgapi::kSquishBase ? layout::kAttrUidValid : 0);

    std::vector<Mark> marks;
    for (std::uint32_t pass = 1; pass <= 2; ++pass) {
      auto area = msgapi::open_area(name, msgapi::kOpenExisting, type);
      ASSERT_TRUE(area);
      ASSERT_EQ(area->highest, cases.size());
      for (std::uint32_t n = 1; n <= area->highest; ++n) {
        const MsgidCase& c = cases[n - 1];
        SCOPED_TRACE(c.what);
        const auto header = MarkRequest(*area, msgapi::kReadWrite, n);
        ASSERT_EQ(header != nullptr, c.origin.has_value());
        if (!header) continue;
        EXPECT_EQ(header->origin, *c.origin);
        EXPECT_EQ(header->from, c.what);
        EXPECT_EQ(header->attribute, pass == 1 ? attribute : attribute | layout::kAttrReceived);
        if (pass == 1) marks.push_back({n, *c.origin});
      }
      msgapi::close_area(std::move(area));
      EXPECT_EQ(testing_support::difference_from(temp.path(), marked(type, before, marks)), "");
    }
  }
}

// Reading gives each request the header that marking gives, and leaves
// every byte of the base as it was; messages to another name are no
// requests.
TEST_F(RequestTest, ReadingWritesNothing) {
  const auto& cases = msgid_cases();
  for (std::uint16_t type : {msgapi::kSquishBase, msgapi::kMsgDirectory}) {
    SCOPED_TRACE(type == msgapi::kSquishBase ? "Squish" : "*.MSG");
    TempDir temp;
    const std::string name = testing_support::write_base(type, temp.path(), requests_of(cases));
    const Snapshot before = testing_support::snapshot(temp.path());
    const std::uint32_t attribute =
        0x0100 | (type == msgapi::kSquishBase ? layout::kAttrUidValid : 0);

    auto area = msgapi::open_area(name, msgapi::kOpenExisting, type);
    ASSERT_TRUE(area);
    for (std::uint32_t n = 1; n <= area->highest; ++n) {
      const MsgidCase& c = cases[n - 1];
      SCOPED_TRACE(c.what);
      const auto header = ReadRequest(*area, msgapi::kReadWrite, n, std::string("aLL"));
      ASSERT_EQ(header != nullptr, c.origin.has_value());
      if (!header) continue;
      EXPECT_EQ(header->origin, *c.origin);
      EXPECT_EQ(header->attribute, attribute);
    }
    EXPECT_FALSE(ReadRequest(*area, msgapi::kReadWrite, 1, std::string("Kestra Robot")));
    msgapi::close_area(std::move(area));
    EXPECT_EQ(testing_support::difference_from(temp.path(), before), "");
  }
}

// An attribute with the bit already set comes back with it, and the stored
// word keeps every bit.
TEST_F(RequestTest, AlreadyReceivedComesBackWithTheBit) {
  PlainMessage already = requests_of({msgid_cases()[1]}).front();
  already.attribute = 0x0104;
  TempDir temp;
  basewrite::write_squish_base(temp / "REQUESTS", {already});
  const Snapshot before = testing_support::snapshot(temp.path());
  auto area = msgapi::open_area((temp / "REQUESTS").string(), 0, msgapi::kSquishBase);
  ASSERT_TRUE(area);
  const auto header = MarkRequest(*area, msgapi::kReadWrite, 1);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->attribute, 0x0104 | layout::kAttrUidValid);
  msgapi::close_area(std::move(area));
  EXPECT_EQ(testing_support::difference_from(
                temp.path(), marked(msgapi::kSquishBase, before, {{1, {2, 246, 20, 0}}})),
            "");
}

// Real bases: our pass leaves the Squish base and the *.MSG directory exactly
// as another program's marking pass did, and returns what that pass logged.
TEST_F(RequestTest, MarksRealBasesAsOtherSoftwareDoes) {
  for (const char* fixture : {"squish", "msg"}) {
    SCOPED_TRACE(fixture);
    const bool squish = std::string_view(fixture) == "squish";
    const fs::path source = fs::path("realbases") / fixture;
    TempDir temp;
    testing_support::copy_fixture(source / "before", temp / "base");
    const auto decodes =
        testing_support::read_json_lines(testing_support::fixtures_dir() / source / "before.jsonl");
    const auto log = testing_support::read_json_lines(testing_support::fixtures_dir() / source /
                                                      "markbase.jsonl");

    auto area = msgapi::open_area((temp / "base" / (squish ? "REQUESTS" : "")).string(), 0,
                                  squish ? msgapi::kSquishBase : msgapi::kMsgDirectory);
    ASSERT_TRUE(area);
    testing::internal::CaptureStdout();
    std::vector<std::unique_ptr<msgapi::Header>> returned(area->highest + 1);
    for (std::uint32_t n = 1; n <= area->highest; ++n) {
      returned[n] = MarkRequest(*area, msgapi::kReadWrite, n);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    msgapi::close_area(std::move(area));

    // The log goes by the other program's numbering: *.MSG files by their
    // place in the directory, which the decode maps to file numbers.
    std::size_t requests = 0;
    for (const auto& entry : log) {
      if (!entry.count("n") || entry.at("result") == "absent") continue;
      const std::size_t position = std::stoul(entry.at("n"));
      const std::uint32_t number =
          squish ? position : std::stoul(decodes.at(position - 1).at("uid"));
      SCOPED_TRACE(number);
      const auto& header = returned.at(number);
      ASSERT_EQ(header != nullptr, entry.at("result") == "marked");
      if (!header) continue;
      ++requests;
      EXPECT_EQ(header->attribute, std::stoul(entry.at("attr_before"), nullptr, 16));
      EXPECT_EQ(header->origin, testing_support::parse_address(entry.at("orig_written")));
    }
    EXPECT_EQ(requests, 9u);
    EXPECT_EQ(
        std::count_if(returned.begin(), returned.end(), [](const auto& h) { return h != nullptr; }),
        9);
    EXPECT_EQ(testing_support::difference_from(
                  temp / "base",
                  testing_support::snapshot(testing_support::fixtures_dir() / source / "after")),
              "");
  }
}

// A base written by a real tosser: only attribute, origNet and origNode
// change; the other program's rewrite of the same base changed more, so only
// those three fields are compared with it.
TEST_F(RequestTest, MarksATossersBaseInTheThreeFieldsOnly) {
  const fs::path source = fs::path("realbases") / "tossed-msg";
  TempDir temp;
  testing_support::copy_fixture(source / "before", temp / "base");
  const Snapshot before = testing_support::snapshot(temp / "base");
  const Snapshot other =
      testing_support::snapshot(testing_support::fixtures_dir() / source / "after");

  auto area = msgapi::open_area((temp / "base").string(), 0, msgapi::kMsgDirectory);
  ASSERT_TRUE(area);
  for (std::uint32_t n = 1; n <= area->highest; ++n) MarkRequest(*area, msgapi::kReadWrite, n);
  msgapi::close_area(std::move(area));

  Snapshot expected = before;
  for (auto& [file, bytes] : expected) {
    for (std::size_t field :
         {layout::stored::kOrigNode, layout::stored::kOrigNet, layout::stored::kAttribute}) {
      binary::put_u16(bytes, field, binary::u16(other.at(file), field));
    }
  }
  EXPECT_EQ(testing_support::difference_from(temp / "base", expected), "");
  EXPECT_NE(expected, before);
}

TEST_F(RequestTest, AFailedWriteBackStopsTheRun) {
  TempDir temp;
  const std::string name = testing_support::write_base(msgapi::kMsgDirectory, temp.path(),
                                                       requests_of({msgid_cases()[0]}));
  const Snapshot before = testing_support::snapshot(temp.path());
  // A message opened read-only cannot be written back: the console says so,
  // then the run stops.
  auto area = msgapi::open_area(name, 0, msgapi::kMsgDirectory);
  ::testing::internal::CaptureStdout();
  const std::string fatal = testing_support::fatal_text([&] { MarkRequest(*area, 1, 1); });
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ReadEchoMsg: Could not update Message.\n");
  EXPECT_EQ(fatal, "Program aborted\n");
  msgapi::close_area(std::move(area));
  EXPECT_EQ(testing_support::difference_from(temp.path(), before), "");
}

// Every message-base error that stops a run says, before the fixed texts,
// which file of the base failed and the system's reason: the disk is made to
// fail at each call of opening the area and marking a request in turn.
TEST_F(RequestTest, EveryMessageBaseStopNamesItsFileAndTheReason) {
  for (const std::uint16_t type : {msgapi::kMsgDirectory, msgapi::kSquishBase, msgapi::kJamBase}) {
    SCOPED_TRACE(type);
    const auto mark_with = [&](testing_support::FaultDisk& disk, const TempDir& temp) {
      const std::string name =
          testing_support::write_base(type, temp.path(), requests_of({msgid_cases()[0]}));
      const testing_support::ScopedDisk use(disk);
      auto area = msgapi::open_area(name, 0, type);
      if (!area) return std::string();
      ::testing::internal::CaptureStderr();
      std::string stopped;
      try {
        MarkRequest(*area, msgapi::kReadWrite, 1);
      } catch (const FatalStop& stop) {
        stopped = stop.message();
      }
      std::string said = ::testing::internal::GetCapturedStderr();
      msgapi::close_area(std::move(area));
      return stopped.empty() ? std::string() : said + stopped;
    };
    std::uint64_t calls = 0;
    {
      TempDir temp;
      testing_support::FaultDisk counting;
      EXPECT_EQ(mark_with(counting, temp), "");
      calls = counting.calls();
    }
    int stops = 0;
    for (std::uint64_t call = 1; call <= calls; ++call) {
      TempDir temp;
      testing_support::FaultDisk failing(testing_support::FaultMode::fail_once, call);
      const std::string said = mark_with(failing, temp);
      if (said.empty()) continue;
      ++stops;
      EXPECT_TRUE(testing_support::mentions(
          said, "^" + temp.path().string() +
                    "/[^\n]*: No space left on device\n"
                    "ReadEchoMsg: Could not (update|close) Message.\nProgram aborted\n$"))
          << "call " << call << ":\n" << said;
    }
    EXPECT_GT(stops, 0);
  }
}

}  // namespace
