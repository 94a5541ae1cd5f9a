// Writers of the board's file-base files as bytes: farea.dat (the file
// areas) and maxfiles.idx (the file name index), laid out as the board's
// own tools lay them out, from plain records. Used by the tests and by the
// sample-board generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/binary.h"

namespace maxwrite {

// One record of farea.dat.
struct FareaRecord {
  std::string name;             // area name; empty writes heap offset 0 (the empty string)
  std::string download = {};    // download path, usually with its trailing separator
  std::string filesbbs = {};    // files.bbs path; empty selects the default list
  std::uint16_t attributes = 0; // attribute word (0x4000/0x8000 mark division records)
  std::uint16_t overrides = 0;  // number of override entries (written as zeros)
};

// The size of an override entry: 8 bytes from the DOS and OS/2 tools, 12
// from the Unix port's compiler.
enum class OverrideLayout { kDos, kUnixPort };

// The whole farea.dat: signature and the records in the given order.
binary::Bytes farea_bytes(const std::vector<FareaRecord>& areas,
                          OverrideLayout layout = OverrideLayout::kDos);

// One record alone (header, overrides, heap), for tests that damage or
// splice records.
binary::Bytes area_record_bytes(const FareaRecord& area,
                                OverrideLayout layout = OverrideLayout::kDos);

// One entry of maxfiles.idx.
struct IndexEntry {
  std::string name;          // file name; only the first 12 bytes are stored
  std::uint16_t area = 0;    // number of the area's record in farea.dat
  std::uint16_t second = 0;  // the entry's position in the area's own file list
};

// The whole maxfiles.idx: the entries in the given order.
binary::Bytes maxfiles_idx_bytes(const std::vector<IndexEntry>& entries);

}  // namespace maxwrite
