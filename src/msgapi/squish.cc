// Squish bases: NAME.sqd holds a base header and one frame per message (frame
// header, message header, control information, body); NAME.sqi holds one
// record per message, in message order, with the frame's offset. Message N is
// the one whose index record is the N-th; the frame is reached through that
// record's offset, so the frame chains are never followed (a damaged chain
// cannot make us loop) and the file is never scanned.
#include <optional>
#include <string>
#include <utility>

#include "msgapi/formats.h"
#include "msgapi/layout.h"
#include "platform/binary.h"

namespace msgapi {

namespace sq = layout::squish;

namespace {

// Checks the base header and answers its message count; none, with what is
// wrong in `damage`, for a damaged header.
std::optional<std::uint32_t> read_base_header(const SquishBase& base, std::string& damage) {
  if (base.data_length < sq::kBaseHeaderSize) {
    damage = base.data_path + " is shorter than its base header";
    return std::nullopt;
  }
  binary::Bytes header(sq::kBaseHeaderSize);
  if (!read_at(base.data, 0, header)) {
    damage = "the base header of " + base.data_path + " cannot be read";
    return std::nullopt;
  }
  if (binary::u16(header, sq::kBaseLength) != sq::kBaseHeaderSize ||
      binary::u16(header, sq::kBaseFrameHeaderSize) != sq::kFrameHeaderSize) {
    damage = base.data_path + " does not begin with a Squish base header";
    return std::nullopt;
  }
  return binary::u32(header, sq::kBaseNumMsg);
}

bool load_index(SquishBase& base, std::uint32_t count, std::string& damage) {
  const std::uint64_t index_length = file_length(base.index).value_or(0);
  if (index_length / sq::kIndexRecordSize < count) {
    damage = base.index_path + " holds fewer records than the base's " + std::to_string(count) +
             " messages";
    return false;
  }
  binary::Bytes records(static_cast<std::size_t>(count) * sq::kIndexRecordSize);
  if (!read_at(base.index, 0, records)) {
    damage = base.index_path + " cannot be read";
    return false;
  }
  base.messages.reserve(count);
  for (std::size_t at = 0; at < records.size(); at += sq::kIndexRecordSize) {
    base.messages.push_back(
        {binary::u32(records, at + sq::kIndexFrame), binary::u32(records, at + sq::kIndexHash)});
  }
  return true;
}

NetAddress address_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return {binary::u16(bytes, offset), binary::u16(bytes, offset + 2),
          binary::u16(bytes, offset + 4), binary::u16(bytes, offset + 6)};
}

Header decode_header(std::span<const std::uint8_t> bytes) {
  Header header;
  header.attribute = binary::u32(bytes, sq::kAttr);
  // The last byte of each text field is its terminator's place.
  header.from = binary::cstring(bytes, sq::kFrom, sq::kNameWidth - 1);
  header.to = binary::cstring(bytes, sq::kTo, sq::kNameWidth - 1);
  header.subject = binary::cstring(bytes, sq::kSubject, sq::kSubjectWidth - 1);
  header.origin = address_at(bytes, sq::kOrigin);
  header.destination = address_at(bytes, sq::kDestination);
  header.date = binary::cstring(bytes, sq::kDate, layout::kDateWidth - 1);
  return header;
}

// The frame header at `offset`, checked to be a message frame whose message
// header and control information lie inside the file; none, with what is
// wrong in `damage`, otherwise.
std::optional<binary::Bytes> checked_frame_header(const SquishBase& base, std::uint64_t offset,
                                                  std::string& damage) {
  if (offset < sq::kBaseHeaderSize || offset + sq::kFrameHeaderSize > base.data_length) {
    damage = "its frame lies outside " + base.data_path;
    return std::nullopt;
  }
  binary::Bytes frame(sq::kFrameHeaderSize);
  if (!read_at(base.data, offset, frame)) {
    damage = "its frame cannot be read";
    return std::nullopt;
  }
  if (binary::u32(frame, sq::kFrameIdField) != sq::kFrameId ||
      binary::u16(frame, sq::kFrameType) != sq::kFrameTypeMessage) {
    damage = "no message frame at offset " + std::to_string(offset) + " of " + base.data_path;
    return std::nullopt;
  }
  const std::uint64_t reserved = binary::u32(frame, sq::kFrameLength);
  const std::uint64_t used = binary::u32(frame, sq::kFrameMsgLength);
  const std::uint64_t control = binary::u32(frame, sq::kFrameCtrlLength);
  if (used > reserved) {
    damage = "it is longer than its frame";
  } else if (offset + sq::kFrameHeaderSize + used > base.data_length) {
    damage = "its frame runs past the end of " + base.data_path;
  } else if (used < sq::kHeaderSize || control > used - sq::kHeaderSize) {
    damage = "its control information runs past the end of the message";
  } else {
    return frame;
  }
  return std::nullopt;
}

// The stored control block as the kit presents it: with a terminator added
// when the block carries none.
std::string presented_control(std::span<const std::uint8_t> stored) {
  std::string control(stored.begin(), stored.end());
  if (!control.empty() && control.find('\0') == std::string::npos) control.push_back('\0');
  return control;
}

bool write_u32(FileHandle& file, std::uint64_t offset, std::uint32_t value) {
  binary::Bytes bytes;
  binary::append_u32(bytes, value);
  return write_at(file, offset, bytes);
}

bool write_address(FileHandle& file, std::uint64_t offset, const NetAddress& address) {
  binary::Bytes bytes;
  for (std::uint16_t word : {address.zone, address.net, address.node, address.point}) {
    binary::append_u16(bytes, word);
  }
  return write_at(file, offset, bytes);
}

}  // namespace

std::unique_ptr<Area> open_squish_area(std::string_view name, std::string& damage) {
  SquishBase base;
  base.data_path = existing_file(name, ".sqd", ".SQD");
  base.index_path = existing_file(name, ".sqi", ".SQI");
  if (base.data_path.empty() || base.index_path.empty()) return nullptr;
  base.writable = true;
  // A base file that is a link stops the run: neither its requests nor the
  // file it leads to are any of ours to mark.
  for (auto [file, path] : {std::pair{&base.data, &base.data_path}, {&base.index, &base.index_path}}) {
    *file = open_base_file(*path, base.writable, base.unwritable);
    if (*file) continue;
    if (refused_as_link()) damage = *path + " is a symbolic link";
    return nullptr;
  }
  base.data_length = file_length(base.data).value_or(0);

  auto area = std::make_unique<Area>();
  area->name = std::string(name);
  area->type = kSquishBase;
  const std::optional<std::uint32_t> count = read_base_header(base, damage);
  if (!count || !load_index(base, *count, damage)) return nullptr;
  area->highest = *count;
  area->backend = std::make_unique<AreaBackend>(AreaBackend{std::move(base)});
  return area;
}

std::unique_ptr<Message> open_squish_message(Area& area, std::uint32_t number, bool for_writing,
                                             std::string& damage) {
  SquishBase& base = std::get<SquishBase>(area.backend->base);
  const std::uint64_t offset = base.messages[number - 1].frame;
  const std::optional<binary::Bytes> frame = checked_frame_header(base, offset, damage);
  if (!frame) return nullptr;

  const std::uint64_t header_offset = offset + sq::kFrameHeaderSize;
  binary::Bytes stored(sq::kHeaderSize + binary::u32(*frame, sq::kFrameCtrlLength));
  if (!read_at(base.data, header_offset, stored)) {
    damage = "it cannot be read";
    return nullptr;
  }
  auto message = std::make_unique<Message>();
  message->area = &area;
  message->number = number;
  message->writable = for_writing && base.writable;
  if (for_writing) message->unwritable = base.unwritable;
  message->stored = decode_header(stored);
  message->backend = std::make_unique<MessageBackend>();
  message->backend->control = presented_control(std::span(stored).subspan(sq::kHeaderSize));
  message->backend->header_offset = header_offset;
  return message;
}

bool patch_squish_message(Message& message, const Header& header) {
  SquishBase& base = std::get<SquishBase>(message.area->backend->base);
  FileHandle& data = base.data;
  // The origin first, then the index record, and the attribute last: the
  // received bit in the header is the mark, so a message shows as marked
  // only once everything else is in place, and a stop in between leaves it
  // to be marked again whole.
  if (header.origin != message.stored.origin &&
      !write_address(data, message.backend->header_offset + sq::kOrigin, header.origin)) {
    return failed_on(*message.area, base.data_path);
  }
  message.stored.origin = header.origin;

  // The index mirrors the received bit in the top bit of its hash word.
  SquishIndexEntry& entry = base.messages[message.number - 1];
  const bool received = (header.attribute & layout::kAttrReceived) != 0;
  const std::uint32_t hash =
      received ? entry.hash | sq::kHashReceivedBit : entry.hash & ~sq::kHashReceivedBit;
  if (hash != entry.hash) {
    const std::uint64_t record = std::uint64_t{message.number - 1} * sq::kIndexRecordSize;
    if (!write_u32(base.index, record + sq::kIndexHash, hash)) {
      return failed_on(*message.area, base.index_path);
    }
    entry.hash = hash;
  }

  if (header.attribute != message.stored.attribute &&
      !write_u32(data, message.backend->header_offset + sq::kAttr, header.attribute)) {
    return failed_on(*message.area, base.data_path);
  }
  message.stored.attribute = header.attribute;
  return true;
}

}  // namespace msgapi
