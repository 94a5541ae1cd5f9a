// *.MSG areas: a directory with one file N.msg per message, a 190-byte header
// and then the message text up to the end of the file. Message number N is
// the file N.msg; deleted messages leave gaps that nothing renumbers.
//
// The control information of a stored message is the run of SOH lines at the
// very start of its text. The kit presents it as a Squish base holds it: the
// lines one after another without their line ends, and a NUL. The text itself
// is never rewritten.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "msgapi/formats.h"
#include "msgapi/layout.h"
#include "platform/binary.h"
#include "platform/paths.h"

namespace msgapi {

namespace st = layout::stored;

namespace {

// The message number of a file named N.msg (any case of "msg"), N a decimal
// number without leading zeros; none for any other name.
std::optional<std::uint32_t> message_number_of(const std::string& file_name) {
  const std::size_t dot = file_name.find('.');
  if (dot == 0 || dot == std::string::npos || file_name.size() - dot != 4) return std::nullopt;
  std::string extension = file_name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != "msg" || file_name[0] == '0') return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(file_name.data(), file_name.data() + dot, number);
  if (error != std::errc() || end != file_name.data() + dot) return std::nullopt;
  return number;
}

// The message files of the directory by number. Where both N.msg and N.MSG
// exist, the lower-case name, which is what tossers write, is taken.
std::optional<std::vector<std::pair<std::uint32_t, std::string>>> list_message_files(
    const std::string& directory) {
  std::vector<std::pair<std::uint32_t, std::string>> files;
  const auto entries = platform::disk().list_directory(directory);
  if (!entries) return std::nullopt;
  for (const platform::DirectoryEntry& entry : *entries) {
    if (entry.is_directory) continue;
    if (const auto number = message_number_of(entry.name)) files.emplace_back(*number, entry.name);
  }
  // Lower-case letters sort after upper-case ones: the last of equal numbers wins.
  std::sort(files.begin(), files.end());
  auto last_of_each = std::unique(files.rbegin(), files.rend(),
                                  [](const auto& a, const auto& b) { return a.first == b.first; });
  files.erase(files.begin(), last_of_each.base());
  return files;
}

// The control lines at the start of the text, in Squish form. A line ends at
// its CR; a bare LF (which FTS-0001 lets writers add, and some use alone) and
// the NUL that ends the text end it too.
std::string read_control_lines(const FileHandle& file) {
  std::string control;
  // The text after the header, read in pieces as far as the control lines go.
  constexpr int kEnd = -1;
  std::vector<std::uint8_t> piece(4096);
  std::size_t filled = 0, next = 0;
  std::uint64_t offset = st::kHeaderSize;
  const auto next_byte = [&]() -> int {
    if (next == filled) {
      const long got = file.read_at_most(piece.data(), piece.size(), offset);
      if (got <= 0) return kEnd;
      filled = static_cast<std::size_t>(got);
      next = 0;
      offset += filled;
    }
    return piece[next++];
  };
  int c = next_byte();
  while (c == layout::kSoh) {
    do {
      control.push_back(static_cast<char>(c));
      c = next_byte();
    } while (c != kEnd && c != '\r' && c != '\n' && c != '\0');
    if (c == '\r') c = next_byte();
    while (c == '\n') c = next_byte();
  }
  if (!control.empty()) control.push_back('\0');
  return control;
}

// The number at the start of `text`, cut to 16 bits; none without digits.
std::optional<std::uint16_t> leading_number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string_view after_prefix(std::string_view field, std::string_view prefix) {
  return field.substr(std::min(prefix.size(), field.size()));
}

// The zone of an address word "zone:net/node", when it has one.
std::optional<std::uint16_t> zone_of(std::string_view word) {
  if (word.find(':') == std::string_view::npos) return std::nullopt;
  return leading_number(word);
}

// Zones and points that the header has no room for travel in control lines:
// INTL (destination and origin, each zone:net/node), FMPT and TOPT (points).
void apply_address_lines(std::string_view control, Header& header) {
  std::size_t start = 0;
  while (start < control.size()) {
    std::size_t end = control.find(static_cast<char>(layout::kSoh), start + 1);
    if (end == std::string_view::npos) end = control.size();
    const std::string_view field = control.substr(start + 1, end - start - 1);
    if (field.starts_with("INTL ")) {
      const std::string_view words = after_prefix(field, "INTL ");
      const std::size_t blank = words.find(' ');
      if (auto zone = zone_of(words.substr(0, blank))) header.destination.zone = *zone;
      if (blank != std::string_view::npos) {
        if (auto zone = zone_of(words.substr(blank + 1))) header.origin.zone = *zone;
      }
    } else if (field.starts_with("FMPT ")) {
      header.origin.point = leading_number(after_prefix(field, "FMPT ")).value_or(0);
    } else if (field.starts_with("TOPT ")) {
      header.destination.point = leading_number(after_prefix(field, "TOPT ")).value_or(0);
    }
    start = end;
  }
}

Header decode_header(std::span<const std::uint8_t> bytes, std::string_view control) {
  Header header;
  // The last byte of each text field is its terminator's place.
  header.from = binary::cstring(bytes, st::kFrom, st::kNameWidth - 1);
  header.to = binary::cstring(bytes, st::kTo, st::kNameWidth - 1);
  header.subject = binary::cstring(bytes, st::kSubject, st::kSubjectWidth - 1);
  header.date = binary::cstring(bytes, st::kDateTime, layout::kDateWidth - 1);
  header.attribute = binary::u16(bytes, st::kAttribute);
  header.origin = {default_zone(), binary::u16(bytes, st::kOrigNet),
                   binary::u16(bytes, st::kOrigNode), 0};
  header.destination = {default_zone(), binary::u16(bytes, st::kDestNet),
                        binary::u16(bytes, st::kDestNode), 0};
  apply_address_lines(control.substr(0, control.find('\0')), header);
  return header;
}

bool write_u16(FileHandle& file, std::size_t offset, std::uint16_t value) {
  binary::Bytes bytes;
  binary::append_u16(bytes, value);
  return write_at(file, offset, bytes);
}

}  // namespace

std::unique_ptr<Area> open_msg_directory(std::string_view name) {
  const std::string directory(name);
  if (!platform::disk().is_directory(directory)) return nullptr;
  auto files = list_message_files(directory);
  if (!files) return nullptr;

  auto area = std::make_unique<Area>();
  area->name = std::string(name);
  area->type = kMsgDirectory;
  area->highest = files->empty() ? 0 : files->back().first;
  area->backend =
      std::make_unique<AreaBackend>(AreaBackend{MsgDirectory{directory, std::move(*files)}});
  return area;
}

std::unique_ptr<Message> open_stored_message(Area& area, std::uint32_t number, bool for_writing,
                                             std::string& damage) {
  const MsgDirectory& directory = std::get<MsgDirectory>(area.backend->base);
  const auto found =
      std::lower_bound(directory.files.begin(), directory.files.end(), number,
                       [](const auto& file, std::uint32_t wanted) { return file.first < wanted; });
  if (found == directory.files.end() || found->first != number) return nullptr;

  auto message = std::make_unique<Message>();
  message->area = &area;
  message->number = number;
  message->backend = std::make_unique<MessageBackend>();
  FileHandle& file = message->backend->file;
  const std::string path = platform::compose_path(directory.directory, found->second, "");
  message->backend->path = path;
  message->writable = for_writing;
  if (for_writing) file = open_existing(path, true);
  if (!file) {
    if (for_writing) message->unwritable = {path, errno};
    message->writable = false;
    file = open_existing(path, false);
  }
  if (!file) {
    if (refused_as_link()) damage = found->second + " is a symbolic link";
    // A file deleted since the area was opened is a message no longer there.
    return nullptr;
  }

  binary::Bytes header(st::kHeaderSize);
  if (!read_at(file, 0, header)) {
    damage = found->second + " is shorter than a message header";
    return nullptr;
  }
  std::string& control = message->backend->control;
  control = read_control_lines(file);
  message->stored = decode_header(header, control);
  return message;
}

bool patch_stored_message(Message& message, const Header& header) {
  FileHandle& file = message.backend->file;
  Header& stored = message.stored;
  // Net and node are all of the origin that this header holds. They go first
  // and the attribute last, so a message shows as marked only once its
  // origin is in place.
  const auto failed = [&] { return failed_on(*message.area, message.backend->path); };
  if (header.origin.node != stored.origin.node &&
      !write_u16(file, st::kOrigNode, header.origin.node)) {
    return failed();
  }
  stored.origin.node = header.origin.node;
  if (header.origin.net != stored.origin.net && !write_u16(file, st::kOrigNet, header.origin.net)) {
    return failed();
  }
  stored.origin.net = header.origin.net;
  const std::uint16_t attribute = static_cast<std::uint16_t>(header.attribute);
  if (attribute != stored.attribute && !write_u16(file, st::kAttribute, attribute)) return failed();
  stored.attribute = attribute;
  return true;
}

}  // namespace msgapi
