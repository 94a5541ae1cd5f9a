// JAM bases: NAME.jhr holds a 1024-byte base header and one header per
// message (a fixed part, then subfields: names, subject, addresses and the
// control lines), NAME.jdt the message texts, NAME.jdx one record per
// message number with the offset of its header. Message N is the index
// record N - (the base's lowest number); its header is reached through that
// record, so the file is never scanned. The last-read file NAME.jlr is
// neither read nor written.
//
// Reading takes no lock, as every JAM reader does. Marking does: every
// program that writes a JAM base first takes a write lock on the first byte
// of NAME.jhr, so the mark waits while a tosser adds messages and a tosser
// waits while the mark is written.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "msgapi/formats.h"
#include "msgapi/layout.h"
#include "platform/binary.h"

namespace msgapi {

namespace jm = layout::jam;

namespace {

// How long a mark waits for a lock another program holds, and how often it
// asks again.
constexpr std::chrono::seconds kLockPatience{60};
constexpr std::chrono::milliseconds kLockRetry{100};

// Leading control lines of a message text are read in pieces of this size.
constexpr std::size_t kTextPiece = 512;

// Checks the base header and answers the lowest message number; none, with
// what is wrong in `damage`, for a damaged header.
std::optional<std::uint32_t> read_base_header(const JamBase& base, std::string& damage) {
  binary::Bytes header(jm::kBaseHeaderSize);
  if (base.header_length < jm::kBaseHeaderSize) {
    damage = base.header_path + " is shorter than its base header";
    return std::nullopt;
  }
  if (!read_at(base.header, 0, header)) {
    damage = "the base header of " + base.header_path + " cannot be read";
    return std::nullopt;
  }
  if (binary::u32(header, jm::kBaseSignature) != jm::kSignature) {
    damage = base.header_path + " does not begin with a JAM base header";
    return std::nullopt;
  }
  // The lowest number is 1 in a new base; a base that says 0 is numbered
  // from 1 all the same, since the kit has no message 0.
  return std::max<std::uint32_t>(binary::u32(header, jm::kBaseBaseMsgNum), 1);
}

// The length of a base file; none, with what is wrong in `damage`, when
// the system cannot tell it. Taken as 0, an index would make the base look
// empty, and the requests a reply in the journal waits to have marked
// would stay unmarked.
std::optional<std::uint64_t> length_of(const FileHandle& file, const std::string& path,
                                       std::string& damage) {
  const std::optional<std::uint64_t> length = file_length(file);
  if (!length) damage = "the length of " + path + " cannot be taken";
  return length;
}

// Reads every whole index record; a record cut short at the end is one a
// writer is still adding, and is left for the next run.
bool load_index(JamBase& base, std::string& damage) {
  const std::optional<std::uint64_t> length = length_of(base.index, base.index_path, damage);
  if (!length) return false;
  const std::uint64_t count = *length / jm::kIndexRecordSize;
  if (count > 0xFFFFFFFFull - base.first_number + 1) {
    damage = base.index_path + " holds more records than JAM message numbers";
    return false;
  }
  binary::Bytes records(static_cast<std::size_t>(count * jm::kIndexRecordSize));
  if (!read_at(base.index, 0, records)) {
    damage = base.index_path + " cannot be read";
    return false;
  }
  base.messages.reserve(static_cast<std::size_t>(count));
  for (std::size_t at = 0; at < records.size(); at += jm::kIndexRecordSize) {
    base.messages.push_back({binary::u32(records, at + jm::kIndexToCrc),
                             binary::u32(records, at + jm::kIndexHeaderOffset)});
  }
  return true;
}

// The FTS-0001 bits of a JAM attribute word.
std::uint32_t fts_attribute(std::uint32_t jam) {
  std::uint32_t fts = 0;
  for (const auto& [jam_bit, fts_bit] : jm::kFtsBits) {
    if (jam & jam_bit) fts |= fts_bit;
  }
  return fts;
}

// "15 Oct 95  12:30:45" for seconds since 1970 (JAM stores local time, so
// no zone is applied).
std::string fts_date(std::uint32_t seconds) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::uint32_t days = seconds / 86400;
  const std::uint32_t in_day = seconds % 86400;
  // Days since 1970 to a civil date (proleptic Gregorian calendar).
  const std::uint32_t shifted = days + 719468;
  const std::uint32_t era = shifted / 146097;
  const std::uint32_t day_of_era = shifted - era * 146097;
  const std::uint32_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint32_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  const std::uint32_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::uint32_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::uint32_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%02u %s %02u  %02u:%02u:%02u", day, kMonths[month - 1],
                year % 100, in_day / 3600, in_day / 60 % 60, in_day % 60);
  return text;
}

// "zone:net/node.point@domain" as an address; the zone is the default one
// when the text has none, and what cannot be read is 0.
NetAddress parse_address(std::string_view text) {
  NetAddress address;
  std::uint32_t numbers[4] = {};
  char separators[4] = {};
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < 4) {
    std::uint32_t value = 0;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = (value * 10 + static_cast<std::uint32_t>(text[at] - '0')) & 0xFFFF;
      ++at;
    }
    if (at == first) break;
    numbers[count] = value;
    separators[count] = at < text.size() ? text[at] : '\0';
    ++count;
    if (at >= text.size() || (text[at] != ':' && text[at] != '/' && text[at] != '.')) break;
    ++at;
  }
  std::size_t next = 0;
  if (count > 0 && separators[0] == ':') {
    address.zone = static_cast<std::uint16_t>(numbers[next++]);
  } else {
    address.zone = default_zone();
  }
  if (next < count) address.net = static_cast<std::uint16_t>(numbers[next++]);
  if (next < count) address.node = static_cast<std::uint16_t>(numbers[next++]);
  if (next < count && separators[next - 1] == '.') {
    address.point = static_cast<std::uint16_t>(numbers[next]);
  }
  return address;
}

// A subfield's data as one control line holds it: up to the first byte that
// would end the line or the control text.
std::string_view line_data(std::string_view data) {
  return data.substr(0, data.find_first_of(std::string_view("\0\1\r\n", 4)));
}

// The words a control line starts with for the kludge subfields; none for
// the subfields that are no control line.
std::optional<std::string_view> control_prefix(std::uint16_t id) {
  switch (id) {
    case jm::kMsgId: return "MSGID: ";
    case jm::kReplyId: return "REPLY: ";
    case jm::kPid: return "PID: ";
    case jm::kFlags: return "FLAGS ";
    case jm::kTimeZone: return "TZUTC: ";
    case jm::kFtsKludge: return "";
    default: return std::nullopt;
  }
}

// What the subfields of a message give.
struct Subfields {
  Header header;
  std::string control;  // in Squish form: each line after an SOH, no terminator yet
};

std::string cut(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, width));
}

// Walks the subfields; none, with what is wrong in `damage`, when their
// lengths disagree with the room the header gives them.
std::optional<Subfields> decode_subfields(std::span<const std::uint8_t> bytes,
                                          std::string& damage) {
  Subfields found;
  bool origin_seen = false, destination_seen = false;
  found.header.origin.zone = default_zone();
  found.header.destination.zone = default_zone();
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t room = bytes.size() - at;
    if (room < jm::kSubfieldHeadSize ||
        binary::u32(bytes, at + jm::kSubfieldDataLength) > room - jm::kSubfieldHeadSize) {
      damage = "its subfields run past the length its header gives them";
      return std::nullopt;
    }
    const std::uint16_t id = binary::u16(bytes, at + jm::kSubfieldLoId);
    const std::size_t length = binary::u32(bytes, at + jm::kSubfieldDataLength);
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()) + at +
                                    jm::kSubfieldHeadSize,
                                length);
    at += jm::kSubfieldHeadSize + length;
    // Names and subject as the other formats hold them: at most 35 and 71
    // characters, up to a NUL.
    const std::string_view text = data.substr(0, data.find('\0'));
    switch (id) {
      case jm::kSenderName: found.header.from = cut(text, 35); continue;
      case jm::kReceiverName: found.header.to = cut(text, 35); continue;
      case jm::kSubject: found.header.subject = cut(text, 71); continue;
      case jm::kOriginAddress:
        if (!origin_seen) found.header.origin = parse_address(text);
        origin_seen = true;
        continue;
      case jm::kDestinationAddress:
        if (!destination_seen) found.header.destination = parse_address(text);
        destination_seen = true;
        continue;
      default: break;
    }
    if (const std::optional<std::string_view> prefix = control_prefix(id)) {
      found.control.push_back(static_cast<char>(layout::kSoh));
      found.control.append(*prefix);
      found.control.append(line_data(data));
    }
  }
  return found;
}

// The control lines at the very start of a message text (lines that begin
// with SOH, each ending at its CR), in Squish form. Some writers leave
// control lines in the text that have no subfield of their own.
std::optional<std::string> text_control_lines(const JamBase& base, std::uint64_t offset,
                                              std::uint64_t length) {
  std::string control;
  std::string text;
  // Reads one more piece of the text; false when it cannot be read.
  const auto read_more = [&] {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kTextPiece, length - text.size()));
    binary::Bytes bytes(piece);
    if (!read_at(base.text, offset + text.size(), bytes)) return false;
    text.append(bytes.begin(), bytes.end());
    return true;
  };
  for (std::size_t at = 0;;) {
    if (at >= text.size() && text.size() < length && !read_more()) return std::nullopt;
    if (at >= text.size() || static_cast<std::uint8_t>(text[at]) != layout::kSoh) break;
    std::size_t end = text.find('\r', at);
    while (end == std::string::npos && text.size() < length) {
      if (!read_more()) return std::nullopt;
      end = text.find('\r', at);
    }
    if (end == std::string::npos) end = text.size();
    control.push_back(static_cast<char>(layout::kSoh));
    control.append(line_data(std::string_view(text).substr(at + 1, end - at - 1)));
    at = end + 1;
    // A line feed after the CR belongs to the line end.
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return control;
}

// The fixed header at `offset`, checked to be a message header whose
// subfields and text lie inside their files; none, with what is wrong in
// `damage`, otherwise. A deleted message answers none and no damage.
std::optional<binary::Bytes> checked_fixed_header(const JamBase& base, std::uint64_t offset,
                                                  std::string& damage) {
  if (offset < jm::kBaseHeaderSize || offset + jm::kHeaderSize > base.header_length) {
    damage = "its index entry points outside " + base.header_path;
    return std::nullopt;
  }
  binary::Bytes fixed(jm::kHeaderSize);
  if (!read_at(base.header, offset, fixed)) {
    damage = "its header cannot be read";
    return std::nullopt;
  }
  if (binary::u32(fixed, jm::kSignatureField) != jm::kSignature) {
    damage = "its index entry points to no message header (offset " + std::to_string(offset) +
             " of " + base.header_path + ")";
    return std::nullopt;
  }
  if (binary::u32(fixed, jm::kAttribute) & jm::kAttrDeleted) return std::nullopt;
  const std::uint16_t revision = binary::u16(fixed, jm::kRevision);
  const std::uint64_t subfields = binary::u32(fixed, jm::kSubfieldLen);
  const std::uint64_t text = binary::u32(fixed, jm::kTextOffset);
  const std::uint64_t text_length = binary::u32(fixed, jm::kTextLength);
  if (revision != jm::kCurrentRevision) {
    damage = "its header is of revision " + std::to_string(revision) + ", not 1";
  } else if (offset + jm::kHeaderSize + subfields > base.header_length) {
    damage = "its header runs past the end of " + base.header_path;
  } else if (text_length > 0 && text + text_length > base.text_length) {
    damage = "its text runs past the end of " + base.text_path;
  } else {
    return fixed;
  }
  return std::nullopt;
}

// The fields that tell a message header from another one written in its
// place; times read, reply links and the attribute may change under us.
bool same_message(std::span<const std::uint8_t> read, std::span<const std::uint8_t> now) {
  for (std::size_t field : {jm::kSignatureField, jm::kSubfieldLen, jm::kMsgIdCrc,
                            jm::kDateWritten, jm::kMessageNumber, jm::kTextOffset,
                            jm::kTextLength}) {
    if (binary::u32(read, field) != binary::u32(now, field)) return false;
  }
  return (binary::u32(now, jm::kAttribute) & jm::kAttrDeleted) == 0;
}

// The base's lock, held for the life of the record: taken with waiting as
// long as another program holds it, given up at the end.
class BaseLock {
 public:
  explicit BaseLock(FileHandle& file) : file_(file) {
    const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
    while (!(held_ = file_.try_lock_bytes(jm::kLockOffset, jm::kLockLength))) {
      const bool held_by_another = errno == EAGAIN || errno == EACCES;
      if (!held_by_another || std::chrono::steady_clock::now() >= give_up) return;
      std::this_thread::sleep_for(kLockRetry);
    }
  }
  ~BaseLock() {
    if (held_) file_.unlock_bytes(jm::kLockOffset, jm::kLockLength);
  }
  BaseLock(const BaseLock&) = delete;
  BaseLock& operator=(const BaseLock&) = delete;
  explicit operator bool() const { return held_; }

 private:
  FileHandle& file_;
  bool held_ = false;
};

}  // namespace

std::uint32_t first_jam_number(const Area& area) {
  return std::get<JamBase>(area.backend->base).first_number;
}

std::unique_ptr<Area> open_jam_area(std::string_view name, std::string& damage) {
  JamBase base;
  base.header_path = existing_file(name, ".jhr", ".JHR");
  base.text_path = existing_file(name, ".jdt", ".JDT");
  base.index_path = existing_file(name, ".jdx", ".JDX");
  if (base.header_path.empty() || base.text_path.empty() || base.index_path.empty()) {
    return nullptr;
  }
  // Marks go to the header file alone; the other two are only read. A base
  // file that is a link stops the run, as for Squish.
  base.writable = true;
  base.header = open_base_file(base.header_path, base.writable, base.unwritable);
  if (base.header) base.text = open_existing(base.text_path, false);
  if (base.text) base.index = open_existing(base.index_path, false);
  if (!base.index) {
    if (refused_as_link()) {
      damage = (!base.header ? base.header_path : !base.text ? base.text_path : base.index_path) +
               " is a symbolic link";
    }
    return nullptr;
  }
  const std::optional<std::uint64_t> header_length =
      length_of(base.header, base.header_path, damage);
  if (!header_length) return nullptr;
  base.header_length = *header_length;
  const std::optional<std::uint32_t> first = read_base_header(base, damage);
  if (!first) return nullptr;
  base.first_number = *first;
  // The index first, then the lengths: a header or text that a writer adds
  // before its index record is then inside the lengths taken.
  if (!load_index(base, damage)) return nullptr;
  const std::optional<std::uint64_t> header_now = length_of(base.header, base.header_path, damage);
  const std::optional<std::uint64_t> text_length =
      header_now ? length_of(base.text, base.text_path, damage) : std::nullopt;
  if (!text_length) return nullptr;
  base.header_length = *header_now;
  base.text_length = *text_length;

  auto area = std::make_unique<Area>();
  area->name = std::string(name);
  area->type = kJamBase;
  area->highest = base.messages.empty()
                      ? 0
                      : base.first_number + static_cast<std::uint32_t>(base.messages.size() - 1);
  area->backend = std::make_unique<AreaBackend>(AreaBackend{std::move(base)});
  return area;
}

std::unique_ptr<Message> open_jam_message(Area& area, std::uint32_t number, bool for_writing,
                                          std::string& damage) {
  JamBase& base = std::get<JamBase>(area.backend->base);
  if (number < base.first_number) return nullptr;
  const JamIndexEntry& entry = base.messages[number - base.first_number];
  if (entry.to_crc == jm::kIndexUnused && entry.header == jm::kIndexUnused) return nullptr;
  const std::optional<binary::Bytes> fixed = checked_fixed_header(base, entry.header, damage);
  if (!fixed) return nullptr;

  binary::Bytes subfield_bytes(binary::u32(*fixed, jm::kSubfieldLen));
  if (!read_at(base.header, std::uint64_t{entry.header} + jm::kHeaderSize, subfield_bytes)) {
    damage = "its subfields cannot be read";
    return nullptr;
  }
  std::optional<Subfields> subfields = decode_subfields(subfield_bytes, damage);
  if (!subfields) return nullptr;
  const std::optional<std::string> text_lines = text_control_lines(
      base, binary::u32(*fixed, jm::kTextOffset), binary::u32(*fixed, jm::kTextLength));
  if (!text_lines) {
    damage = "its text cannot be read";
    return nullptr;
  }
  std::string control = std::move(subfields->control) + *text_lines;
  if (!control.empty()) control.push_back('\0');

  auto message = std::make_unique<Message>();
  message->area = &area;
  message->number = number;
  message->writable = for_writing && base.writable;
  if (for_writing) message->unwritable = base.unwritable;
  message->stored = std::move(subfields->header);
  message->stored.attribute = fts_attribute(binary::u32(*fixed, jm::kAttribute));
  message->stored.date = fts_date(binary::u32(*fixed, jm::kDateWritten));
  message->backend = std::make_unique<MessageBackend>();
  message->backend->control = std::move(control);
  message->backend->header_offset = entry.header;
  message->backend->fixed = *fixed;
  return message;
}

bool patch_jam_message(Message& message, const Header& header) {
  JamBase& base = std::get<JamBase>(message.area->backend->base);
  // The received bit is all that JAM can take in place; the origin has no
  // fixed place in a JAM header and stays as it is.
  const std::uint32_t changed = header.attribute ^ message.stored.attribute;
  if (changed & ~layout::kAttrReceived) return false;
  if (changed == 0) return true;

  const BaseLock lock(base.header);
  if (!lock) return failed_on(*message.area, base.header_path);
  // While we read and searched, a tosser may have moved or deleted the
  // message: the mark goes in only when the index still leads to the same
  // header.
  const std::uint64_t offset = message.backend->header_offset;
  binary::Bytes record(jm::kIndexRecordSize);
  binary::Bytes fixed(jm::kHeaderSize);
  const std::uint64_t record_at =
      std::uint64_t{message.number - base.first_number} * jm::kIndexRecordSize;
  // A read the system refused names its file; a file that has grown short
  // or a message that changed has no system reason to give.
  const auto read_or_note = [&](const FileHandle& file, const std::string& path,
                                std::uint64_t at, binary::Bytes& into) {
    errno = 0;
    if (read_at(file, at, into)) return true;
    if (errno != 0) failed_on(*message.area, path);
    return false;
  };
  if (!read_or_note(base.index, base.index_path, record_at, record) ||
      binary::u32(record, jm::kIndexHeaderOffset) != offset ||
      !read_or_note(base.header, base.header_path, offset, fixed) ||
      !same_message(message.backend->fixed, fixed)) {
    return false;
  }
  // The other bits as they are now: another program may have changed them.
  std::uint32_t attribute = binary::u32(fixed, jm::kAttribute);
  attribute = (header.attribute & layout::kAttrReceived) ? attribute | jm::kAttrRead
                                                         : attribute & ~jm::kAttrRead;
  binary::Bytes bytes;
  binary::append_u32(bytes, attribute);
  if (!write_at(base.header, offset + jm::kAttribute, bytes)) {
    return failed_on(*message.area, base.header_path);
  }
  message.stored.attribute = header.attribute;
  return true;
}

}  // namespace msgapi
