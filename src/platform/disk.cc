#include "platform/disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/fatal.h"

namespace platform {
namespace {

int open_flags(OpenFor how) {
  switch (how) {
    case OpenFor::reading: return O_RDONLY | O_NONBLOCK;
    case OpenFor::reading_no_links: return O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    case OpenFor::updating: return O_RDWR | O_NOFOLLOW;
    case OpenFor::appending: return O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK;
    case OpenFor::replacing: return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
    case OpenFor::creating_new: return O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenFor::creating_scratch: return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenFor::locking: return O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
  }
  return O_RDONLY;
}

// Writes every byte, at the file's position or from `offset` on, however
// many calls that takes; a call that a signal broke off is made again, and
// one that writes nothing counts as an I/O error.
bool write_fully(int descriptor, const void* bytes, std::size_t size,
                 std::optional<std::uint64_t> offset) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t put = offset ? ::pwrite(descriptor, next, size, static_cast<off_t>(*offset))
                               : ::write(descriptor, next, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    next += put;
    size -= static_cast<std::size_t>(put);
    if (offset) *offset += static_cast<std::uint64_t>(put);
  }
  return true;
}

// Sets or clears a POSIX record lock without waiting; a call that a signal
// broke off is made again.
bool set_record_lock(int descriptor, short type, std::uint64_t offset, std::uint64_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(offset);
  region.l_len = static_cast<off_t>(length);
  int result;
  do {
    result = ::fcntl(descriptor, F_SETLK, &region);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

FileStatus status_of(const struct stat& info) {
  return {.device = static_cast<std::uint64_t>(info.st_dev),
          .inode = static_cast<std::uint64_t>(info.st_ino),
          .owner = static_cast<std::uint32_t>(info.st_uid),
          .mode = static_cast<std::uint32_t>(info.st_mode & 07777),
          .regular = S_ISREG(info.st_mode),
          .size = static_cast<std::uint64_t>(info.st_size),
          .directory = S_ISDIR(info.st_mode)};
}

class RealDisk final : public Disk {
 public:
  int open(const std::string& path, OpenFor how, unsigned permissions) override {
    int descriptor;
    do {
      descriptor = ::open(path.c_str(), open_flags(how) | O_CLOEXEC, permissions);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
  }

  long read(int descriptor, void* into, std::size_t size) override {
    ssize_t got;
    do {
      got = ::read(descriptor, into, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
  }

  long read_at(int descriptor, void* into, std::size_t size, std::uint64_t offset) override {
    ssize_t got;
    do {
      got = ::pread(descriptor, into, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
  }

  bool write(int descriptor, const void* bytes, std::size_t size) override {
    return write_fully(descriptor, bytes, size, std::nullopt);
  }

  bool write_at(int descriptor, const void* bytes, std::size_t size,
                std::uint64_t offset) override {
    return write_fully(descriptor, bytes, size, offset);
  }

  bool seek(int descriptor, std::uint64_t offset) override {
    return ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  std::optional<std::uint64_t> size(int descriptor) override {
    struct stat info;
    if (::fstat(descriptor, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  bool sync(int descriptor) override { return ::fsync(descriptor) == 0; }

  bool close(int descriptor) override {
    // Linux frees the descriptor even when close fails, so it is never
    // tried again (another thread could have been given the number).
    return ::close(descriptor) == 0 || errno == EINTR;
  }

  bool try_lock(int descriptor) override {
    int result;
    do {
      result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

  bool try_lock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) override {
    return set_record_lock(descriptor, F_WRLCK, offset, length);
  }

  bool unlock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) override {
    return set_record_lock(descriptor, F_UNLCK, offset, length);
  }

  std::optional<FileStatus> open_file_status(int descriptor) override {
    struct stat info;
    if (::fstat(descriptor, &info) != 0) return std::nullopt;
    return status_of(info);
  }

  std::optional<std::uint64_t> file_size(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  PathKind path_kind(const std::string& path) override {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
      return errno == ENOENT || errno == ENOTDIR ? PathKind::missing : PathKind::unknown;
    }
    if (S_ISREG(info.st_mode)) return PathKind::regular;
    if (S_ISDIR(info.st_mode)) return PathKind::directory;
    return PathKind::other;
  }

  std::optional<FileStatus> path_status(const std::string& path, Links links) override {
    struct stat info;
    const int asked = links == Links::followed ? ::stat(path.c_str(), &info)
                                               : ::lstat(path.c_str(), &info);
    if (asked != 0) return std::nullopt;
    return status_of(info);
  }

  bool is_directory(const std::string& path) override {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  bool may_access(const std::string& path, Access what) override {
    int mode = F_OK;
    if (what == Access::read) mode = R_OK;
    if (what == Access::write) mode = W_OK;
    if (what == Access::enter_and_write) mode = W_OK | X_OK;
    return ::access(path.c_str(), mode) == 0;
  }

  bool rename_without_replacing(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link fails on an
    // existing name just as well.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
  }

  bool rename_over(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

  std::optional<std::vector<DirectoryEntry>> list_directory(const std::string& directory) override {
    return platform::list_directory(directory);
  }

  bool sync_directory(const std::string& directory) override {
    const int descriptor =
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
  }

  bool sync_file_system(const std::string& path) override {
    const int descriptor =
        ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool synced = ::syncfs(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
  }
};

RealDisk the_real_disk;
Disk* current_disk = &the_real_disk;

// The run's user, asked of the system once: a listing asks per file.
uid_t our_user() {
  static const uid_t us = ::geteuid();
  return us;
}

}  // namespace

Disk& real_disk() { return the_real_disk; }

Disk& disk() { return *current_disk; }

bool may_read(const std::string& path, const FileStatus& status) {
  // The owner's read bit alone decides for the owner, whatever access list
  // the file has; the superuser reads every file. Only for another owner is
  // the system asked, which costs a call per file of a listing.
  const uid_t us = our_user();
  if (status.owner == us) return us == 0 || (status.mode & 0400) != 0;
  return disk().may_access(path, Access::read);
}

std::optional<FileOwnership> ownership(const std::string& path) {
  const std::optional<FileStatus> status = disk().path_status(path, Links::not_followed);
  if (!status) return std::nullopt;
  return FileOwnership{.owned_by_us = status->owner == our_user(),
                       .writable_by_others = (status->mode & (kGroupMayWrite | kOthersMayWrite)) != 0};
}

Disk* install_disk(Disk* replacement) {
  return std::exchange(current_disk, replacement ? replacement : &the_real_disk);
}

File::File(File&& other) noexcept
    : disk_(other.disk_), descriptor_(std::exchange(other.descriptor_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) disk_->close(descriptor_);
    disk_ = other.disk_;
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

File::~File() {
  if (descriptor_ >= 0) disk_->close(descriptor_);
}

bool File::read_exact_at(void* into, std::size_t size, std::uint64_t offset) const {
  char* next = static_cast<char*>(into);
  while (size > 0) {
    const long got = disk_->read_at(descriptor_, next, size, offset);
    if (got <= 0) return false;
    next += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool File::close() {
  if (descriptor_ < 0) return false;
  return disk_->close(std::exchange(descriptor_, -1));
}

namespace {

bool reads(OpenFor how) {
  return how == OpenFor::reading || how == OpenFor::reading_no_links || how == OpenFor::updating;
}

}  // namespace

File open_file(const std::string& path, OpenFor how, unsigned permissions) {
  Disk& current = disk();
  const int descriptor = current.open(path, how, permissions);
  if (descriptor < 0) return File();
  File file(current, descriptor);
  // A FIFO, socket or device under a name the run reads would block it or
  // feed it endless bytes, and anyone who can write the directory can put
  // one there: the run reads plain files only. The open itself did not
  // block (O_NONBLOCK, or read and write for updating).
  if (reads(how)) {
    const std::optional<FileStatus> status = file.status();
    if (!status || !(status->regular || status->directory)) {
      const int error = status ? kNotPlainFile : errno;
      file = File();
      errno = error;
      return File();
    }
  }
  return file;
}

bool FileWriter::write_through(std::string_view bytes) {
  failed_ = !file_.write(bytes);
  if (failed_) error_ = errno;
  return !failed_;
}

bool FileWriter::write(std::string_view bytes) {
  if (failed_) return false;
  if (pending_.size() + bytes.size() > capacity_) {
    if (!flush()) return false;
    if (bytes.size() >= capacity_) {
      if (write_through(bytes)) written_ += bytes.size();
      return !failed_;
    }
  }
  pending_.append(bytes);
  written_ += bytes.size();
  return true;
}

bool FileWriter::flush() {
  if (failed_) return false;
  if (pending_.empty()) return true;
  write_through(pending_);
  pending_.clear();
  return !failed_;
}

bool LineReader::refill() {
  if (at_end_ || failed_) return false;
  buffer_.erase(0, position_);
  position_ = 0;
  const std::size_t kept = buffer_.size();
  constexpr std::size_t kChunk = 64 * 1024;
  buffer_.resize(kept + kChunk);
  const long got = file_.read(buffer_.data() + kept, kChunk);
  if (got < 0) {
    failed_ = true;
    buffer_.resize(kept);
    return false;
  }
  buffer_.resize(kept + static_cast<std::size_t>(got));
  if (got == 0) at_end_ = true;
  return got > 0;
}

bool LineReader::next(std::string& line) {
  // Bytes already searched for the end of the line are not searched again
  // after a refill, so a very long line costs one pass.
  std::size_t searched = 0;
  for (;;) {
    const std::size_t end = buffer_.find('\n', position_ + searched);
    if (end != std::string::npos) {
      line.assign(buffer_, position_, end - position_);
      position_ = end + 1;
      return true;
    }
    searched = buffer_.size() - position_;
    if (!refill()) {
      if (failed_ || position_ >= buffer_.size()) return false;
      line.assign(buffer_, position_, std::string::npos);
      position_ = buffer_.size();
      return true;
    }
  }
}

std::optional<std::string> read_whole_file(const std::string& path, OpenFor how) {
  File file = open_file(path, how);
  if (!file) return std::nullopt;
  return read_all(file);
}

std::optional<std::string> read_all(File& file) {
  std::string content;
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::size_t had = content.size();
    content.resize(had + kChunk);
    const long got = file.read(content.data() + had, kChunk);
    if (got < 0) return std::nullopt;
    content.resize(had + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return content;
}

}  // namespace platform
