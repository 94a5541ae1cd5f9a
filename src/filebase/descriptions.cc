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

// Orders texts as their upper-case forms order, byte by byte.
int compare_upper(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(upper_ascii(a[i]));
    const auto y = static_cast<unsigned char>(upper_ascii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The first 8 bytes of the name upper-cased as one number that orders as
// compare_upper orders them: the first byte highest, 0 past the name's end.
std::uint64_t upper_head(std::string_view name) {
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    head <<= 8;
    if (i < name.size()) head |= static_cast<unsigned char>(upper_ascii(name[i]));
  }
  return head;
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

// The name that begins the entry line at `start` (an offset of the list's
// entry lines, whose first blank comes before their line end).
std::string_view entry_name(std::string_view bytes, std::uint32_t start) {
  return bytes.substr(start, bytes.find(' ', start) - start);
}

}  // namespace

namespace {

// Compares the name of the entry line at `start` with `name` as
// compare_upper does, reading the line only as far as they differ: the
// line's name ends at its first blank, which an entry line always holds.
int compare_entry_name(std::string_view bytes, std::uint32_t start, std::string_view name) {
  for (std::size_t i = 0;; ++i) {
    const bool entry_ends = bytes[start + i] == ' ';
    if (i == name.size()) return entry_ends ? 0 : 1;
    if (entry_ends) return -1;
    const auto x = static_cast<unsigned char>(upper_ascii(bytes[start + i]));
    const auto y = static_cast<unsigned char>(upper_ascii(name[i]));
    if (x != y) return x < y ? -1 : 1;
  }
}

// Indexes the bytes read; `entries` is room for the entry lines while they
// are sorted, so that a run of many lists allocates it once.
DescriptionList index_list(ListBytes read, std::vector<UnsortedEntry>& entries) {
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
      entries.push_back({upper_head(bytes.substr(start, blank - start)),
                         static_cast<std::uint32_t>(start)});
    }
    start = next_line(bytes, blank);
  }
  // Most names differ in their first 8 bytes, which one integer compares;
  // the others are compared whole, and equal names keep their list order.
  std::ranges::sort(entries, [bytes](const UnsortedEntry& a, const UnsortedEntry& b) {
    if (a.head != b.head) return a.head < b.head;
    const int names = compare_upper(entry_name(bytes, a.start), entry_name(bytes, b.start));
    return names != 0 ? names < 0 : a.start < b.start;
  });
  list.entry_lines.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) list.entry_lines[i] = entries[i].start;
  return list;
}

}  // namespace

DescriptionList read_description_list(const std::string& path) {
  std::optional<ListBytes> bytes = try_read_whole_list(path);
  if (!bytes) error_abort_about(path, kCannotRead);
  std::vector<UnsortedEntry> entries;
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
  const auto first = std::ranges::partition_point(list.entry_lines, [&](std::uint32_t start) {
    return compare_entry_name(bytes, start, name) < 0;
  });
  for (auto entry = first;
       entry != list.entry_lines.end() && compare_entry_name(bytes, *entry, name) == 0; ++entry) {
    blocks.push_back(block_at(bytes, *entry));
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
  return lists.by_path.emplace(path, index_list(std::move(*bytes), lists.unsorted)).first->second;
}
