// A whole file system in memory behind the Disk interface, for tests and
// fuzz targets: runs over it touch no real file, cost no system call, and
// leave everything they wrote to be looked at afterwards.
//
// The calls behave as the real ones do on Linux, errno included: files and
// directories, descriptors with their own positions, names that keep a file
// open after it is removed or renamed, one lock holder per file, symbolic
// links as the last name of a path (followed or refused as each call does;
// a link on the way to a name is not followed). There are no devices; the
// permission bits are only reported (a path can be made read-only instead).
// Relative paths start at a current directory the disk keeps ("/" at first).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk.h"

namespace platform {

class MemoryDisk final : public Disk {
 public:
  MemoryDisk();
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  // The calls of the interface; see disk.h.
  int open(const std::string& path, OpenFor how, unsigned permissions) override;
  long read(int descriptor, void* into, std::size_t size) override;
  long read_at(int descriptor, void* into, std::size_t size, std::uint64_t offset) override;
  bool write(int descriptor, const void* bytes, std::size_t size) override;
  bool write_at(int descriptor, const void* bytes, std::size_t size,
                std::uint64_t offset) override;
  bool seek(int descriptor, std::uint64_t offset) override;
  std::optional<std::uint64_t> size(int descriptor) override;
  bool sync(int descriptor) override;
  bool close(int descriptor) override;
  bool try_lock(int descriptor) override;
  std::optional<FileStatus> open_file_status(int descriptor) override;
  std::optional<std::uint64_t> file_size(const std::string& path) override;
  PathKind path_kind(const std::string& path) override;
  std::optional<FileStatus> path_status(const std::string& path, Links links) override;
  bool is_directory(const std::string& path) override;
  bool may_access(const std::string& path, Access what) override;
  bool rename_without_replacing(const std::string& from, const std::string& to) override;
  bool rename_over(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& directory) override;
  bool sync_directory(const std::string& directory) override;
  bool sync_file_system(const std::string& path) override;
  bool try_lock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) override;
  bool unlock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) override;

  // For tests. Each returns false (or none) with errno set when the path
  // cannot be used as asked.

  // Makes the directory, and every missing one above it, as mkdir -p does.
  bool make_directories(const std::string& path);
  // Writes the file whole, making its directories first.
  bool add_file(const std::string& path, const std::string& bytes);
  // Makes `path` a symbolic link to `target` (relative to the link's own
  // directory unless it starts with '/'), as ln -s does.
  bool add_link(const std::string& target, const std::string& path);
  // The owner and permission bits that path_status reports for the path.
  bool set_owner_and_mode(const std::string& path, std::uint32_t owner, std::uint32_t mode);
  // The content of the file.
  std::optional<std::string> file_bytes(const std::string& path);
  // Every file below `directory`, by path relative to it ("a/b.txt"), with
  // its bytes, in name order.
  std::map<std::string, std::string> files_below(const std::string& directory);
  // Relative paths start at `directory` from now on; it must exist.
  bool set_current_directory(const std::string& directory);
  const std::string& current_directory() const { return current_directory_; }
  // A read-only file refuses to be opened for writing; a read-only directory
  // refuses names being made, removed or renamed in it. may_access answers
  // accordingly.
  bool set_read_only(const std::string& path, bool read_only);
  // Descriptors opened and not yet closed.
  std::size_t open_descriptors() const { return open_files_.size(); }

  // Power cuts, as a disk that keeps only what was synced. After
  // take_as_durable the disk remembers, for every file, its content as of
  // its last sync, and for every directory its names as of its last sync
  // (sync_file_system syncs everything). A cut brings every file back to
  // that content and every directory to those names: data written since a
  // file's last sync is lost, and names made, renamed or removed since their
  // directory's last sync revert. With `torn`, a file that grew since its
  // last sync keeps the first half of what it grew by, as a write cut off
  // midway would. Every descriptor is gone after a cut, with its lock.
  enum class Cut { lossy, torn };
  void take_as_durable();
  void power_cut(Cut cut);

 private:
  // A file or a directory; names lead to it, descriptors keep it alive.
  struct Node {
    bool is_directory = false;
    std::string bytes;                                     // a file's content
    std::map<std::string, std::shared_ptr<Node>> entries;  // a directory's names, sorted
    std::optional<std::string> link_target;                // set for a symbolic link
    bool read_only = false;                                // see set_read_only
    int lock_holder = -1;                                  // the descriptor holding the lock
    std::uint64_t inode = 0;                               // which node it is, for FileStatus
    std::uint32_t owner = 0;                               // see set_owner_and_mode
    std::uint32_t mode = 0;                                // 0: 0755 or 0644 by kind
    // What a power cut leaves (see power_cut): the content or the names as
    // of the last sync.
    std::string synced_bytes;
    std::map<std::string, std::shared_ptr<Node>> synced_entries;
  };

  // What one descriptor refers to.
  struct OpenFile {
    std::shared_ptr<Node> node;
    std::uint64_t position = 0;  // where read and write go on
    bool readable = false;
    bool writable = false;
    bool appending = false;      // every write goes to the end
  };

  // Where a path leads.
  struct Lookup {
    int error = 0;                // ENOENT or ENOTDIR: a directory on the way is not there
    std::vector<std::pair<std::string, Node*>> directories;  // from the root down to
                                  // the one holding `name`; empty for the root itself
    std::string name;             // the last name
    std::shared_ptr<Node> node;   // what carries the name; null when nothing does
    bool names_a_directory = false;  // the path ends in '/'
    Node* parent() const { return directories.empty() ? nullptr : directories.back().second; }
  };

  // Follows `path` name by name from the root or the current directory;
  // missing directories on the way are made when asked. A link as the last
  // name is the lookup's node itself.
  Lookup look_up(const std::string& path, bool make_missing_directories = false);
  // As look_up, then through links as the last name to what they lead to
  // (ELOOP after too many).
  Lookup look_up_through_links(const std::string& path);
  // A fresh node with the next inode number, owned by the process's user.
  std::shared_ptr<Node> new_node(bool is_directory);
  FileStatus status_of(const Node& node) const;
  // The absolute path of the last of `directories`, walked from the root.
  static std::string path_of(const std::vector<std::pair<std::string, Node*>>& directories);
  // The open file of `descriptor`, or null with errno EBADF.
  OpenFile* open_file_of(int descriptor);
  long read_from(int descriptor, void* into, std::size_t size, std::optional<std::uint64_t> offset);
  bool write_to(int descriptor, const void* bytes, std::size_t size,
                std::optional<std::uint64_t> offset);

  std::uint64_t last_inode_ = 0;
  std::shared_ptr<Node> root_;
  std::string current_directory_ = "/";
  std::map<int, OpenFile> open_files_;
  // Syncs are remembered only once take_as_durable was called: other tests
  // and the fuzz targets pay nothing for them.
  bool tracking_syncs_ = false;
};

}  // namespace platform
