#include "msgapi/msgapi.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "msgapi/basefile.h"
#include "msgapi/formats.h"
#include "msgapi/layout.h"
#include "platform/disk.h"

namespace msgapi {

namespace {

// The kit's one piece of state: the zone of addresses that carry none.
std::uint16_t kit_default_zone = 0;

// The text of a control buffer: up to its first NUL, or all of it.
std::string_view control_text(std::span<const char> control) {
  const std::string_view bytes(control.data(), control.size());
  return bytes.substr(0, bytes.find('\0'));
}

// Marking may change the attribute and the origin; the kit has no way to
// store anything else in place.
bool only_mark_fields_differ(const Header& stored, const Header& wanted) {
  return stored.from == wanted.from && stored.to == wanted.to && stored.subject == wanted.subject &&
         stored.destination == wanted.destination && stored.date == wanted.date;
}

}  // namespace

// Defined here, where the backend records are known.
Area::~Area() = default;
Message::~Message() = default;

std::uint16_t default_zone() { return kit_default_zone; }

int open_api(InitRecord& init) {
  kit_default_zone = init.default_zone;
  init.share_flag = 0;
  return 0;
}

int close_api() {
  kit_default_zone = 0;
  return 0;
}

std::unique_ptr<Area> open_area(std::string_view name, std::uint16_t /*mode*/, std::uint16_t type,
                                std::string* damage) {
  // Every mode opens an existing area only; bases are created by other programs.
  std::string found_damage;
  std::unique_ptr<Area> area;
  if (type == kSquishBase) area = open_squish_area(name, found_damage);
  if (type == kMsgDirectory) area = open_msg_directory(name);
  if (type == kJamBase) area = open_jam_area(name, found_damage);
  if (damage) *damage = std::move(found_damage);
  return area;
}

int close_area(std::unique_ptr<Area> area) {
  area.reset();
  return 0;
}

std::unique_ptr<Message> open_message(Area& area, std::uint16_t mode, std::uint32_t number,
                                      std::string* damage) {
  std::string found_damage;
  std::unique_ptr<Message> message;
  if (number != 0 && number <= area.highest) {
    const bool for_writing = mode == kReadWrite;
    switch (area.type) {
      case kSquishBase: message = open_squish_message(area, number, for_writing, found_damage); break;
      case kJamBase: message = open_jam_message(area, number, for_writing, found_damage); break;
      default: message = open_stored_message(area, number, for_writing, found_damage); break;
    }
  }
  if (damage) *damage = std::move(found_damage);
  return message;
}

std::optional<std::uint32_t> next_message_number(const Area& area, std::uint32_t after) {
  if (const auto* directory = std::get_if<MsgDirectory>(&area.backend->base)) {
    const auto next =
        std::upper_bound(directory->files.begin(), directory->files.end(), after,
                         [](std::uint32_t wanted, const auto& file) { return wanted < file.first; });
    if (next == directory->files.end()) return std::nullopt;
    return next->first;
  }
  if (area.type == kJamBase && after < first_jam_number(area)) {
    if (area.highest == 0) return std::nullopt;
    return first_jam_number(area);
  }
  if (after >= area.highest) return std::nullopt;
  return after + 1;
}

std::uint32_t control_length(const Message& message) {
  return static_cast<std::uint32_t>(message.backend->control.size());
}

int read_message(Message& message, Header& header, std::span<char> control) {
  header = message.stored;
  const std::size_t count = std::min(control.size(), message.backend->control.size());
  std::copy_n(message.backend->control.data(), count, control.data());
  return 0;
}

int write_message(Message& message, const Header& header, std::span<const char> control) {
  if (!message.writable) {
    if (!message.unwritable.file.empty()) message.area->failure = message.unwritable;
    return 1;
  }
  if (!only_mark_fields_differ(message.stored, header)) return 1;
  if (!control.empty() && control_text(control) != control_text(message.backend->control)) return 1;
  bool written = false;
  switch (message.area->type) {
    case kSquishBase: written = patch_squish_message(message, header); break;
    case kJamBase: written = patch_jam_message(message, header); break;
    default: written = patch_stored_message(message, header); break;
  }
  if (written) message.area->written = true;
  return written ? 0 : 1;
}

int sync_area(Area& area) {
  if (!area.written) return 0;
  bool synced = false;
  if (auto* base = std::get_if<SquishBase>(&area.backend->base)) {
    // The index first: a power cut between the two leaves a mark in the
    // index only, and the data, which the scan reads, unmarked: the next run
    // marks both. The other way round, the index would stay unmarked.
    synced = base->index.sync() && base->data.sync();
  } else if (auto* jam = std::get_if<JamBase>(&area.backend->base)) {
    // Marks change the header file alone.
    synced = jam->header.sync();
  } else {
    synced = platform::disk().sync_file_system(std::get<MsgDirectory>(area.backend->base).directory);
  }
  if (synced) area.written = false;
  return synced ? 0 : 1;
}

int close_message(std::unique_ptr<Message> message) {
  if (!message) return 1;
  if (message->backend->file && !message->backend->file.close()) {
    failed_on(*message->area, message->backend->path);
    return 1;
  }
  return 0;
}

std::optional<std::string> find_control_field(std::span<const char> control,
                                              std::string_view token) {
  const std::string_view text = control_text(control);
  const std::size_t at = text.find(token);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  if (static_cast<std::uint8_t>(text[at - 1]) != layout::kSoh) return std::nullopt;
  const std::size_t end = text.find(static_cast<char>(layout::kSoh), at);
  return std::string(text.substr(at, end == std::string_view::npos ? end : end - at));
}

}  // namespace msgapi
