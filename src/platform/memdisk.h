// A whole file system in memory behind the Disk interface, for tests and
// fuzz targets: runs over it touch no real file, cost no system call, and
// leave everything they wrote to be looked at afterwards.
//
// The calls behave as the real ones do on Linux, errno included: files and
// directories, descriptors with their own positions, names that keep a file
// open after it is removed or renamed, one lock holder per file. There are no
// links, devices or permission bits; a path can be made read-only instead.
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
  std::optional<std::uint64_t> file_size(const std::string& path) override;
  PathKind path_kind(const std::string& path) override;
  bool is_directory(const std::string& path) override;
  bool may_access(const std::string& path, Access what) override;
  bool rename_without_replacing(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& directory) override;
  bool sync_directory(const std::string& directory) override;

  // For tests. Each returns false (or none) with errno set when the path
  // cannot be used as asked.

  // Makes the directory, and every missing one above it, as mkdir -p does.
  bool make_directories(const std::string& path);
  // Writes the file whole, making its directories first.
  bool add_file(const std::string& path, const std::string& bytes);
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

 private:
  // A file or a directory; names lead to it, descriptors keep it alive.
  struct Node {
    bool is_directory = false;
    std::string bytes;                                     // a file's content
    std::map<std::string, std::shared_ptr<Node>> entries;  // a directory's names, sorted
    bool read_only = false;                                // see set_read_only
    int lock_holder = -1;                                  // the descriptor holding the lock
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
  // missing directories on the way are made when asked.
  Lookup look_up(const std::string& path, bool make_missing_directories = false);
  // The open file of `descriptor`, or null with errno EBADF.
  OpenFile* open_file_of(int descriptor);
  long read_from(int descriptor, void* into, std::size_t size, std::optional<std::uint64_t> offset);
  bool write_to(int descriptor, const void* bytes, std::size_t size,
                std::optional<std::uint64_t> offset);

  std::shared_ptr<Node> root_;
  std::string current_directory_ = "/";
  std::map<int, OpenFile> open_files_;
};

}  // namespace platform
