// Field offsets of the two board files we read, named once for the readers
// and for the writers that lay out boards for tests and tools, and the rule
// that finds an area's files.bbs. All numbers in the files are
// little-endian. This header depends on the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace maxformat {

// farea.dat: a signature, then area records back to back with no count and
// no terminator. A record is a fixed header, its override entries and its
// string heap of NUL-terminated strings, which the header names by offset.
inline constexpr std::uint32_t kFareaSignature = 0x1A01953A;
inline constexpr std::size_t kFareaRecordsStart = 4;

inline constexpr std::size_t kAreaHeaderSize = 64;
inline constexpr std::size_t kHeaderLength = 0;    // u16, the header's own size (64)
inline constexpr std::size_t kOverrideCount = 2;   // u16, override entries after the header
inline constexpr std::size_t kHeapLength = 4;      // u16, bytes of heap after the overrides
inline constexpr std::size_t kNameOffset = 10;     // u16, heap offset of the area name
inline constexpr std::size_t kDownloadOffset = 12; // u16, heap offset of the download path
inline constexpr std::size_t kFilesBbsOffset = 16; // u16, heap offset of the files.bbs path
inline constexpr std::size_t kAttributes = 32;     // u16, attribute word

// Attribute bits of records that open or close a file division: not areas.
inline constexpr std::uint16_t kDivisionBegin = 0x4000;
inline constexpr std::uint16_t kDivisionEnd = 0x8000;
// Attribute bit of an area whose files the board's index builder leaves out
// of maxfiles.idx.
inline constexpr std::uint16_t kNotIndexed = 0x0400;

// The path of an area's description list: the record's files.bbs path, or
// when that is empty "files.bbs" in the download directory, with a separator
// put between when the directory lacks one (a backslash for a DOS-style
// directory, a slash for any other).
inline std::string filesbbs_path(std::string_view download, std::string_view filesbbs) {
  if (!filesbbs.empty()) return std::string(filesbbs);
  std::string path(download);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') {
    path.push_back(path.find('\\') != std::string::npos ? '\\' : '/');
  }
  path.append("files.bbs");
  return path;
}

// An override entry is 8 bytes as the DOS and OS/2 tools write it; the Unix
// port's compiler widens one field and pads the entry to 12 bytes.
inline constexpr std::size_t kOverrideSize = 8;
inline constexpr std::size_t kUnixPortOverrideSize = 12;

// maxfiles.idx: no header, 16-byte entries up to the end of the file.
inline constexpr std::size_t kIndexEntrySize = 16;
inline constexpr std::size_t kIndexName = 0;         // 12 bytes, NUL-terminated unless full
inline constexpr std::size_t kIndexNameWidth = 12;
inline constexpr std::size_t kIndexAreaNumber = 12;  // u16
inline constexpr std::size_t kIndexSecond = 14;      // u16

}  // namespace maxformat
