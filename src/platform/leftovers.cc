#include "platform/leftovers.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/disk.h"

namespace platform {
namespace {

std::vector<std::string> leftovers;

}  // namespace

void remember_leftover(const std::string& path) {
  // A fatal stop ends the process through exit(), which unwinds nothing; the
  // files are removed on the way out.
  static const bool removed_at_exit = std::atexit(remove_leftovers) == 0;
  (void)removed_at_exit;
  if (std::find(leftovers.begin(), leftovers.end(), path) == leftovers.end()) {
    leftovers.push_back(path);
  }
}

void forget_leftover(const std::string& path) {
  leftovers.erase(std::remove(leftovers.begin(), leftovers.end(), path), leftovers.end());
}

bool remove_leftover(const std::string& path) {
  if (!disk().remove(path) && disk().path_kind(path) != PathKind::missing) return false;
  forget_leftover(path);
  return true;
}

void remove_leftovers() {
  const std::vector<std::string> pending = leftovers;
  for (const std::string& path : pending) remove_leftover(path);
}

}  // namespace platform
