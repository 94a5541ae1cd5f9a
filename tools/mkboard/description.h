// A board as its readable description gives it: the file areas in farea.dat
// order with their files and files.bbs lines, the request conference with
// its messages, and the files and directories the board needs beside them.
// The format is documented in tools/mkboard/README.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/basewrite.h"
#include "common/maxwrite.h"

namespace mkboard {

// A file listed in an area's files.bbs and indexed in maxfiles.idx.
struct BoardFile {
  std::string name;                   // as written in files.bbs; upper case on disk and in the index
  std::optional<std::uint64_t> size;  // none: listed and indexed, but missing on disk
  bool hole = false;  // laid out as a hole of `size` bytes, which takes no blocks
};

// One record of farea.dat (an area, or a division record that readers skip
// but that counts in the area numbering) and what belongs to it.
struct BoardArea {
  maxwrite::FareaRecord record;  // name, download path, explicit files.bbs path, attributes
  std::vector<BoardFile> files;  // in list order
  std::string filesbbs_text;     // the whole files.bbs, every line ended by LF
};

enum class ConferenceType { kNone, kSquish, kMsgDirectory, kJam };

struct NumberedMessage {
  std::uint32_t number = 0;  // the message number; N.msg in a *.MSG directory
  basewrite::PlainMessage message;
};

struct Conference {
  ConferenceType type = ConferenceType::kNone;
  std::string path;  // Squish, JAM: the base without extension; *.MSG: the directory
  std::vector<NumberedMessage> messages;
};

struct CopiedFile {
  std::string source;  // relative to the description's directory
  std::string target;  // relative to the board directory
};

struct BoardDescription {
  std::string maximus = ".";             // where farea.dat and maxfiles.idx go
  char filler = 'x';                     // the byte the download files are filled with
  std::vector<CopiedFile> copies;        // files copied into the board
  std::vector<std::string> directories;  // empty directories the board needs
  std::vector<BoardArea> areas;          // farea.dat records, in order
  Conference conference;                 // the request conference, if any
};

// A description that cannot be read; the text names the source and line.
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool is_division(const BoardArea& area);

// Parses a description; `source` names it in error messages.
BoardDescription parse_description(std::istream& in, const std::string& source);

// Reads and parses the description file.
BoardDescription read_description(const std::filesystem::path& path);

// The line of files.bbs that lists `name` with `description`: the name, the
// blanks that bring the description to column 14, and the description.
std::string entry_line(const std::string& name, const std::string& description);

}  // namespace mkboard
