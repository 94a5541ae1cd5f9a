#include "platform/memdisk.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include <unistd.h>

namespace platform {
namespace {

// The largest a file may grow. Memory has no sparse files: a write far past
// the end would have to fill the gap, so it is refused as a file system
// refuses a file beyond its limit.
constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 30;

// Sets errno and gives back `result`, as a failed system call does.
template <typename Result>
Result fail(int error, Result result) {
  errno = error;
  return result;
}

// How many links one lookup goes through before it gives up, as Linux does.
constexpr int kMostLinksFollowed = 40;

bool opens_for_writing(OpenFor how) {
  return how != OpenFor::reading && how != OpenFor::reading_no_links;
}

bool creates_when_missing(OpenFor how) {
  return how == OpenFor::appending || how == OpenFor::replacing || how == OpenFor::creating_new ||
         how == OpenFor::creating_scratch || how == OpenFor::locking;
}

bool refuses_existing_names(OpenFor how) {
  return how == OpenFor::creating_new || how == OpenFor::creating_scratch;
}

// The names of a path, in order; empty ones (from "//" or a leading '/') left out.
std::vector<std::string> names_of(const std::string& path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

std::string MemoryDisk::path_of(const std::vector<std::pair<std::string, Node*>>& directories) {
  std::string absolute;
  for (const auto& [name, node] : directories) {
    if (!name.empty()) absolute += "/" + name;
  }
  return absolute.empty() ? "/" : absolute;
}

MemoryDisk::MemoryDisk() : root_(new_node(true)) {}

std::shared_ptr<MemoryDisk::Node> MemoryDisk::new_node(bool is_directory) {
  auto node = std::make_shared<Node>();
  node->is_directory = is_directory;
  node->inode = ++last_inode_;
  node->owner = static_cast<std::uint32_t>(::geteuid());
  return node;
}

FileStatus MemoryDisk::status_of(const Node& node) const {
  std::uint32_t mode = node.mode;
  if (mode == 0) mode = node.is_directory ? 0755 : node.link_target ? 0777 : 0644;
  if (node.read_only) mode &= ~std::uint32_t{0222};
  return {.device = 1,
          .inode = node.inode,
          .owner = node.owner,
          .mode = mode,
          .regular = !node.is_directory && !node.link_target,
          .size = node.bytes.size()};
}

MemoryDisk::Lookup MemoryDisk::look_up(const std::string& path, bool make_missing_directories) {
  const auto nowhere = [](int error) {
    Lookup failed;
    failed.error = error;
    return fail(error, failed);
  };
  if (path.empty()) return nowhere(ENOENT);
  const std::vector<std::string> names =
      names_of(path.front() == '/' ? path : current_directory_ + "/" + path);
  // The directories walked so far, the root first; without links, ".." is
  // simply the one before.
  std::vector<std::pair<std::string, Node*>> walked = {{"", root_.get()}};
  Lookup found;
  for (std::size_t at = 0; at < names.size(); ++at) {
    const std::string& name = names[at];
    const bool last = at + 1 == names.size();
    if (name == "." || name == "..") {
      if (name == ".." && walked.size() > 1) walked.pop_back();
      continue;
    }
    Node& directory = *walked.back().second;
    auto entry = directory.entries.find(name);
    if (entry == directory.entries.end() && make_missing_directories && !last) {
      entry = directory.entries.emplace(name, new_node(true)).first;
    }
    if (entry == directory.entries.end()) {
      if (!last) return nowhere(ENOENT);
      found.directories = std::move(walked);
      found.name = name;
      found.names_a_directory = path.back() == '/';
      return found;
    }
    if (!entry->second->is_directory && !last) return nowhere(ENOTDIR);
    walked.emplace_back(name, entry->second.get());
  }
  // The path names something that is there: the last directory walked, or
  // the file the last name led to.
  found.name = walked.back().first;
  found.node = walked.size() > 1 ? walked[walked.size() - 2].second->entries.at(found.name) : root_;
  walked.pop_back();
  found.directories = std::move(walked);
  found.names_a_directory = path.back() == '/';
  if (found.names_a_directory && !found.node->is_directory) return nowhere(ENOTDIR);
  return found;
}

MemoryDisk::Lookup MemoryDisk::look_up_through_links(const std::string& path) {
  Lookup found = look_up(path);
  for (int followed = 0; !found.error && found.node && found.node->link_target; ++followed) {
    if (followed == kMostLinksFollowed) {
      Lookup looped;
      looped.error = ELOOP;
      return fail(ELOOP, looped);
    }
    const std::string& target = *found.node->link_target;
    found = look_up(target.front() == '/' ? target : path_of(found.directories) + "/" + target);
  }
  return found;
}

MemoryDisk::OpenFile* MemoryDisk::open_file_of(int descriptor) {
  const auto open = open_files_.find(descriptor);
  return open == open_files_.end() ? fail(EBADF, nullptr) : &open->second;
}

int MemoryDisk::open(const std::string& path, OpenFor how, unsigned /*permissions*/) {
  // Only plain reading goes through a link; every other mode refuses one.
  Lookup found = how == OpenFor::reading ? look_up_through_links(path) : look_up(path);
  if (found.error) return -1;
  if (found.node && found.node->link_target) {
    return fail(refuses_existing_names(how) ? EEXIST : ELOOP, -1);
  }
  const bool writing = opens_for_writing(how);
  if (!found.node) {
    if (!creates_when_missing(how)) return fail(ENOENT, -1);
    if (found.names_a_directory) return fail(EISDIR, -1);
    if (found.parent()->read_only) return fail(EACCES, -1);
    found.node = new_node(false);
    found.parent()->entries.emplace(found.name, found.node);
  } else {
    if (refuses_existing_names(how)) return fail(EEXIST, -1);
    // A directory opens for reading, as the system allows; reading it fails.
    if (found.node->is_directory && writing) return fail(EISDIR, -1);
    if (found.node->read_only && writing) return fail(EACCES, -1);
    if (how == OpenFor::replacing) found.node->bytes.clear();
  }
  // The lowest free number, as the system gives; 0 to 2 are the console's.
  int descriptor = 3;
  while (open_files_.count(descriptor)) ++descriptor;
  open_files_[descriptor] = OpenFile{.node = std::move(found.node),
                                     .readable = !writing || how == OpenFor::updating ||
                                                 how == OpenFor::creating_scratch,
                                     .writable = writing,
                                     .appending = how == OpenFor::appending};
  return descriptor;
}

long MemoryDisk::read_from(int descriptor, void* into, std::size_t size,
                           std::optional<std::uint64_t> offset) {
  OpenFile* file = open_file_of(descriptor);
  if (!file) return -1;
  if (!file->readable) return fail(EBADF, -1L);
  if (file->node->is_directory) return fail(EISDIR, -1L);
  const std::string& bytes = file->node->bytes;
  const std::uint64_t from = offset.value_or(file->position);
  if (from >= bytes.size()) return 0;
  const std::size_t got = std::min<std::uint64_t>(size, bytes.size() - from);
  std::memcpy(into, bytes.data() + from, got);
  if (!offset) file->position += got;
  return static_cast<long>(got);
}

bool MemoryDisk::write_to(int descriptor, const void* bytes, std::size_t size,
                          std::optional<std::uint64_t> offset) {
  OpenFile* file = open_file_of(descriptor);
  if (!file) return false;
  if (!file->writable) return fail(EBADF, false);
  std::string& content = file->node->bytes;
  // On a file opened for appending, Linux writes at the end even when an
  // offset is given.
  std::uint64_t at = file->appending ? content.size() : offset.value_or(file->position);
  if (at > kLargestFile || size > kLargestFile - at) return fail(EFBIG, false);
  if (at + size > content.size()) content.resize(at + size);
  std::memcpy(content.data() + at, bytes, size);
  if (!offset) file->position = at + size;
  return true;
}

long MemoryDisk::read(int descriptor, void* into, std::size_t size) {
  return read_from(descriptor, into, size, std::nullopt);
}

long MemoryDisk::read_at(int descriptor, void* into, std::size_t size, std::uint64_t offset) {
  return read_from(descriptor, into, size, offset);
}

bool MemoryDisk::write(int descriptor, const void* bytes, std::size_t size) {
  return write_to(descriptor, bytes, size, std::nullopt);
}

bool MemoryDisk::write_at(int descriptor, const void* bytes, std::size_t size,
                          std::uint64_t offset) {
  return write_to(descriptor, bytes, size, offset);
}

bool MemoryDisk::seek(int descriptor, std::uint64_t offset) {
  OpenFile* file = open_file_of(descriptor);
  if (!file) return false;
  // The system's offsets are signed.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail(EINVAL, false);
  }
  file->position = offset;
  return true;
}

std::optional<std::uint64_t> MemoryDisk::size(int descriptor) {
  const OpenFile* file = open_file_of(descriptor);
  if (!file) return std::nullopt;
  return file->node->bytes.size();
}

bool MemoryDisk::sync(int descriptor) {
  OpenFile* file = open_file_of(descriptor);
  if (!file) return false;
  if (tracking_syncs_ && !file->node->is_directory) file->node->synced_bytes = file->node->bytes;
  return true;
}

bool MemoryDisk::close(int descriptor) {
  const OpenFile* file = open_file_of(descriptor);
  if (!file) return false;
  if (file->node->lock_holder == descriptor) file->node->lock_holder = -1;
  open_files_.erase(descriptor);
  return true;
}

bool MemoryDisk::try_lock(int descriptor) {
  const OpenFile* file = open_file_of(descriptor);
  if (!file) return false;
  int& holder = file->node->lock_holder;
  // The holder may take the lock again; another descriptor of the same file
  // may not, as with flock on two opens.
  if (holder >= 0 && holder != descriptor) return fail(EWOULDBLOCK, false);
  holder = descriptor;
  return true;
}

std::optional<FileStatus> MemoryDisk::open_file_status(int descriptor) {
  const OpenFile* file = open_file_of(descriptor);
  if (!file) return std::nullopt;
  return status_of(*file->node);
}

std::optional<std::uint64_t> MemoryDisk::file_size(const std::string& path) {
  const Lookup found = look_up_through_links(path);
  if (found.error) return std::nullopt;
  if (!found.node) return fail(ENOENT, std::nullopt);
  return found.node->bytes.size();
}

PathKind MemoryDisk::path_kind(const std::string& path) {
  const Lookup found = look_up(path);
  if (found.error || !found.node) return PathKind::missing;
  if (found.node->link_target) return PathKind::other;
  return found.node->is_directory ? PathKind::directory : PathKind::regular;
}

std::optional<FileStatus> MemoryDisk::path_status(const std::string& path, Links links) {
  const Lookup found = links == Links::followed ? look_up_through_links(path) : look_up(path);
  if (found.error) return std::nullopt;
  if (!found.node) return fail(ENOENT, std::nullopt);
  return status_of(*found.node);
}

bool MemoryDisk::is_directory(const std::string& path) {
  const Lookup found = look_up_through_links(path);
  return found.node && found.node->is_directory;
}

bool MemoryDisk::may_access(const std::string& path, Access what) {
  const Lookup found = look_up_through_links(path);
  if (found.error) return false;
  if (!found.node) return fail(ENOENT, false);
  const Node& node = *found.node;
  switch (what) {
    case Access::exists:
    case Access::read: return true;
    case Access::write: return node.read_only ? fail(EACCES, false) : true;
    case Access::enter_and_write:
      // A plain file cannot be entered: it has no execute bit here.
      return !node.is_directory || node.read_only ? fail(EACCES, false) : true;
  }
  return false;
}

bool MemoryDisk::rename_without_replacing(const std::string& from, const std::string& to) {
  const Lookup source = look_up(from);
  if (source.error) return false;
  if (!source.node) return fail(ENOENT, false);
  if (!source.parent()) return fail(EBUSY, false);  // the root itself
  const Lookup target = look_up(to);
  if (target.error) return false;
  if (target.node) return fail(EEXIST, false);
  if (target.names_a_directory && !source.node->is_directory) return fail(ENOTDIR, false);
  // A directory cannot go inside itself.
  for (const auto& [name, directory] : target.directories) {
    if (directory == source.node.get()) return fail(EINVAL, false);
  }
  if (source.parent()->read_only || target.parent()->read_only) return fail(EACCES, false);
  target.parent()->entries.emplace(target.name, source.node);
  source.parent()->entries.erase(source.name);
  return true;
}

bool MemoryDisk::rename_over(const std::string& from, const std::string& to) {
  const Lookup source = look_up(from);
  if (source.error) return false;
  if (!source.node) return fail(ENOENT, false);
  if (!source.parent()) return fail(EBUSY, false);
  const Lookup target = look_up(to);
  if (target.error) return false;
  if (!target.node) return rename_without_replacing(from, to);
  if (target.node == source.node) return true;
  // Only a file is put in place of a file here; the runs never need more.
  if (source.node->is_directory || target.node->is_directory) return fail(EISDIR, false);
  if (source.parent()->read_only || target.parent()->read_only) return fail(EACCES, false);
  target.parent()->entries[target.name] = source.node;
  source.parent()->entries.erase(source.name);
  return true;
}

bool MemoryDisk::remove(const std::string& path) {
  const Lookup found = look_up(path);
  if (found.error) return false;
  if (!found.node) return fail(ENOENT, false);
  if (found.node->is_directory) return fail(EISDIR, false);
  if (found.parent()->read_only) return fail(EACCES, false);
  // Descriptors still open keep the node, as the system keeps the file.
  found.parent()->entries.erase(found.name);
  return true;
}

std::optional<std::vector<DirectoryEntry>> MemoryDisk::list_directory(
    const std::string& directory) {
  const Lookup found = look_up(directory.empty() ? "." : directory);
  if (found.error) return std::nullopt;
  if (!found.node) return fail(ENOENT, std::nullopt);
  if (!found.node->is_directory) return fail(ENOTDIR, std::nullopt);
  std::vector<DirectoryEntry> entries;
  for (const auto& [name, node] : found.node->entries) {
    entries.push_back({name, node->is_directory});
  }
  return entries;
}

bool MemoryDisk::sync_directory(const std::string& directory) {
  const Lookup found = look_up(directory.empty() ? "." : directory);
  if (found.error) return false;
  if (!found.node) return fail(ENOENT, false);
  if (!found.node->is_directory) return fail(ENOTDIR, false);
  if (tracking_syncs_) found.node->synced_entries = found.node->entries;
  return true;
}

bool MemoryDisk::sync_file_system(const std::string& path) {
  const Lookup found = look_up_through_links(path.empty() ? "." : path);
  if (found.error) return false;
  if (!found.node) return fail(ENOENT, false);
  if (tracking_syncs_) take_as_durable();
  return true;
}

void MemoryDisk::take_as_durable() {
  tracking_syncs_ = true;
  const std::function<void(Node&)> settle = [&](Node& node) {
    if (!node.is_directory) {
      node.synced_bytes = node.bytes;
      return;
    }
    node.synced_entries = node.entries;
    for (const auto& [name, entry] : node.entries) settle(*entry);
  };
  settle(*root_);
}

void MemoryDisk::power_cut(Cut cut) {
  const std::function<void(Node&)> revert = [&](Node& node) {
    node.lock_holder = -1;
    if (!node.is_directory) {
      const std::string& synced = node.synced_bytes;
      std::string kept = synced;
      if (cut == Cut::torn && node.bytes.size() > synced.size() && node.bytes.starts_with(synced)) {
        kept = node.bytes.substr(0, synced.size() + (node.bytes.size() - synced.size()) / 2);
      }
      node.bytes = std::move(kept);
      return;
    }
    node.entries = node.synced_entries;
    for (const auto& [name, entry] : node.entries) revert(*entry);
  };
  open_files_.clear();
  revert(*root_);
}

// Record locks belong to the process, and this disk serves one: a lock is
// always had, as long as the file is open for writing (a write lock needs
// that on the real disk too).
bool MemoryDisk::try_lock_bytes(int descriptor, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
  const OpenFile* file = open_file_of(descriptor);
  if (!file) return false;
  return file->writable ? true : fail(EBADF, false);
}

bool MemoryDisk::unlock_bytes(int descriptor, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
  return open_file_of(descriptor) != nullptr;
}

bool MemoryDisk::make_directories(const std::string& path) {
  Lookup found = look_up(path, /*make_missing_directories=*/true);
  if (found.error) return false;
  if (found.node) return found.node->is_directory ? true : fail(EEXIST, false);
  found.parent()->entries.emplace(found.name, new_node(true));
  return true;
}

bool MemoryDisk::add_file(const std::string& path, const std::string& bytes) {
  Lookup found = look_up(path, /*make_missing_directories=*/true);
  if (found.error) return false;
  if (!found.node) {
    if (found.names_a_directory) return fail(EISDIR, false);
    found.node = new_node(false);
    found.parent()->entries.emplace(found.name, found.node);
  }
  if (found.node->is_directory) return fail(EISDIR, false);
  if (found.node->link_target) return fail(ELOOP, false);
  found.node->bytes = bytes;
  return true;
}

bool MemoryDisk::add_link(const std::string& target, const std::string& path) {
  if (target.empty()) return fail(ENOENT, false);
  Lookup found = look_up(path, /*make_missing_directories=*/true);
  if (found.error) return false;
  if (found.node) return fail(EEXIST, false);
  std::shared_ptr<Node> link = new_node(false);
  link->link_target = target;
  found.parent()->entries.emplace(found.name, std::move(link));
  return true;
}

bool MemoryDisk::set_owner_and_mode(const std::string& path, std::uint32_t owner,
                                    std::uint32_t mode) {
  const Lookup found = look_up(path);
  if (found.error) return false;
  if (!found.node) return fail(ENOENT, false);
  found.node->owner = owner;
  found.node->mode = mode;
  return true;
}

std::optional<std::string> MemoryDisk::file_bytes(const std::string& path) {
  const Lookup found = look_up_through_links(path);
  if (found.error) return std::nullopt;
  if (!found.node) return fail(ENOENT, std::nullopt);
  if (found.node->is_directory) return fail(EISDIR, std::nullopt);
  return found.node->bytes;
}

std::map<std::string, std::string> MemoryDisk::files_below(const std::string& directory) {
  std::map<std::string, std::string> files;
  const Lookup found = look_up(directory);
  if (!found.node || !found.node->is_directory) return files;
  const std::function<void(const Node&, const std::string&)> collect =
      [&](const Node& node, const std::string& prefix) {
        for (const auto& [name, entry] : node.entries) {
          if (entry->is_directory) {
            collect(*entry, prefix + name + "/");
          } else if (!entry->link_target) {
            files.emplace(prefix + name, entry->bytes);
          }
        }
      };
  collect(*found.node, "");
  return files;
}

bool MemoryDisk::set_current_directory(const std::string& directory) {
  const Lookup found = look_up(directory);
  if (found.error) return false;
  if (!found.node) return fail(ENOENT, false);
  if (!found.node->is_directory) return fail(ENOTDIR, false);
  const std::string above = path_of(found.directories);
  current_directory_ = (above == "/" ? "" : above) + "/" + found.name;
  return true;
}

bool MemoryDisk::set_read_only(const std::string& path, bool read_only) {
  const Lookup found = look_up(path);
  if (found.error) return false;
  if (!found.node) return fail(ENOENT, false);
  found.node->read_only = read_only;
  return true;
}

}  // namespace platform
