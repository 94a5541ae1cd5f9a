#include "common/basewrite.h"

#include <gtest/gtest.h>

#include <vector>

#include "msgapi/layout.h"
#include "platform/binary.h"
#include "support/blackbox.h"

namespace {

using basewrite::PlainMessage;
using testing_support::TempDir;
namespace fs = std::filesystem;
namespace sq = msgapi::layout::squish;

// The first message of the real request bases, as its decode describes it.
PlainMessage point_request() {
  PlainMessage message;
  message.from = "Peter Point";
  message.to = "All";
  message.subject = "*.ZIP FOO?.TXT";
  message.origin = {2, 246, 10, 0};
  message.destination = {2, 246, 1, 0};
  message.date = "15 Oct 95  12:30:45";
  message.control_lines = {"MSGID: 2:246/10.3 1a2b3c4d", "PID: TestEd 1.0", "TZUTC: 0100"};
  message.body =
      "Looking for zips and FOO files.\r\r--- TestEd 1.0\r * Origin: Test point (2:246/10.3)\r"
      "SEEN-BY: 246/1 10\r\x01PATH: 246/1\r";
  return message;
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t length) {
  return {bytes.begin() + from, bytes.begin() + from + length};
}

TEST(BaseWriter, WritesAStoredMessageAsOtherSoftwareDoes) {
  TempDir temp;
  basewrite::write_stored_message(temp.path(), 1, point_request());
  EXPECT_EQ(
      testing_support::read_bytes(temp / "1.msg"),
      testing_support::read_bytes(testing_support::fixtures_dir() / "realbases/msg/before/1.msg"));
}

// The real base holds more messages; our base of the first one alone must
// have the same frame (but for its link to the next), the same index record,
// and the same base header but for the counts and frame offsets.
TEST(BaseWriter, WritesASquishBaseAsOtherSoftwareDoes) {
  TempDir temp;
  basewrite::write_squish_base(temp / "REQUESTS", {point_request()});
  const auto data = testing_support::read_bytes(temp / "REQUESTS.sqd");
  const auto index = testing_support::read_bytes(temp / "REQUESTS.sqi");
  const fs::path real = testing_support::fixtures_dir() / "realbases/squish/before";
  auto real_data = testing_support::read_bytes(real / "REQUESTS.sqd");
  const auto real_index = testing_support::read_bytes(real / "REQUESTS.sqi");

  const std::size_t frame = sq::kBaseHeaderSize;
  const std::size_t frame_size =
      sq::kFrameHeaderSize + binary::u32(real_data, frame + sq::kFrameLength);
  ASSERT_EQ(data.size(), frame + frame_size);
  binary::put_u32(real_data, frame + sq::kFrameNext, 0);
  EXPECT_EQ(slice(data, frame, frame_size), slice(real_data, frame, frame_size));
  EXPECT_EQ(index, slice(real_index, 0, sq::kIndexRecordSize));

  binary::put_u32(real_data, sq::kBaseNumMsg, 1);
  binary::put_u32(real_data, sq::kBaseHighMsg, 1);
  binary::put_u32(real_data, sq::kBaseNextUid, 2);
  binary::put_u32(real_data, sq::kBaseLastFrame, frame);
  binary::put_u32(real_data, sq::kBaseFirstFree, 0);
  binary::put_u32(real_data, sq::kBaseLastFree, 0);
  binary::put_u32(real_data, sq::kBaseEnd, static_cast<std::uint32_t>(data.size()));
  EXPECT_EQ(slice(data, 0, frame), slice(real_data, 0, frame));
}

TEST(BaseWriter, ChainsFramesInMessageOrder) {
  TempDir temp;
  PlainMessage received = point_request();
  received.attribute = msgapi::layout::kAttrReceived;
  basewrite::write_squish_base(temp / "REQUESTS", {point_request(), received, point_request()});
  const auto data = testing_support::read_bytes(temp / "REQUESTS.sqd");
  const auto index = testing_support::read_bytes(temp / "REQUESTS.sqi");
  ASSERT_EQ(index.size(), 3 * sq::kIndexRecordSize);
  std::uint32_t prev = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t record = k * sq::kIndexRecordSize;
    const std::uint32_t frame = binary::u32(index, record + sq::kIndexFrame);
    EXPECT_EQ(frame, k == 0 ? binary::u32(data, sq::kBaseFirstFrame)
                            : binary::u32(data, prev + sq::kFrameNext));
    EXPECT_EQ(binary::u32(data, frame + sq::kFramePrev), prev);
    EXPECT_EQ(binary::u32(index, record + sq::kIndexUid), k + 1);
    EXPECT_EQ(binary::u32(index, record + sq::kIndexHash), k == 1 ? 0x8000682Cu : 0x682Cu);
    prev = frame;
  }
  EXPECT_EQ(binary::u32(data, prev + sq::kFrameNext), 0u);
  EXPECT_EQ(binary::u32(data, sq::kBaseLastFrame), prev);
  EXPECT_EQ(binary::u32(data, sq::kBaseEnd), data.size());
}

}  // namespace
