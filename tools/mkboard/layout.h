// Lays a described board out on disk: farea.dat and maxfiles.idx, each
// area's files.bbs and download files, the request conference, and the
// copied files and empty directories.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/maxwrite.h"
#include "mkboard/description.h"

namespace mkboard {

// The maxfiles.idx entries of the board: every file of every indexed area,
// upper case, with its area number and its position in the area's list,
// sorted by name as the board's file-base builder sorts them (entries of the
// same name stay in description order).
std::vector<maxwrite::IndexEntry> index_entries(const std::vector<BoardArea>& areas);

// Writes the board into `board_dir`, creating it when needed; existing files
// of the same names are replaced. Copied files are taken from `source_dir`.
// Throws std::runtime_error (or a filesystem error) when something cannot be
// written.
void lay_out_board(const BoardDescription& board, const std::filesystem::path& source_dir,
                   const std::filesystem::path& board_dir);

}  // namespace mkboard
