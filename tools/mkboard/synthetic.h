// Large generated boards for benchmarks: many areas, a large file name
// index and many requests, made in seconds. Only the first file of every
// area exists on disk; all others are listed and indexed but missing, so a
// board of a million files does not need a million download files (unless
// asked for: then every one exists, as a hole that takes no blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "mkboard/description.h"

namespace mkboard {

struct SyntheticOptions {
  std::size_t areas = 50;       // file areas, inside one division
  std::size_t files = 100000;   // files over all areas, spread evenly
  std::size_t requests = 1000;  // messages in the request conference
  std::uint32_t seed = 1;       // the same seed gives the same board
  bool every_download = false;  // every listed file exists (as a hole of its size),
                                // as on a board in use
  bool jam = false;             // the request conference is a JAM base, not a Squish one
};

// The description of a synthetic board. The farea.dat records are a
// division record, the areas AREA0001... (files/area0001/), and the record
// that ends the division. File names are eight random letters and digits
// with a common extension. The requests mix exact names, prefix patterns,
// two-pattern subjects, keyword-only subjects, patterns that find nothing
// and messages without a MSGID, from many nodes and a few points.
BoardDescription synthetic_board(const SyntheticOptions& options);

// Lays the synthetic board out in `board_dir`, with a kestra.cfg, the two
// reply templates and the inbound and temp directories, ready for a run.
void lay_out_synthetic_board(const SyntheticOptions& options,
                             const std::filesystem::path& board_dir);

}  // namespace mkboard
