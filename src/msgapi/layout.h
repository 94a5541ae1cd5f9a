// Where every field of the two message-base formats lives on disk: the Squish
// base (.sqd data file and .sqi index) and the *.MSG stored message. The kit
// that reads and marks request messages and the writer that builds bases for
// tests and sample boards both take their offsets from here, so the layout is
// written down once. Offsets are in bytes from the start of their record; all
// numbers on disk are little-endian.
//
// Constants only: this header is shared with code that is built without the
// program's flavour.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msgapi::layout {

// The byte that opens every control line (kludge).
inline constexpr std::uint8_t kSoh = 0x01;

// Attribute bits that the kit and the writer deal with.
inline constexpr std::uint32_t kAttrReceived = 0x0004;      // FTS-0001 received: the handled mark
inline constexpr std::uint32_t kAttrUidValid = 0x00020000;  // Squish: the header's uid is set

// Width of the date text field (FTS-0001 "15 Oct 95  12:30:45" and its NUL).
inline constexpr std::size_t kDateWidth = 20;

namespace squish {

// Base header at the start of NAME.sqd.
inline constexpr std::size_t kBaseHeaderSize = 256;
inline constexpr std::size_t kBaseLength = 0;      // u16: size of the base header, 256
inline constexpr std::size_t kBaseNumMsg = 4;      // u32: number of messages
inline constexpr std::size_t kBaseHighMsg = 8;     // u32: highest message number (= num_msg)
inline constexpr std::size_t kBaseSkipMsg = 12;    // u32: messages kept by purging
inline constexpr std::size_t kBaseHighWater = 16;  // u32: uid of the last message a tosser scanned
inline constexpr std::size_t kBaseNextUid = 20;    // u32: uid of the next new message
inline constexpr std::size_t kBaseName = 24;       // 80 bytes: optional base name
inline constexpr std::size_t kBaseNameWidth = 80;
inline constexpr std::size_t kBaseFirstFrame = 104;       // u32: first message frame, 0 = none
inline constexpr std::size_t kBaseLastFrame = 108;        // u32: last message frame
inline constexpr std::size_t kBaseFirstFree = 112;        // u32: first free frame, 0 = none
inline constexpr std::size_t kBaseLastFree = 116;         // u32: last free frame
inline constexpr std::size_t kBaseEnd = 120;              // u32: end of file, where new frames go
inline constexpr std::size_t kBaseMaxMsg = 124;           // u32: purge limit
inline constexpr std::size_t kBaseKeepDays = 128;         // u16: purge age
inline constexpr std::size_t kBaseFrameHeaderSize = 130;  // u16: size of a frame header

// Frame header at each frame offset.
inline constexpr std::size_t kFrameHeaderSize = 28;
inline constexpr std::uint32_t kFrameId = 0xAFAE4453;
inline constexpr std::size_t kFrameIdField = 0;        // u32: kFrameId
inline constexpr std::size_t kFrameNext = 4;           // u32: next frame of its chain, 0 at the end
inline constexpr std::size_t kFramePrev = 8;           // u32: previous frame, 0 at the start
inline constexpr std::size_t kFrameLength = 12;        // u32: bytes reserved after the frame header
inline constexpr std::size_t kFrameMsgLength = 16;     // u32: bytes used: header + control + body
inline constexpr std::size_t kFrameCtrlLength = 20;    // u32: bytes of control information
inline constexpr std::size_t kFrameType = 24;          // u16: see kFrameTypeMessage
inline constexpr std::uint16_t kFrameTypeMessage = 0;  // other types: free, reserved, being updated

// Message header, right after the frame header; control information and
// body follow it.
inline constexpr std::size_t kHeaderSize = 238;
inline constexpr std::size_t kAttr = 0;           // u32
inline constexpr std::size_t kFrom = 4;           // 36 bytes, NUL-terminated
inline constexpr std::size_t kTo = 40;            // 36 bytes
inline constexpr std::size_t kSubject = 76;       // 72 bytes
inline constexpr std::size_t kOrigin = 148;       // zone, net, node, point: four u16
inline constexpr std::size_t kDestination = 156;  // four u16
inline constexpr std::size_t kWritten = 164;      // u32: DOS date word, then time word
inline constexpr std::size_t kArrived = 168;      // u32: DOS stamp
inline constexpr std::size_t kUtcOffset = 172;    // s16: minutes
inline constexpr std::size_t kReplyTo = 174;      // u32: uid
inline constexpr std::size_t kReplies = 178;      // nine u32 uids
inline constexpr std::size_t kUid = 214;          // u32: valid with kAttrUidValid
inline constexpr std::size_t kDate = 218;         // 20 bytes: FTS-0001 date text
inline constexpr std::size_t kNameWidth = 36;
inline constexpr std::size_t kSubjectWidth = 72;
inline constexpr std::size_t kAddressSize = 8;

// One record of NAME.sqi per message, in message order.
inline constexpr std::size_t kIndexRecordSize = 12;
inline constexpr std::size_t kIndexFrame = 0;  // u32: frame offset in .sqd
inline constexpr std::size_t kIndexUid = 4;    // u32: the message's uid
inline constexpr std::size_t kIndexHash = 8;   // u32: to-name hash; top bit mirrors received
inline constexpr std::uint32_t kHashReceivedBit = 0x80000000;

}  // namespace squish

namespace stored {

// The header of a *.MSG file N.msg; the message text follows it to the end
// of the file.
inline constexpr std::size_t kHeaderSize = 190;
inline constexpr std::size_t kFrom = 0;         // 36 bytes, NUL-terminated
inline constexpr std::size_t kTo = 36;          // 36 bytes
inline constexpr std::size_t kSubject = 72;     // 72 bytes
inline constexpr std::size_t kDateTime = 144;   // 20 bytes: FTS-0001 date text
inline constexpr std::size_t kTimesRead = 164;  // u16
inline constexpr std::size_t kDestNode = 166;   // u16
inline constexpr std::size_t kOrigNode = 168;   // u16
inline constexpr std::size_t kCost = 170;       // u16
inline constexpr std::size_t kOrigNet = 172;    // u16
inline constexpr std::size_t kDestNet = 174;    // u16
// Eight bytes that some writers fill with zones and points and others with
// two DOS stamps (written, arrived); nothing in the file tells which.
inline constexpr std::size_t kWritten = 176;    // u32 DOS stamp, or destZone and origZone
inline constexpr std::size_t kArrived = 180;    // u32 DOS stamp, or destPoint and origPoint
// The same eight bytes as a writer of zones and points fills them.
inline constexpr std::size_t kDestZone = 176;   // u16
inline constexpr std::size_t kOrigZone = 178;   // u16
inline constexpr std::size_t kDestPoint = 180;  // u16
inline constexpr std::size_t kOrigPoint = 182;  // u16
inline constexpr std::size_t kReplyTo = 184;    // u16: number of the message this answers
inline constexpr std::size_t kAttribute = 186;  // u16: FTS-0001 bits only
inline constexpr std::size_t kNextReply = 188;  // u16
inline constexpr std::size_t kNameWidth = 36;
inline constexpr std::size_t kSubjectWidth = 72;

}  // namespace stored

}  // namespace msgapi::layout
