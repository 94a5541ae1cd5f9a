#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

bool entry_is_directory(DIR* directory, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  // Some file systems do not say in the entry; ask without following links.
  struct stat info;
  return fstatat(dirfd(directory), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& directory) {
  std::unique_ptr<DIR, DirectoryCloser> handle(opendir(directory.empty() ? "." : directory.c_str()));
  if (!handle) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(handle.get());
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.push_back(DirectoryEntry{entry->d_name, entry_is_directory(handle.get(), *entry)});
  }
  if (errno != 0) return std::nullopt;
  return entries;
}

}  // namespace platform
