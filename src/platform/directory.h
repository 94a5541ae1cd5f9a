// Listing the entries of a directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct DirectoryEntry {
  std::string name;           // the entry's name, without the directory
  bool is_directory = false;  // a subdirectory (links are not followed)
};

// The entries of `directory` (the current one when empty) in the order the
// system yields them, without "." and "..". None when it cannot be listed;
// the caller decides what that means for the run.
std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& directory);

}  // namespace platform
