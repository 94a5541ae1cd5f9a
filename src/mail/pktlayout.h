// Where every field of a Type-2 mail packet (FTS-0001, and Type 2+) lives: the packet
// header at the start of the file and the fixed part of each packed message
// that follows it. The packet writer, the packet reader and the viewer take
// their offsets from here, so the layout is written down once. Offsets are in
// bytes from the start of their record; all numbers are little-endian.
//
// Constants only: this header is shared with code that is built without the
// program's flavour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pktlayout {

// The packet header: 58 bytes at offset 0 of the packet.
namespace packet {

inline constexpr std::size_t kHeaderSize = 58;
inline constexpr std::size_t kOrigNode = 0;     // u16
inline constexpr std::size_t kDestNode = 2;     // u16
inline constexpr std::size_t kYear = 4;         // u16: the full year
inline constexpr std::size_t kMonth = 6;        // u16: 0 (January) to 11
inline constexpr std::size_t kDay = 8;          // u16: 1 to 31
inline constexpr std::size_t kHour = 10;        // u16
inline constexpr std::size_t kMinute = 12;      // u16
inline constexpr std::size_t kSecond = 14;      // u16
inline constexpr std::size_t kBaud = 16;        // u16
inline constexpr std::size_t kPacketType = 18;  // u16: kType
inline constexpr std::size_t kOrigNet = 20;     // u16
inline constexpr std::size_t kDestNet = 22;     // u16
inline constexpr std::size_t kProductCode = 24; // u8
inline constexpr std::size_t kSerial = 25;      // u8
inline constexpr std::size_t kPassword = 26;    // 8 bytes, NUL-padded
inline constexpr std::size_t kPasswordWidth = 8;
inline constexpr std::size_t kOrigZone = 34;    // u16
inline constexpr std::size_t kDestZone = 36;    // u16
inline constexpr std::size_t kFill = 38;        // 20 bytes, zero in a Type-2 header
inline constexpr std::size_t kFillWidth = 20;

inline constexpr std::uint16_t kType = 2;

// A Type-2+ header (FSC-0039, FSC-0048) carries the points in the fill: the
// capability word says so, and its byte-swapped copy confirms it. A packet
// from a point names net 0xFFFF at kOrigNet and the point's net at kAuxNet,
// so that software that knows only Type 2 does not take it for the node's.
inline constexpr std::size_t kAuxNet = 38;           // u16
inline constexpr std::size_t kCapabilityCopy = 40;   // u16: kCapabilities byte-swapped
inline constexpr std::size_t kCapabilityWord = 44;   // u16: kCapabilities
inline constexpr std::size_t kOrigZonePlus = 46;     // u16: the zone again
inline constexpr std::size_t kDestZonePlus = 48;     // u16
inline constexpr std::size_t kOrigPoint = 50;        // u16
inline constexpr std::size_t kDestPoint = 52;        // u16
inline constexpr std::uint16_t kCapabilities = 0x0001;  // Type 2+
inline constexpr std::uint16_t kPointNet = 0xFFFF;   // kOrigNet of a packet from a point

// The packet ends with a zero word where the next message's type would be.
inline constexpr std::size_t kEndSize = 2;

}  // namespace packet

// A packed message: a fixed part of 34 bytes, then four NUL-terminated texts
// back to back (to-name, from-name, subject, message text).
namespace message {

inline constexpr std::size_t kHeaderSize = 34;
inline constexpr std::size_t kMessageType = 0;  // u16: kType
inline constexpr std::size_t kOrigNode = 2;     // u16
inline constexpr std::size_t kDestNode = 4;     // u16
inline constexpr std::size_t kOrigNet = 6;      // u16
inline constexpr std::size_t kDestNet = 8;      // u16
inline constexpr std::size_t kAttribute = 10;   // u16: FTS-0001 bits
inline constexpr std::size_t kCost = 12;        // u16
inline constexpr std::size_t kDateTime = 14;    // 20 bytes: FTS-0001 date text and its NUL
inline constexpr std::size_t kDateWidth = 20;

inline constexpr std::uint16_t kType = 2;

// Bounds of the texts after the fixed part, their NUL included; the message
// text has none.
inline constexpr std::size_t kToNameBound = 36;
inline constexpr std::size_t kFromNameBound = 36;
inline constexpr std::size_t kSubjectBound = 72;

}  // namespace message

}  // namespace pktlayout
