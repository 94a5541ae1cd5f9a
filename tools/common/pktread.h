// Reads a Fidonet Type-2 mail packet (FTS-0001) into plain records: the
// packet header and each packed message. Every field is read within
// the bytes given; a packet that is cut short or malformed throws
// binary::FormatError naming the offset.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "mail/pktlayout.h"

namespace pktread {

// The fields in the order of the header; mail/pktlayout.h says where each
// one lives.
struct PacketHeader {
  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t year = 0;         // the full year
  std::uint16_t month = 0;        // 0 to 11
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t baud = 0;
  std::uint16_t packet_type = 0;  // 2
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint8_t product_code = 0;
  std::uint8_t serial = 0;
  std::array<std::uint8_t, pktlayout::packet::kPasswordWidth> password{};
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_zone = 0;
  std::array<std::uint8_t, pktlayout::packet::kFillWidth> fill{};
};

struct PackedMessage {
  std::size_t offset = 0;         // where the message starts in the packet
  std::uint16_t type = 0;         // 2
  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t attribute = 0;
  std::uint16_t cost = 0;
  std::string date_field;         // the whole date field, NULs included
  std::string to_name;            // without the NUL
  std::string from_name;
  std::string subject;
  std::string text;               // up to, not including, the NUL that ends it
};

struct Packet {
  PacketHeader header;
  std::vector<PackedMessage> messages;
  std::size_t bytes_after_end = 0;  // what follows the two closing zero bytes
};

// Reads the packet header at the start of `bytes`.
PacketHeader read_packet_header(std::span<const std::uint8_t> bytes);

// Reads a whole packet: header, messages up to the closing 00 00.
Packet read_packet(std::span<const std::uint8_t> bytes);

// Reads the packet file; throws binary::FormatError naming the file when it
// cannot be read or is malformed.
Packet read_packet_file(const std::filesystem::path& path);

// Reads one packed message at `offset` (its type word included); `offset`
// is moved past it.
PackedMessage read_packed_message(std::span<const std::uint8_t> bytes, std::size_t& offset);

}  // namespace pktread
