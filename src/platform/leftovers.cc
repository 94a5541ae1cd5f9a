#include "platform/leftovers.h"

#include <algorithm>
#include <vector>

#include "platform/disk.h"
#include "platform/paths.h"

namespace platform {
namespace {

Leftovers process_leftovers;
Leftovers* in_use = &process_leftovers;

}  // namespace

void remember_leftover(const std::string& path) {
  std::vector<std::string>& paths = in_use->paths;
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
}

void announce_leftover(const std::string& path) {
  if (in_use->announce) in_use->announce(path);
}

void forget_leftover(const std::string& path) {
  std::vector<std::string>& paths = in_use->paths;
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
}

bool remove_leftover(const std::string& path) {
  if (!disk().remove(path) && disk().path_kind(path) != PathKind::missing) return false;
  forget_leftover(path);
  return true;
}

Leftovers* use_leftovers(Leftovers* leftovers) {
  Leftovers* const previous = in_use;
  in_use = leftovers ? leftovers : &process_leftovers;
  return previous == &process_leftovers ? nullptr : previous;
}

void remove_leftovers() {
  const std::vector<std::string> pending = in_use->paths;
  for (const std::string& path : pending) remove_leftover(path);
}

void remove_stale_files(const std::string& directory, std::string_view prefix,
                        std::string_view extension) {
  const auto entries = disk().list_directory(directory);
  if (!entries) return;
  for (const DirectoryEntry& entry : *entries) {
    const std::string_view name = entry.name;
    if (entry.is_directory || name.size() <= prefix.size() + extension.size() ||
        !name.starts_with(prefix) || !name.ends_with(extension)) {
      continue;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::string path = compose_path(directory, name, "");
    if (disk().path_kind(path) == PathKind::regular) disk().remove(path);
  }
}

}  // namespace platform
