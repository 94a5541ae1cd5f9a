// Where every field of the three message-base formats lives on disk: the
// Squish base (.sqd data file and .sqi index), the *.MSG stored message and
// the JAM base (.jhr headers, .jdt texts, .jdx index, .jlr last-read records). The kit
// that reads and marks request messages and the writer that builds bases for
// tests and sample boards both take their offsets from here, so the layout is
// written down once. Offsets are in bytes from the start of their record; all
// numbers on disk are little-endian.
//
// Constants only: this header is shared with code that is built without the
// program's flavour.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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

namespace jam {

// Every JAM number is little-endian; the signature "JAM" and a NUL opens the
// base header and every message header.
inline constexpr std::uint32_t kSignature = 0x004D414A;  // bytes 4A 41 4D 00

// Base header at the start of NAME.jhr; the first message header follows it.
inline constexpr std::size_t kBaseHeaderSize = 1024;
inline constexpr std::size_t kBaseSignature = 0;     // u32: kSignature
inline constexpr std::size_t kBaseDateCreated = 4;   // u32: seconds since 1970, local time
inline constexpr std::size_t kBaseModCounter = 8;    // u32: one more at every change of the base
inline constexpr std::size_t kBaseActiveMsgs = 12;   // u32: messages not deleted
inline constexpr std::size_t kBasePasswordCrc = 16;  // u32: 0xFFFFFFFF for none
inline constexpr std::size_t kBaseBaseMsgNum = 20;   // u32: number of the first index record
inline constexpr std::uint32_t kNoPassword = 0xFFFFFFFF;

// The lock that every writer of a JAM base takes first: a write lock on the
// first byte of NAME.jhr.
inline constexpr std::uint64_t kLockOffset = 0;
inline constexpr std::uint64_t kLockLength = 1;

// Fixed message header, at the offset an index record gives; its subfields
// (kSubfieldLen bytes) follow it directly.
inline constexpr std::size_t kHeaderSize = 76;
inline constexpr std::size_t kSignatureField = 0;  // u32: kSignature
inline constexpr std::size_t kRevision = 4;        // u16: kCurrentRevision
inline constexpr std::size_t kReservedWord = 6;    // u16
inline constexpr std::size_t kSubfieldLen = 8;     // u32: bytes of subfields after the header
inline constexpr std::size_t kTimesRead = 12;      // u32
inline constexpr std::size_t kMsgIdCrc = 16;       // u32: CRC of the MSGID text
inline constexpr std::size_t kReplyCrc = 20;       // u32: CRC of the REPLY text
inline constexpr std::size_t kReplyTo = 24;        // u32: number of the message this answers
inline constexpr std::size_t kReply1st = 28;       // u32: number of the first answer
inline constexpr std::size_t kReplyNext = 32;      // u32: number of the next answer to the same
inline constexpr std::size_t kDateWritten = 36;    // u32: seconds since 1970, local time
inline constexpr std::size_t kDateReceived = 40;   // u32
inline constexpr std::size_t kDateProcessed = 44;  // u32
inline constexpr std::size_t kMessageNumber = 48;  // u32
inline constexpr std::size_t kAttribute = 52;      // u32: kAttr* bits
inline constexpr std::size_t kAttribute2 = 56;     // u32
inline constexpr std::size_t kTextOffset = 60;     // u32: where the text starts in NAME.jdt
inline constexpr std::size_t kTextLength = 64;     // u32: bytes of text
inline constexpr std::size_t kPasswordCrc = 68;    // u32
inline constexpr std::size_t kCost = 72;           // u32
inline constexpr std::uint16_t kCurrentRevision = 1;

// A subfield: an 8-byte head, then kSubfieldDataLength bytes of data.
inline constexpr std::size_t kSubfieldHeadSize = 8;
inline constexpr std::size_t kSubfieldLoId = 0;        // u16: what the data is
inline constexpr std::size_t kSubfieldHiId = 2;        // u16: 0
inline constexpr std::size_t kSubfieldDataLength = 4;  // u32

// Subfield ids (LoID).
inline constexpr std::uint16_t kOriginAddress = 0;       // "2:246/10.3", point left out when 0
inline constexpr std::uint16_t kDestinationAddress = 1;
inline constexpr std::uint16_t kSenderName = 2;
inline constexpr std::uint16_t kReceiverName = 3;
inline constexpr std::uint16_t kMsgId = 4;               // the MSGID text without "MSGID: "
inline constexpr std::uint16_t kReplyId = 5;             // the REPLY text without "REPLY: "
inline constexpr std::uint16_t kSubject = 6;
inline constexpr std::uint16_t kPid = 7;                 // the PID text without "PID: "
inline constexpr std::uint16_t kTrace = 8;               // a Via line, in a form of its own
inline constexpr std::uint16_t kFtsKludge = 2000;        // any other control line, without SOH
inline constexpr std::uint16_t kSeenBy = 2001;
inline constexpr std::uint16_t kPath = 2002;
inline constexpr std::uint16_t kFlags = 2003;            // the FLAGS text without "FLAGS "
inline constexpr std::uint16_t kTimeZone = 2004;         // the TZUTC text without "TZUTC: "

// One record of NAME.jdx per message number, from kBaseBaseMsgNum on.
inline constexpr std::size_t kIndexRecordSize = 8;
inline constexpr std::size_t kIndexToCrc = 0;         // u32: CRC of the lower-cased to-name
inline constexpr std::size_t kIndexHeaderOffset = 4;  // u32: the message header in NAME.jhr
inline constexpr std::uint32_t kIndexUnused = 0xFFFFFFFF;  // both words: no message

// One record of NAME.jlr per user.
inline constexpr std::size_t kLastReadRecordSize = 16;

// Attribute bits.
inline constexpr std::uint32_t kAttrLocal = 0x00000001;
inline constexpr std::uint32_t kAttrInTransit = 0x00000002;
inline constexpr std::uint32_t kAttrPrivate = 0x00000004;
inline constexpr std::uint32_t kAttrRead = 0x00000008;  // read by the addressee: the handled mark
inline constexpr std::uint32_t kAttrSent = 0x00000010;
inline constexpr std::uint32_t kAttrKillSent = 0x00000020;
inline constexpr std::uint32_t kAttrHold = 0x00000080;
inline constexpr std::uint32_t kAttrCrash = 0x00000100;
inline constexpr std::uint32_t kAttrFileRequest = 0x00001000;
inline constexpr std::uint32_t kAttrFileAttach = 0x00002000;
inline constexpr std::uint32_t kAttrReceiptRequest = 0x00010000;
inline constexpr std::uint32_t kAttrOrphan = 0x00040000;
inline constexpr std::uint32_t kAttrTypeEcho = 0x01000000;  // conference mail
inline constexpr std::uint32_t kAttrTypeNet = 0x02000000;   // netmail
inline constexpr std::uint32_t kAttrDeleted = 0x80000000;

// The JAM bits that have an FTS-0001 counterpart, as {JAM bit, FTS-0001 bit}:
// the kit shows a JAM message's attribute in FTS-0001 bits, as it shows the
// other formats', and the writer turns FTS-0001 bits into JAM ones.
inline constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 12> kFtsBits = {{
    {kAttrPrivate, 0x0001},
    {kAttrCrash, 0x0002},
    {kAttrRead, 0x0004},
    {kAttrSent, 0x0008},
    {kAttrFileAttach, 0x0010},
    {kAttrInTransit, 0x0020},
    {kAttrOrphan, 0x0040},
    {kAttrKillSent, 0x0080},
    {kAttrLocal, 0x0100},
    {kAttrHold, 0x0200},
    {kAttrFileRequest, 0x0800},
    {kAttrReceiptRequest, 0x1000},
}};

// The CRC that JAM keeps of names and MSGID texts: CRC-32 (polynomial
// 0xEDB88320, start 0xFFFFFFFF) of the text with A-Z lower-cased, without
// the final inversion ("123456789" gives 0x340BC6D9).
constexpr std::uint32_t crc(const char* text, std::size_t length) {
  std::uint32_t value = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    value ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0xEDB88320 & (0 - (value & 1)));
  }
  return value;
}
static_assert(crc("123456789", 9) == 0x340BC6D9);

}  // namespace jam

}  // namespace msgapi::layout
