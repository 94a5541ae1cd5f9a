#include "common/basewrite.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "msgapi/layout.h"
#include "platform/binary.h"

namespace basewrite {

namespace fs = std::filesystem;
namespace sq = msgapi::layout::squish;
namespace st = msgapi::layout::stored;
namespace jm = msgapi::layout::jam;

namespace {

void save(const fs::path& path, const binary::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void put_address(binary::Bytes& record, std::size_t offset, const NetAddress& address) {
  binary::put_u16(record, offset, address.zone);
  binary::put_u16(record, offset + 2, address.net);
  binary::put_u16(record, offset + 4, address.node);
  binary::put_u16(record, offset + 6, address.point);
}

// The control lines in Squish form: each after an SOH, no line ends, and a
// NUL that the control length counts.
binary::Bytes squish_control(const std::vector<std::string>& lines) {
  binary::Bytes control;
  for (const std::string& line : lines) {
    binary::append_u8(control, msgapi::layout::kSoh);
    binary::append_text(control, line);
  }
  if (!control.empty()) binary::append_u8(control, 0);
  return control;
}

// The message header; utc offset and reply links stay zero.
binary::Bytes squish_header(const PlainMessage& message, std::uint32_t uid) {
  binary::Bytes header(sq::kHeaderSize, 0);
  const std::uint32_t stamp = dos_stamp(message.date);
  binary::put_u32(header, sq::kAttr, message.attribute | msgapi::layout::kAttrUidValid);
  binary::put_cstring(header, sq::kFrom, sq::kNameWidth, message.from);
  binary::put_cstring(header, sq::kTo, sq::kNameWidth, message.to);
  binary::put_cstring(header, sq::kSubject, sq::kSubjectWidth, message.subject);
  put_address(header, sq::kOrigin, message.origin);
  put_address(header, sq::kDestination, message.destination);
  binary::put_u32(header, sq::kWritten, stamp);
  binary::put_u32(header, sq::kArrived, stamp);
  binary::put_u32(header, sq::kUid, uid);
  binary::put_cstring(header, sq::kDate, msgapi::layout::kDateWidth, message.date);
  return header;
}

// One message frame: frame header, message header, control, body and NUL.
// The frame reserves exactly what the message uses.
binary::Bytes squish_frame(const PlainMessage& message, std::uint32_t uid, std::uint32_t prev) {
  const binary::Bytes header = squish_header(message, uid);
  const binary::Bytes control = squish_control(message.control_lines);
  const std::uint32_t used =
      static_cast<std::uint32_t>(header.size() + control.size() + message.body.size() + 1);
  binary::Bytes frame(sq::kFrameHeaderSize, 0);
  binary::put_u32(frame, sq::kFrameIdField, sq::kFrameId);
  binary::put_u32(frame, sq::kFramePrev, prev);
  binary::put_u32(frame, sq::kFrameLength, used);
  binary::put_u32(frame, sq::kFrameMsgLength, used);
  binary::put_u32(frame, sq::kFrameCtrlLength, static_cast<std::uint32_t>(control.size()));
  binary::put_u16(frame, sq::kFrameType, sq::kFrameTypeMessage);
  frame.insert(frame.end(), header.begin(), header.end());
  frame.insert(frame.end(), control.begin(), control.end());
  binary::append_text(frame, message.body);
  binary::append_u8(frame, 0);
  return frame;
}

// The base header; nothing is free, nothing is purged.
binary::Bytes squish_base_header(std::uint32_t count, std::uint32_t first_frame,
                                 std::uint32_t last_frame, std::uint32_t end) {
  binary::Bytes header(sq::kBaseHeaderSize, 0);
  binary::put_u16(header, sq::kBaseLength, sq::kBaseHeaderSize);
  binary::put_u32(header, sq::kBaseNumMsg, count);
  binary::put_u32(header, sq::kBaseHighMsg, count);
  binary::put_u32(header, sq::kBaseNextUid, count + 1);
  binary::put_u32(header, sq::kBaseFirstFrame, first_frame);
  binary::put_u32(header, sq::kBaseLastFrame, last_frame);
  binary::put_u32(header, sq::kBaseEnd, end);
  binary::put_u16(header, sq::kBaseFrameHeaderSize, sq::kFrameHeaderSize);
  return header;
}

int month_number(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A JAM subfield: its head, then the data.
void append_subfield(binary::Bytes& out, std::uint16_t id, std::string_view data) {
  binary::Bytes head(jm::kSubfieldHeadSize, 0);
  binary::put_u16(head, jm::kSubfieldLoId, id);
  binary::put_u32(head, jm::kSubfieldDataLength, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), head.begin(), head.end());
  binary::append_text(out, data);
}

std::string address_text(const NetAddress& address) {
  std::string text = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                     std::to_string(address.node);
  if (address.point != 0) text += "." + std::to_string(address.point);
  return text;
}

// A control line as its subfield: the kludges JAM has a subfield for lose
// their leading word, any other is kept whole as an FTS kludge.
void append_control_subfield(binary::Bytes& out, std::string_view line) {
  static constexpr std::pair<std::string_view, std::uint16_t> kOwnSubfields[] = {
      {"MSGID: ", jm::kMsgId}, {"REPLY: ", jm::kReplyId}, {"PID: ", jm::kPid},
      {"FLAGS ", jm::kFlags},  {"TZUTC: ", jm::kTimeZone}};
  for (const auto& [prefix, id] : kOwnSubfields) {
    if (line.starts_with(prefix)) {
      append_subfield(out, id, line.substr(prefix.size()));
      return;
    }
  }
  append_subfield(out, jm::kFtsKludge, line);
}

std::uint32_t jam_attribute(std::uint32_t fts) {
  std::uint32_t jam = jm::kAttrTypeEcho;
  for (const auto& [jam_bit, fts_bit] : jm::kFtsBits) {
    if (fts & fts_bit) jam |= jam_bit;
  }
  return jam;
}

std::string msgid_text(const PlainMessage& message) {
  for (const std::string& line : message.control_lines) {
    if (line.starts_with("MSGID: ")) return line.substr(7);
  }
  return {};
}

// One message header: the fixed part and its subfields.
binary::Bytes jam_header(const PlainMessage& message, std::uint32_t number,
                         std::uint32_t text_offset) {
  binary::Bytes subfields;
  append_subfield(subfields, jm::kOriginAddress, address_text(message.origin));
  if (message.destination != NetAddress{}) {
    append_subfield(subfields, jm::kDestinationAddress, address_text(message.destination));
  }
  append_subfield(subfields, jm::kSenderName, message.from);
  append_subfield(subfields, jm::kReceiverName, message.to);
  append_subfield(subfields, jm::kSubject, message.subject);
  for (const std::string& line : message.control_lines) append_control_subfield(subfields, line);

  const std::string msgid = msgid_text(message);
  const std::uint32_t written = jam_time(message.date);
  binary::Bytes header(jm::kHeaderSize, 0);
  binary::put_u32(header, jm::kSignatureField, jm::kSignature);
  binary::put_u16(header, jm::kRevision, jm::kCurrentRevision);
  binary::put_u32(header, jm::kSubfieldLen, static_cast<std::uint32_t>(subfields.size()));
  binary::put_u32(header, jm::kMsgIdCrc, jm::crc(msgid.data(), msgid.size()));
  binary::put_u32(header, jm::kReplyCrc, jm::crc("", 0));
  binary::put_u32(header, jm::kDateWritten, written);
  binary::put_u32(header, jm::kDateProcessed, written);
  binary::put_u32(header, jm::kMessageNumber, number);
  binary::put_u32(header, jm::kAttribute, jam_attribute(message.attribute));
  binary::put_u32(header, jm::kTextOffset, text_offset);
  binary::put_u32(header, jm::kTextLength, static_cast<std::uint32_t>(message.body.size()));
  binary::put_u32(header, jm::kPasswordCrc, jm::kNoPassword);
  header.insert(header.end(), subfields.begin(), subfields.end());
  return header;
}

struct DateParts {
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
};

// The parts of "15 Oct 95  12:30:45", the year in four digits; none when the
// text cannot be read.
std::optional<DateParts> date_parts(std::string_view date) {
  const std::string text(date);
  DateParts parts;
  char month[4] = {};
  if (std::sscanf(text.c_str(), "%d %3s %d %d:%d:%d", &parts.day, month, &parts.year, &parts.hour,
                  &parts.minute, &parts.second) != 6) {
    return std::nullopt;
  }
  parts.month = month_number(month);
  if (parts.year < 80) parts.year += 2000;
  if (parts.year < 100) parts.year += 1900;
  if (parts.month == 0) return std::nullopt;
  return parts;
}

}  // namespace

std::uint32_t jam_time(std::string_view date) {
  const std::optional<DateParts> parts = date_parts(date);
  if (!parts || parts->year < 1970) return 0;
  // Days since 1970 of a civil date (proleptic Gregorian calendar).
  const int year = parts->year - (parts->month <= 2 ? 1 : 0);
  const int era = year / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (parts->month + (parts->month > 2 ? -3 : 9)) + 2) / 5 + parts->day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const long days = static_cast<long>(era) * 146097 + day_of_era - 719468;
  return static_cast<std::uint32_t>(days * 86400 + parts->hour * 3600 + parts->minute * 60 +
                                    parts->second);
}

void write_jam_base(const fs::path& base, const std::vector<PlainMessage>& messages) {
  binary::Bytes headers(jm::kBaseHeaderSize, 0);
  binary::Bytes texts;
  binary::Bytes index;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const PlainMessage& message = messages[i];
    const std::uint32_t offset = static_cast<std::uint32_t>(headers.size());
    const binary::Bytes header =
        jam_header(message, static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(texts.size()));
    headers.insert(headers.end(), header.begin(), header.end());
    binary::append_text(texts, message.body);
    binary::append_u32(index, jm::crc(message.to.data(), message.to.size()));
    binary::append_u32(index, offset);
  }
  binary::put_u32(headers, jm::kBaseSignature, jm::kSignature);
  binary::put_u32(headers, jm::kBaseDateCreated,
                  messages.empty() ? 0 : jam_time(messages.front().date));
  binary::put_u32(headers, jm::kBaseActiveMsgs, static_cast<std::uint32_t>(messages.size()));
  binary::put_u32(headers, jm::kBasePasswordCrc, jm::kNoPassword);
  binary::put_u32(headers, jm::kBaseBaseMsgNum, 1);
  if (base.has_parent_path()) fs::create_directories(base.parent_path());
  save(fs::path(base.string() + ".jhr"), headers);
  save(fs::path(base.string() + ".jdt"), texts);
  save(fs::path(base.string() + ".jdx"), index);
  save(fs::path(base.string() + ".jlr"), {});
}

std::uint32_t dos_stamp(std::string_view date) {
  const std::string text(date);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {};
  if (std::sscanf(text.c_str(), "%d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute,
                  &second) != 6) {
    return 0;
  }
  const int month_no = month_number(month);
  if (year < 80) year += 2000;
  if (year < 100) year += 1900;
  if (month_no == 0 || year < 1980) return 0;
  const std::uint32_t date_word =
      static_cast<std::uint32_t>(day | (month_no << 5) | ((year - 1980) << 9));
  const std::uint32_t time_word =
      static_cast<std::uint32_t>((second / 2) | (minute << 5) | (hour << 11));
  return (date_word & 0xFFFF) | ((time_word & 0xFFFF) << 16);
}

std::uint32_t squish_name_hash(std::string_view to) {
  std::uint32_t hash = 0;
  for (char c : to) {
    hash = (hash << 4) + static_cast<std::uint8_t>(std::tolower(static_cast<unsigned char>(c)));
    if (const std::uint32_t top = hash & 0xF0000000) hash |= top >> 24;
  }
  return hash & ~sq::kHashReceivedBit;
}

void write_squish_base(const fs::path& base, const std::vector<PlainMessage>& messages) {
  binary::Bytes frames;
  binary::Bytes index;
  std::uint32_t prev = 0;
  std::uint32_t offset = sq::kBaseHeaderSize;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::uint32_t uid = static_cast<std::uint32_t>(i + 1);
    // The next frame's offset is known only after this one is built.
    binary::Bytes frame = squish_frame(messages[i], uid, prev);
    const std::uint32_t next = offset + static_cast<std::uint32_t>(frame.size());
    if (i + 1 < messages.size()) binary::put_u32(frame, sq::kFrameNext, next);
    frames.insert(frames.end(), frame.begin(), frame.end());

    std::uint32_t hash = squish_name_hash(messages[i].to);
    if (messages[i].attribute & msgapi::layout::kAttrReceived) hash |= sq::kHashReceivedBit;
    binary::append_u32(index, offset);
    binary::append_u32(index, uid);
    binary::append_u32(index, hash);
    prev = offset;
    offset = next;
  }
  const std::uint32_t first = messages.empty() ? 0 : sq::kBaseHeaderSize;
  binary::Bytes data =
      squish_base_header(static_cast<std::uint32_t>(messages.size()), first, prev, offset);
  data.insert(data.end(), frames.begin(), frames.end());
  if (base.has_parent_path()) fs::create_directories(base.parent_path());
  save(fs::path(base.string() + ".sqd"), data);
  save(fs::path(base.string() + ".sqi"), index);
}

void write_stored_message(const fs::path& directory, std::uint32_t number,
                          const PlainMessage& message) {
  const std::uint32_t stamp = dos_stamp(message.date);
  binary::Bytes file(st::kHeaderSize, 0);
  binary::put_cstring(file, st::kFrom, st::kNameWidth, message.from);
  binary::put_cstring(file, st::kTo, st::kNameWidth, message.to);
  binary::put_cstring(file, st::kSubject, st::kSubjectWidth, message.subject);
  binary::put_cstring(file, st::kDateTime, msgapi::layout::kDateWidth, message.date);
  binary::put_u16(file, st::kDestNode, message.destination.node);
  binary::put_u16(file, st::kOrigNode, message.origin.node);
  binary::put_u16(file, st::kOrigNet, message.origin.net);
  binary::put_u16(file, st::kDestNet, message.destination.net);
  binary::put_u32(file, st::kWritten, stamp);
  binary::put_u32(file, st::kArrived, stamp);
  binary::put_u16(file, st::kAttribute, static_cast<std::uint16_t>(message.attribute));
  for (const std::string& line : message.control_lines) {
    binary::append_u8(file, msgapi::layout::kSoh);
    binary::append_text(file, line);
    binary::append_u8(file, '\r');
  }
  binary::append_text(file, message.body);
  binary::append_u8(file, 0);
  fs::create_directories(directory);
  save(directory / (std::to_string(number) + ".msg"), file);
}

void write_msg_directory(const fs::path& directory, const std::vector<PlainMessage>& messages) {
  fs::create_directories(directory);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    write_stored_message(directory, static_cast<std::uint32_t>(i + 1), messages[i]);
  }
}

}  // namespace basewrite
