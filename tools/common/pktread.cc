#include "common/pktread.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "mail/pktlayout.h"
#include "platform/binary.h"

namespace pktread {
namespace {

namespace pk = pktlayout::packet;
namespace pm = pktlayout::message;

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
  if (bytes.size() < pk::kHeaderSize) {
    throw binary::FormatError("packet header is short: " + std::to_string(bytes.size()) +
                              " bytes");
  }
  PacketHeader header;
  header.orig_node = binary::u16(bytes, pk::kOrigNode);
  header.dest_node = binary::u16(bytes, pk::kDestNode);
  header.year = binary::u16(bytes, pk::kYear);
  header.month = binary::u16(bytes, pk::kMonth);
  header.day = binary::u16(bytes, pk::kDay);
  header.hour = binary::u16(bytes, pk::kHour);
  header.minute = binary::u16(bytes, pk::kMinute);
  header.second = binary::u16(bytes, pk::kSecond);
  header.baud = binary::u16(bytes, pk::kBaud);
  header.packet_type = binary::u16(bytes, pk::kPacketType);
  header.orig_net = binary::u16(bytes, pk::kOrigNet);
  header.dest_net = binary::u16(bytes, pk::kDestNet);
  header.product_code = binary::u8(bytes, pk::kProductCode);
  header.serial = binary::u8(bytes, pk::kSerial);
  std::copy_n(bytes.begin() + pk::kPassword, header.password.size(), header.password.begin());
  header.orig_zone = binary::u16(bytes, pk::kOrigZone);
  header.dest_zone = binary::u16(bytes, pk::kDestZone);
  std::copy_n(bytes.begin() + pk::kFill, header.fill.size(), header.fill.begin());
  return header;
}

PackedMessage read_packed_message(std::span<const std::uint8_t> bytes, std::size_t& offset) {
  if (offset > bytes.size() || bytes.size() - offset < pm::kHeaderSize) {
    throw binary::FormatError("packed message header" + at(offset) + " is short");
  }
  PackedMessage message;
  message.offset = offset;
  message.type = binary::u16(bytes, offset + pm::kMessageType);
  if (message.type != pm::kType) {
    throw binary::FormatError("packed message type " + std::to_string(message.type) + at(offset));
  }
  message.orig_node = binary::u16(bytes, offset + pm::kOrigNode);
  message.dest_node = binary::u16(bytes, offset + pm::kDestNode);
  message.orig_net = binary::u16(bytes, offset + pm::kOrigNet);
  message.dest_net = binary::u16(bytes, offset + pm::kDestNet);
  message.attribute = binary::u16(bytes, offset + pm::kAttribute);
  message.cost = binary::u16(bytes, offset + pm::kCost);
  const auto date = bytes.subspan(offset + pm::kDateTime, pm::kDateWidth);
  message.date_field.assign(date.begin(), date.end());
  offset += pm::kHeaderSize;
  message.to_name = terminated_text(bytes, offset, pm::kToNameBound, "to-name");
  message.from_name = terminated_text(bytes, offset, pm::kFromNameBound, "from-name");
  message.subject = terminated_text(bytes, offset, pm::kSubjectBound, "subject");
  message.text = terminated_text(bytes, offset, 0, "message text");
  return message;
}

Packet read_packet(std::span<const std::uint8_t> bytes) {
  Packet packet;
  packet.header = read_packet_header(bytes);
  std::size_t offset = pk::kHeaderSize;
  for (;;) {
    if (bytes.size() - offset < pk::kEndSize) {
      throw binary::FormatError("packet ends without its closing zero bytes" + at(offset));
    }
    if (binary::u16(bytes, offset) == 0) break;
    packet.messages.push_back(read_packed_message(bytes, offset));
  }
  packet.bytes_after_end = bytes.size() - offset - pk::kEndSize;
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
