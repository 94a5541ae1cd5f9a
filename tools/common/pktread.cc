#include "common/pktread.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/binary.h"

namespace pktread {
namespace {

// FTS-0001 bounds of the names, their NUL included.
constexpr std::size_t kToNameBound = 36;
constexpr std::size_t kFromNameBound = 36;
constexpr std::size_t kSubjectBound = 72;
constexpr std::size_t kDateFieldSize = 20;

std::string at(std::size_t offset) { return " at offset " + std::to_string(offset); }

// A NUL-terminated text of at most `bound` bytes with its NUL (no bound when
// zero); `offset` is moved past the NUL.
std::string terminated_text(std::span<const std::uint8_t> bytes, std::size_t& offset,
                            std::size_t bound, const char* what) {
  const std::size_t start = std::min(offset, bytes.size());
  const std::size_t limit = bound == 0 ? bytes.size() : std::min(bytes.size(), start + bound);
  const auto nul = std::find(bytes.begin() + start, bytes.begin() + limit, 0);
  if (nul == bytes.begin() + limit) {
    throw binary::FormatError(std::string(what) + at(offset) +
                              (limit == bytes.size() ? " runs past the end of the packet"
                                                     : " is longer than its bound"));
  }
  std::string text(bytes.begin() + start, nul);
  offset = static_cast<std::size_t>(nul - bytes.begin()) + 1;
  return text;
}

}  // namespace

PacketHeader read_packet_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPacketHeaderSize) {
    throw binary::FormatError("packet header is short: " + std::to_string(bytes.size()) +
                              " bytes");
  }
  PacketHeader header;
  header.orig_node = binary::u16(bytes, 0);
  header.dest_node = binary::u16(bytes, 2);
  header.year = binary::u16(bytes, 4);
  header.month = binary::u16(bytes, 6);
  header.day = binary::u16(bytes, 8);
  header.hour = binary::u16(bytes, 10);
  header.minute = binary::u16(bytes, 12);
  header.second = binary::u16(bytes, 14);
  header.baud = binary::u16(bytes, 16);
  header.packet_type = binary::u16(bytes, 18);
  header.orig_net = binary::u16(bytes, 20);
  header.dest_net = binary::u16(bytes, 22);
  header.product_code = binary::u8(bytes, 24);
  header.serial = binary::u8(bytes, 25);
  std::copy_n(bytes.begin() + 26, header.password.size(), header.password.begin());
  header.orig_zone = binary::u16(bytes, 34);
  header.dest_zone = binary::u16(bytes, 36);
  std::copy_n(bytes.begin() + 38, header.fill.size(), header.fill.begin());
  return header;
}

PackedMessage read_packed_message(std::span<const std::uint8_t> bytes, std::size_t& offset) {
  if (offset > bytes.size() || bytes.size() - offset < kPackedMessageHeaderSize) {
    throw binary::FormatError("packed message header" + at(offset) + " is short");
  }
  PackedMessage message;
  message.offset = offset;
  message.type = binary::u16(bytes, offset);
  if (message.type != 2) {
    throw binary::FormatError("packed message type " + std::to_string(message.type) + at(offset));
  }
  message.orig_node = binary::u16(bytes, offset + 2);
  message.dest_node = binary::u16(bytes, offset + 4);
  message.orig_net = binary::u16(bytes, offset + 6);
  message.dest_net = binary::u16(bytes, offset + 8);
  message.attribute = binary::u16(bytes, offset + 10);
  message.cost = binary::u16(bytes, offset + 12);
  const auto date = bytes.subspan(offset + 14, kDateFieldSize);
  message.date_field.assign(date.begin(), date.end());
  offset += kPackedMessageHeaderSize;
  message.to_name = terminated_text(bytes, offset, kToNameBound, "to-name");
  message.from_name = terminated_text(bytes, offset, kFromNameBound, "from-name");
  message.subject = terminated_text(bytes, offset, kSubjectBound, "subject");
  message.text = terminated_text(bytes, offset, 0, "message text");
  return message;
}

Packet read_packet(std::span<const std::uint8_t> bytes) {
  Packet packet;
  packet.header = read_packet_header(bytes);
  std::size_t offset = kPacketHeaderSize;
  for (;;) {
    if (bytes.size() - offset < 2) {
      throw binary::FormatError("packet ends without its closing zero bytes" + at(offset));
    }
    if (binary::u16(bytes, offset) == 0) break;
    packet.messages.push_back(read_packed_message(bytes, offset));
  }
  packet.bytes_after_end = bytes.size() - offset - 2;
  return packet;
}

Packet read_packet_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw binary::FormatError("cannot open " + path.string());
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  try {
    return read_packet(bytes);
  } catch (const binary::FormatError& error) {
    throw binary::FormatError(path.string() + ": " + error.what());
  }
}

}  // namespace pktread
