// The description lists (files.bbs) of the file areas as a run uses them:
// each list is read once, the first time it is needed, and kept as its bytes
// and a hash table of its entry lines by the upper-cased name that begins
// each line. The listing of every request and any search by
// description look the blocks of a name up in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One entry line that describes a name, with the lines below it that begin
// with a blank. Both views point into the list's bytes.
struct DescriptionBlock {
  std::string_view description;    // the entry line after the name and its blanks, no line end
  std::string_view continuations;  // the lines that continue it, line ends as in the file
};

// One files.bbs, read whole.
struct DescriptionList {
  std::unique_ptr<char[]> storage;  // holds `bytes`; never cleared before the read fills it
  std::string_view bytes;
  // The lines that begin with a name followed by a blank, as a hash table
  // by that name in upper case with open addressing: each slot holds a
  // line's offset plus one, 0 when free, and the lines of one name follow
  // each other in list order along the probe sequence. A third of the slots
  // or more are free; a list without such lines has no slots.
  std::vector<std::uint32_t> entry_lines;
};

// A line that begins with a name while its list is indexed: the hash of
// the name and the line's offset.
struct EntryLine {
  std::uint32_t hash = 0;
  std::uint32_t start = 0;
};

// Reads and indexes the list at `path`. A list that cannot be read ends the
// run with "could not open files.bbs for reading. Program halted.".
DescriptionList read_description_list(const std::string& path);

// The blocks of the list that describe `name`, in list order. A line
// describes a name when it begins with the name (a to z in either case)
// followed by a blank; the lines right below it that begin with a blank
// continue the block. For a name that itself begins with a blank, a line
// that begins with a blank and does not continue one of its blocks may
// start a block. The empty name has no blocks.
std::vector<DescriptionBlock> blocks_describing(const DescriptionList& list, std::string_view name);

// As above, into `blocks` (emptied first), so that a caller asking for the
// blocks of many names reuses one vector.
void blocks_describing(const DescriptionList& list, std::string_view name,
                       std::vector<DescriptionBlock>& blocks);

// Calls `line` with each line of `text` (as a block's continuations hold
// them), without its line end: "\n", or "\r\n" read as one line end.
template <typename LineFunction>
void for_each_line(std::string_view text, LineFunction line) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view current = text.substr(0, end);
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    line(current);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// The text of a block as a listing shows it: the description and each
// continuation line, every line ending in "\n".
std::string block_text(const DescriptionBlock& block);

// The lists of one run by path, each read on first use.
struct DescriptionLists {
  std::unordered_map<std::string, DescriptionList> by_path;
  std::vector<EntryLine> entries;  // reused by the indexing of every list
};

// The list at `path`, read now unless this run has read it before. A list
// that cannot be read is a warning (the path and the system's reason, level
// 1), given once, and describes nothing.
const DescriptionList& description_list(DescriptionLists& lists, const std::string& path);
