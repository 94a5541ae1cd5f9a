// Every file-system call of a run goes through one narrow interface, Disk.
// The programs use the real one; tests install a double that makes any call
// fail, or stops the run at any call as a kill would, and then look at what
// the run left on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"

namespace platform {

// How a file is opened.
enum class OpenFor {
  reading,           // an existing file, read only; links are followed, and a
                     // FIFO does not block the open
  reading_no_links,  // an existing file, read only; a link is refused (ELOOP),
                     // and a FIFO does not block the open
  // The modes that write never reach a file through a link: a link under
  // the name is refused (ELOOP), whatever it points to, so that nobody who
  // can make a name in a directory the run writes into can make the run
  // write into another file.
  updating,          // an existing file, read and write, nothing truncated
  appending,         // created when missing, every write goes to the end; a
                     // FIFO does not block the open
  replacing,         // created when missing, emptied when there, write only
  creating_new,      // write only; refuses any existing name, a link included
  creating_scratch,  // read and write; refuses any existing name, a link
                     // included: a file the run makes for itself and reads
                     // back through the same descriptor, never by its name
  locking,           // created when missing, write only, nothing truncated; a
                     // FIFO does not block the open
};

// What a path names, asked without following a link.
enum class PathKind {
  missing,    // nothing carries the name
  regular,    // a plain file
  directory,  // a directory
  other,      // a link, a device, ...
  unknown,    // the question failed
};

// What the system knows of a file beyond its content.
struct FileStatus {
  std::uint64_t device = 0;  // the file system it lies on
  std::uint64_t inode = 0;   // the file within it: with `device`, which file it is
  std::uint32_t owner = 0;   // the user who owns it
  std::uint32_t mode = 0;    // its permission bits, the sticky and set-id bits included
  bool regular = false;      // a plain file (not a directory, device, FIFO or link)
  std::uint64_t size = 0;    // its length in bytes
  bool directory = false;    // a directory
};

// Whether a call that asks about a path follows a link under that name.
enum class Links {
  followed,      // the file the link leads to
  not_followed,  // the link itself
};

// The permission bits that FileStatus::mode holds.
inline constexpr std::uint32_t kOthersMayWrite = 0002;
inline constexpr std::uint32_t kGroupMayWrite = 0020;
inline constexpr std::uint32_t kStickyBit = 01000;

// What a user may do with a path.
enum class Access {
  exists,           // the name is there (a link that leads nowhere is not)
  read,             // read the file
  write,            // write the file
  enter_and_write,  // create and remove names in the directory
};

// Who may change a file.
struct FileOwnership {
  bool owned_by_us = true;          // its owner is the run's user
  bool writable_by_others = false;  // its group or anyone else may write it
};

// The calls themselves. Descriptors are those the system gives; a failed call
// returns -1 or false and leaves errno set.
class Disk {
 public:
  virtual ~Disk() = default;

  // A descriptor, or -1. `permissions` applies to a file the call creates.
  virtual int open(const std::string& path, OpenFor how, unsigned permissions) = 0;
  // Up to `size` bytes from the current position; 0 at the end, -1 on error.
  virtual long read(int descriptor, void* into, std::size_t size) = 0;
  // Up to `size` bytes from `offset`; the position does not move.
  virtual long read_at(int descriptor, void* into, std::size_t size, std::uint64_t offset) = 0;
  // All `size` bytes at the current position, or false.
  virtual bool write(int descriptor, const void* bytes, std::size_t size) = 0;
  // All `size` bytes at `offset`, or false; the position does not move.
  virtual bool write_at(int descriptor, const void* bytes, std::size_t size,
                        std::uint64_t offset) = 0;
  // Moves the position to `offset` from the start.
  virtual bool seek(int descriptor, std::uint64_t offset) = 0;
  // The size of the open file.
  virtual std::optional<std::uint64_t> size(int descriptor) = 0;
  // Puts the file's data on the device.
  virtual bool sync(int descriptor) = 0;
  // Closes the descriptor; false when the system reports an error (it is
  // closed all the same).
  virtual bool close(int descriptor) = 0;
  // An exclusive advisory lock on the open file without waiting; false when
  // another holds it (errno EWOULDBLOCK) or the call fails.
  virtual bool try_lock(int descriptor) = 0;
  // A write lock on the `length` bytes at `offset` of a file open for
  // writing, without waiting: the POSIX record lock by which programs that
  // share a message base keep each other from writing it at the same time.
  // False when another process holds it (errno EAGAIN or EACCES) or the call
  // fails. Such locks belong to the process: they never keep one part of a
  // run from another, and closing any descriptor of the file gives them up.
  virtual bool try_lock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) = 0;
  // Gives a lock of try_lock_bytes up.
  virtual bool unlock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) = 0;

  // Which file the open descriptor is, and its owner and mode.
  virtual std::optional<FileStatus> open_file_status(int descriptor) = 0;

  // The size of the file `path` names (links followed).
  virtual std::optional<std::uint64_t> file_size(const std::string& path) = 0;
  // What `path` names; see PathKind.
  virtual PathKind path_kind(const std::string& path) = 0;
  // Which file `path` names, and its owner and mode; none when the question
  // fails (errno tells why).
  virtual std::optional<FileStatus> path_status(const std::string& path, Links links) = 0;
  // True when `path` names a directory, following a link.
  virtual bool is_directory(const std::string& path) = 0;
  // Whether the run's user may do `what` with `path` (links followed), as the
  // system judges it; false with errno set otherwise.
  virtual bool may_access(const std::string& path, Access what) = 0;
  // Gives `from` the name `to` unless `to` is taken; never replaces a file.
  virtual bool rename_without_replacing(const std::string& from, const std::string& to) = 0;
  // Gives `from` the name `to` in one step, replacing the file `to` named:
  // at every moment the name leads to the old file or the new one.
  virtual bool rename_over(const std::string& from, const std::string& to) = 0;
  // Removes the file `path`.
  virtual bool remove(const std::string& path) = 0;
  // The entries of `directory` (the current one when empty); see directory.h.
  virtual std::optional<std::vector<DirectoryEntry>> list_directory(
      const std::string& directory) = 0;
  // Puts the directory's entries (names given, removed) on the device.
  virtual bool sync_directory(const std::string& directory) = 0;
  // Puts everything written to the file system that holds `path` on the
  // device: one call where many files were changed in place (the marks of a
  // *.MSG directory's messages).
  virtual bool sync_file_system(const std::string& path) = 0;
};

// The operating system's own calls.
Disk& real_disk();

// Who may change the file `path` names on the disk in use (a link is not
// followed); none when the question fails.
std::optional<FileOwnership> ownership(const std::string& path);

// Whether the run's user may read the file `path` names, whose status
// (links followed) is `status`: what opening it for reading would say.
bool may_read(const std::string& path, const FileStatus& status);

// The disk the program's code uses: the real one unless a test installed
// another.
Disk& disk();

// Installs `replacement` (nullptr: the real disk) and gives back the one it
// replaces. The caller keeps ownership.
Disk* install_disk(Disk* replacement);

// An open file of the current disk that closes itself, unchecked, when it is
// dropped; close() reports whether the close went well.
class File {
 public:
  File() = default;
  File(Disk& disk, int descriptor) : disk_(&disk), descriptor_(descriptor) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  explicit operator bool() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }

  long read(void* into, std::size_t size) const { return disk_->read(descriptor_, into, size); }
  long read_at_most(void* into, std::size_t size, std::uint64_t offset) const {
    return disk_->read_at(descriptor_, into, size, offset);
  }
  // Exactly `size` bytes from `offset`, or false.
  bool read_exact_at(void* into, std::size_t size, std::uint64_t offset) const;
  bool write(std::string_view bytes) { return disk_->write(descriptor_, bytes.data(), bytes.size()); }
  bool write(const void* bytes, std::size_t size) { return disk_->write(descriptor_, bytes, size); }
  bool write_at(const void* bytes, std::size_t size, std::uint64_t offset) {
    return disk_->write_at(descriptor_, bytes, size, offset);
  }
  bool seek(std::uint64_t offset) { return disk_->seek(descriptor_, offset); }
  std::optional<std::uint64_t> size() const { return disk_->size(descriptor_); }
  bool sync() { return disk_->sync(descriptor_); }
  bool try_lock() { return disk_->try_lock(descriptor_); }
  bool try_lock_bytes(std::uint64_t offset, std::uint64_t length) {
    return disk_->try_lock_bytes(descriptor_, offset, length);
  }
  bool unlock_bytes(std::uint64_t offset, std::uint64_t length) {
    return disk_->unlock_bytes(descriptor_, offset, length);
  }
  std::optional<FileStatus> status() const { return disk_->open_file_status(descriptor_); }
  // Closes the file; false when the system reported an error.
  bool close();

 private:
  Disk* disk_ = nullptr;
  int descriptor_ = -1;
};

// Opens `path` on the current disk; an empty File when that fails. A file
// opened to be read (reading, reading_no_links, updating) must be a plain
// file or a directory (whose reads fail): a FIFO, socket or device is closed
// again at once, errno kNotPlainFile (platform/fatal.h), and the open never
// blocks on it.
File open_file(const std::string& path, OpenFor how, unsigned permissions = 0644);

// Collects small writes and hands them to the file in large pieces. A failed
// write is remembered: every later call reports it, so a caller may check
// once, at flush().
class FileWriter {
 public:
  explicit FileWriter(File& file, std::size_t capacity = 64 * 1024) : file_(file), capacity_(capacity) {}
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  bool write(std::string_view bytes);
  bool put(char byte) { return write(std::string_view(&byte, 1)); }
  // Hands every collected byte to the file.
  bool flush();
  bool failed() const { return failed_; }
  // errno of the write that failed; 0 before a failure.
  int error() const { return error_; }
  // The bytes taken by write so far.
  std::uint64_t written() const { return written_; }
  // The file's path, for the messages that name a failed write; empty when
  // the caller gave none.
  void name_file(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }

 private:
  bool write_through(std::string_view bytes);

  File& file_;
  std::size_t capacity_;
  std::string pending_;
  bool failed_ = false;
  int error_ = 0;
  std::uint64_t written_ = 0;
  std::string path_;
};

// Reads a file line by line through a buffer.
class LineReader {
 public:
  explicit LineReader(File& file) : file_(file) {}
  // The next line without its '\n' (a last line without one counts); false at
  // the end or on a read error (then failed() tells).
  bool next(std::string& line);
  bool failed() const { return failed_; }

 private:
  bool refill();
  File& file_;
  std::string buffer_;
  std::size_t position_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
};

// The rest of the open file, or none on a read error.
std::optional<std::string> read_all(File& file);

// The whole content of `path`, or none when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path, OpenFor how = OpenFor::reading);

}  // namespace platform
