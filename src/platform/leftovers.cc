#include "platform/leftovers.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/disk.h"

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

bool remove_leftover(const std::string& path, const File& file) {
  const std::optional<FileStatus> ours = file.status();
  const std::optional<FileStatus> named = disk().path_status(path, Links::not_followed);
  if (ours && named && (named->device != ours->device || named->inode != ours->inode)) {
    forget_leftover(path);
    return true;
  }
  return remove_leftover(path);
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

}  // namespace platform
