#include "ftndump/body.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "msgapi/layout.h"
#include "platform/binary.h"

namespace ftndump {

namespace {

namespace fs = std::filesystem;
namespace sq = msgapi::layout::squish;
namespace st = msgapi::layout::stored;
namespace jm = msgapi::layout::jam;

// The whole file, or none when it is not there.
std::optional<binary::Bytes> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return binary::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first of the names that is there: DOS programs write upper-case names.
std::optional<binary::Bytes> either_file(const fs::path& lower, const fs::path& upper) {
  if (auto bytes = file_bytes(lower)) return bytes;
  return file_bytes(upper);
}

std::string up_to_nul(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::optional<std::string> stored_message_body(const std::string& directory, std::uint32_t number) {
  const std::string name = std::to_string(number);
  const auto bytes = either_file(fs::path(directory) / (name + ".msg"),
                                 fs::path(directory) / (name + ".MSG"));
  if (!bytes) return std::nullopt;
  binary::require(bytes->size(), 0, st::kHeaderSize);
  return up_to_nul(std::span(*bytes).subspan(st::kHeaderSize));
}

std::optional<std::string> squish_message_body(const std::string& base, std::uint32_t number) {
  const auto index = either_file(base + ".sqi", base + ".SQI");
  const auto data = either_file(base + ".sqd", base + ".SQD");
  if (!index || !data || number == 0) return std::nullopt;
  const std::size_t record = (std::size_t{number} - 1) * sq::kIndexRecordSize;
  if (record + sq::kIndexRecordSize > index->size()) return std::nullopt;
  const std::size_t frame = binary::u32(*index, record + sq::kIndexFrame);
  if (binary::u32(*data, frame + sq::kFrameIdField) != sq::kFrameId) {
    throw binary::FormatError("no frame at offset " + std::to_string(frame));
  }
  const std::size_t used = binary::u32(*data, frame + sq::kFrameMsgLength);
  const std::size_t control = binary::u32(*data, frame + sq::kFrameCtrlLength);
  if (used < sq::kHeaderSize || used - sq::kHeaderSize < control) {
    throw binary::FormatError("frame at offset " + std::to_string(frame) +
                              " holds less than its header and control information");
  }
  const std::size_t start = frame + sq::kFrameHeaderSize + sq::kHeaderSize + control;
  const std::size_t length = used - sq::kHeaderSize - control;
  binary::require(data->size(), start, length);
  return up_to_nul(std::span(*data).subspan(start, length));
}

std::optional<std::string> jam_message_body(const std::string& base, std::uint32_t number) {
  const auto headers = either_file(base + ".jhr", base + ".JHR");
  const auto texts = either_file(base + ".jdt", base + ".JDT");
  const auto index = either_file(base + ".jdx", base + ".JDX");
  if (!headers || !texts || !index) return std::nullopt;
  const std::uint32_t first = std::max<std::uint32_t>(binary::u32(*headers, jm::kBaseBaseMsgNum), 1);
  if (number < first) return std::nullopt;
  const std::size_t record = (std::size_t{number} - first) * jm::kIndexRecordSize;
  if (record + jm::kIndexRecordSize > index->size()) return std::nullopt;
  const std::size_t header = binary::u32(*index, record + jm::kIndexHeaderOffset);
  if (binary::u32(*headers, header + jm::kSignatureField) != jm::kSignature) {
    throw binary::FormatError("no message header at offset " + std::to_string(header));
  }
  const std::size_t start = binary::u32(*headers, header + jm::kTextOffset);
  const std::size_t length = binary::u32(*headers, header + jm::kTextLength);
  binary::require(texts->size(), start, length);
  return up_to_nul(std::span(*texts).subspan(start, length));
}

}  // namespace ftndump
