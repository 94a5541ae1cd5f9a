#include "msgapi/basefile.h"

#include <cerrno>

namespace msgapi {

FileHandle open_existing(const std::string& path, bool for_writing) {
  return platform::open_file(
      path, for_writing ? platform::OpenFor::updating : platform::OpenFor::reading_no_links);
}

bool refused_as_link() { return errno == ELOOP; }

std::optional<std::uint64_t> file_length(const FileHandle& file) { return file.size(); }

bool read_at(const FileHandle& file, std::uint64_t offset, std::span<std::uint8_t> into) {
  if (into.empty()) return true;
  return file.read_exact_at(into.data(), into.size(), offset);
}

bool write_at(FileHandle& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  return file.write_at(bytes.data(), bytes.size(), offset);
}

bool is_plain_file(const std::string& path) {
  platform::Disk& disk = platform::disk();
  switch (disk.path_kind(path)) {
    case platform::PathKind::regular: return true;
    case platform::PathKind::other: return disk.file_size(path) && !disk.is_directory(path);
    case platform::PathKind::missing:
    case platform::PathKind::directory:
    case platform::PathKind::unknown: return false;
  }
  return false;
}

std::string existing_file(std::string_view name, std::string_view lower, std::string_view upper) {
  for (std::string_view extension : {lower, upper}) {
    std::string path(name);
    path.append(extension);
    if (is_plain_file(path)) return path;
  }
  return {};
}

FileHandle open_base_file(const std::string& path, bool& writable, Failure& unwritable) {
  if (FileHandle file = open_existing(path, true)) return file;
  if (unwritable.file.empty()) unwritable = {path, errno};
  writable = false;
  return open_existing(path, false);
}

bool failed_on(Area& area, const std::string& path) {
  area.failure = {path, errno};
  return false;
}

}  // namespace msgapi
