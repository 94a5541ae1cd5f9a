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
#include <filesystem>

#include "msgapi/formats.h"
#include "msgapi/layout.h"
#include "platform/binary.h"

namespace msgapi {

namespace fs = std::filesystem;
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
    const fs::path& directory) {
  std::vector<std::pair<std::uint32_t, std::string>> files;
  std::error_code error;
  for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code type_error;
    if (!entry->is_regular_file(type_error)) continue;
    std::string name = entry->path().filename().string();
    if (const auto number = message_number_of(name)) files.emplace_back(*number, std::move(name));
  }
  if (error) return std::nullopt;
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
std::string read_control_lines(std::FILE* file) {
  std::string control;
  if (std::fseek(file, st::kHeaderSize, SEEK_SET) != 0) return control;
  int c = std::fgetc(file);
  while (c == layout::kSoh) {
    do {
      control.push_back(static_cast<char>(c));
      c = std::fgetc(file);
    } while (c != EOF && c != '\r' && c != '\n' && c != '\0');
    if (c == '\r') c = std::fgetc(file);
    while (c == '\n') c = std::fgetc(file);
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

bool write_u16(std::FILE* file, std::size_t offset, std::uint16_t value) {
  binary::Bytes bytes;
  binary::append_u16(bytes, value);
  return write_at(file, offset, bytes);
}

}  // namespace

std::unique_ptr<Area> open_msg_directory(std::string_view name) {
  const fs::path directory{std::string(name)};
  std::error_code error;
  if (!fs::is_directory(directory, error)) return nullptr;
  auto files = list_message_files(directory);
  if (!files) return nullptr;

  auto area = std::make_unique<Area>();
  area->name = std::string(name);
  area->type = kMsgDirectory;
  area->highest = files->empty() ? 0 : files->back().first;
  area->base = MsgDirectory{directory.string(), std::move(*files)};
  return area;
}

std::unique_ptr<Message> open_stored_message(Area& area, std::uint32_t number, bool for_writing,
                                             std::string& damage) {
  const MsgDirectory& directory = std::get<MsgDirectory>(area.base);
  const auto found =
      std::lower_bound(directory.files.begin(), directory.files.end(), number,
                       [](const auto& file, std::uint32_t wanted) { return file.first < wanted; });
  if (found == directory.files.end() || found->first != number) return nullptr;

  auto message = std::make_unique<Message>();
  message->area = &area;
  message->number = number;
  const std::string path = (fs::path(directory.directory) / found->second).string();
  message->writable = for_writing;
  if (for_writing) message->file = open_existing(path, true);
  if (!message->file) {
    message->writable = false;
    message->file = open_existing(path, false);
  }
  // A file deleted since the area was opened is a message no longer there.
  if (!message->file) return nullptr;

  binary::Bytes header(st::kHeaderSize);
  if (!read_at(message->file.get(), 0, header)) {
    damage = found->second + " is shorter than a message header";
    return nullptr;
  }
  message->control = read_control_lines(message->file.get());
  message->stored = decode_header(header, message->control);
  return message;
}

bool patch_stored_message(Message& message, const Header& header) {
  std::FILE* file = message.file.get();
  Header& stored = message.stored;
  // Net and node are all of the origin that this header holds. They go first
  // and the attribute last, so a message shows as marked only once its
  // origin is in place.
  if (header.origin.node != stored.origin.node &&
      !write_u16(file, st::kOrigNode, header.origin.node)) {
    return false;
  }
  stored.origin.node = header.origin.node;
  if (header.origin.net != stored.origin.net && !write_u16(file, st::kOrigNet, header.origin.net)) {
    return false;
  }
  stored.origin.net = header.origin.net;
  const std::uint16_t attribute = static_cast<std::uint16_t>(header.attribute);
  if (attribute != stored.attribute && !write_u16(file, st::kAttribute, attribute)) return false;
  stored.attribute = attribute;
  return true;
}

}  // namespace msgapi
