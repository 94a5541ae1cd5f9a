#include "filebase/descriptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "log/log.h"
#include "platform/ascii.h"
#include "platform/disk.h"
#include "platform/fatal.h"

namespace {

constexpr std::string_view kCannotRead = "could not open files.bbs for reading. Program halted.";

// The bytes of a whole list as read.
struct ListBytes {
  std::unique_ptr<char[]> storage;
  std::size_t size = 0;
};

// The whole list, read into a buffer of its size (and more, should it grow
// meanwhile) that is not cleared first: the read fills it; none when it
// cannot be read, with errno telling why.
std::optional<ListBytes> try_read_whole_list(const std::string& path) {
  platform::File file = platform::open_file(path, platform::OpenFor::reading);
  if (!file) return std::nullopt;
  const std::optional<std::uint64_t> size = file.size();
  if (!size) return std::nullopt;
  // Offsets are kept in 32 bits; a list of 4 GiB is no description list.
  if (*size >= std::numeric_limits<std::uint32_t>::max()) {
    errno = EFBIG;
    return std::nullopt;
  }
  std::size_t capacity = static_cast<std::size_t>(*size) + 1;
  ListBytes bytes{std::make_unique_for_overwrite<char[]>(capacity), 0};
  for (;;) {
    if (bytes.size == capacity) {
      auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(larger.get(), bytes.storage.get(), bytes.size);
      bytes.storage = std::move(larger);
      capacity *= 2;
    }
    const long got = file.read(bytes.storage.get() + bytes.size, capacity - bytes.size);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.size += static_cast<std::size_t>(got);
  }
  if (bytes.size > std::numeric_limits<std::uint32_t>::max()) {
    errno = EFBIG;
    return std::nullopt;
  }
  return bytes;
}

// The line that starts at `start`, without its line end ("\n", the CR of a
// CR LF pair dropped), and where the next line starts.
struct Line {
  std::string_view text;
  std::size_t next = 0;
};

Line line_at(std::string_view bytes, std::size_t start) {
  std::size_t end = bytes.find('\n', start);
  const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
  if (end == std::string_view::npos) end = bytes.size();
  std::string_view text = bytes.substr(start, end - start);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return {text, next};
}

// Where the line after the one that holds `position` starts.
std::size_t next_line(std::string_view bytes, std::size_t position) {
  const std::size_t end = bytes.find('\n', position);
  return end == std::string_view::npos ? bytes.size() : end + 1;
}

bool begins_with_blank(std::string_view line) { return !line.empty() && line.front() == ' '; }

// The FNV-1a hash of the name in upper case: the key of the list's table.
std::uint32_t upper_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(upper_ascii(c));
    hash *= 16777619u;
  }
  return hash;
}

// The block that the entry line at `start` begins: its description, from
// the first non-blank after the line's first blank, and the lines below it
// that begin with a blank.
DescriptionBlock block_at(std::string_view bytes, std::size_t start) {
  const Line entry = line_at(bytes, start);
  const std::size_t text_start = entry.text.find_first_not_of(' ', entry.text.find(' '));
  DescriptionBlock block;
  if (text_start != std::string_view::npos) block.description = entry.text.substr(text_start);
  std::size_t end = entry.next;
  while (end < bytes.size() && bytes[end] == ' ') end = next_line(bytes, end);
  block.continuations = bytes.substr(entry.next, end - entry.next);
  return block;
}

bool line_describes(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ' ' &&
         equals_ignoring_case(line.substr(0, name.size()), name);
}

// The blocks of a name that holds a blank: such a name is not the text
// before a line's first blank, so every line is examined as the list is
// read from top to bottom. A line that continues one of the name's blocks
// is not examined for the name.
std::vector<DescriptionBlock> blocks_of_name_with_blank(std::string_view bytes,
                                                        std::string_view name) {
  std::vector<DescriptionBlock> blocks;
  bool open = false;
  for (std::size_t start = 0; start < bytes.size();) {
    const Line line = line_at(bytes, start);
    if (!(open && begins_with_blank(line.text))) {
      open = line_describes(line.text, name);
      if (open) blocks.push_back(block_at(bytes, start));
    }
    start = line.next;
  }
  return blocks;
}

}  // namespace

namespace {

// True when the entry line at `start` begins with `name`, in either case,
// followed by a blank; the line is read only as far as it differs. The
// name holds no blank; an entry line always does.
bool entry_is_named(std::string_view bytes, std::uint32_t start, std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (upper_ascii(bytes[start + i]) != upper_ascii(name[i])) return false;
  }
  return bytes[start + name.size()] == ' ';
}

std::size_t next_slot(std::size_t slot, std::size_t slots) { return slot + 1 == slots ? 0 : slot + 1; }

// Indexes the bytes read; `entries` is room for the entry lines before they
// go into the table, so that a run of many lists allocates it once.
DescriptionList index_list(ListBytes read, std::vector<EntryLine>& entries) {
  DescriptionList list;
  list.storage = std::move(read.storage);
  list.bytes = std::string_view(list.storage.get(), read.size);
  const std::string_view bytes = list.bytes;
  entries.clear();
  for (std::size_t start = 0; start < bytes.size();) {
    // The name is everything before the line's first blank.
    std::size_t blank = start;
    while (blank < bytes.size() && bytes[blank] != ' ' && bytes[blank] != '\n') ++blank;
    if (blank < bytes.size() && bytes[blank] == ' ' && blank > start) {
      entries.push_back({upper_hash(bytes.substr(start, blank - start)),
                         static_cast<std::uint32_t>(start)});
    }
    start = next_line(bytes, blank);
  }
  if (entries.empty()) return list;
  // Inserted in list order, the lines of one name lie along the probe
  // sequence in list order.
  std::vector<std::uint32_t>& slots = list.entry_lines;
  slots.assign(entries.size() + entries.size() / 2 + 1, 0);
  for (const EntryLine& entry : entries) {
    std::size_t slot = entry.hash % slots.size();
    while (slots[slot] != 0) slot = next_slot(slot, slots.size());
    slots[slot] = entry.start + 1;  // the list is shorter than 4 GiB
  }
  return list;
}

}  // namespace

DescriptionList read_description_list(const std::string& path) {
  std::optional<ListBytes> bytes = try_read_whole_list(path);
  if (!bytes) error_abort_about(path, kCannotRead);
  std::vector<EntryLine> entries;
  return index_list(std::move(*bytes), entries);
}

std::vector<DescriptionBlock> blocks_describing(const DescriptionList& list, std::string_view name) {
  std::vector<DescriptionBlock> blocks;
  blocks_describing(list, name, blocks);
  return blocks;
}

void blocks_describing(const DescriptionList& list, std::string_view name,
                       std::vector<DescriptionBlock>& blocks) {
  blocks.clear();
  if (name.empty()) return;
  const std::string_view bytes = list.bytes;
  if (name.find(' ') != std::string_view::npos) {
    blocks = blocks_of_name_with_blank(bytes, name);
    return;
  }
  const std::vector<std::uint32_t>& slots = list.entry_lines;
  if (slots.empty()) return;
  for (std::size_t slot = upper_hash(name) % slots.size(); slots[slot] != 0;
       slot = next_slot(slot, slots.size())) {
    const std::uint32_t start = slots[slot] - 1;
    if (entry_is_named(bytes, start, name)) blocks.push_back(block_at(bytes, start));
  }
}

std::string block_text(const DescriptionBlock& block) {
  std::string text(block.description);
  text.push_back('\n');
  for_each_line(block.continuations, [&](std::string_view line) {
    text.append(line);
    text.push_back('\n');
  });
  return text;
}

const DescriptionList& description_list(DescriptionLists& lists, const std::string& path) {
  const auto found = lists.by_path.find(path);
  if (found != lists.by_path.end()) return found->second;
  std::optional<ListBytes> bytes = try_read_whole_list(path);
  if (!bytes) {
    // One area's list must not silence the robot: its hits go without
    // descriptions, as a file the list does not describe, and the sysop
    // learns of it once per run.
    const int error = errno;
    printwarning(path + ": " + system_reason(error) +
                 "; the hits of its area are listed without descriptions\n");
    return lists.by_path.emplace(path, DescriptionList{}).first->second;
  }
  return lists.by_path.emplace(path, index_list(std::move(*bytes), lists.entries)).first->second;
}
