#include "support/faultdisk.h"

#include <cerrno>

namespace testing_support {
bool FaultDisk::fault_now(bool closing) {
  if (killed_) {
    // The process is gone: nothing more reaches the disk.
    errno = EIO;
    return true;
  }
  ++calls_;
  if (mode_ == FaultMode::none || calls_ < fault_at_) return false;
  if (mode_ == FaultMode::fail_once && calls_ != fault_at_) return false;
  faulted_ = true;
  if (mode_ == FaultMode::kill) {
    killed_ = true;
    if (!closing) throw SimulatedKill();
    errno = EIO;
    return true;
  }
  errno = ENOSPC;
  return true;
}

void FaultDisk::record(bool went_through, DiskChange change) {
  if (changes && went_through) changes->push_back(std::move(change));
}

int FaultDisk::open(const std::string& path, platform::OpenFor how, unsigned permissions) {
  if (before_open) before_open(path);
  const int descriptor = fault_now() ? -1 : inner_.open(path, how, permissions);
  record(descriptor >= 0, {DiskChange::open, path, descriptor});
  return descriptor;
}

long FaultDisk::read(int descriptor, void* into, std::size_t size) {
  return fault_now() ? -1 : inner_.read(descriptor, into, size);
}

long FaultDisk::read_at(int descriptor, void* into, std::size_t size, std::uint64_t offset) {
  return fault_now() ? -1 : inner_.read_at(descriptor, into, size, offset);
}

bool FaultDisk::write(int descriptor, const void* bytes, std::size_t size) {
  // Recorded even when it failed: part of it may have been written.
  const bool written = !fault_now() && inner_.write(descriptor, bytes, size);
  record(!killed_, {DiskChange::write, {}, descriptor});
  return written;
}

bool FaultDisk::write_at(int descriptor, const void* bytes, std::size_t size,
                         std::uint64_t offset) {
  const bool written = !fault_now() && inner_.write_at(descriptor, bytes, size, offset);
  record(!killed_, {DiskChange::write, {}, descriptor});
  return written;
}

bool FaultDisk::seek(int descriptor, std::uint64_t offset) {
  return fault_now() ? false : inner_.seek(descriptor, offset);
}

std::optional<std::uint64_t> FaultDisk::size(int descriptor) {
  if (fault_now()) return std::nullopt;
  return inner_.size(descriptor);
}

bool FaultDisk::sync(int descriptor) {
  const bool synced = !fault_now() && inner_.sync(descriptor);
  record(synced, {DiskChange::sync, {}, descriptor});
  return synced;
}

bool FaultDisk::close(int descriptor) {
  // The descriptor is freed whatever happens, as the system does; a failed
  // close only reports the failure. Closing never changes what is on disk
  // here, since every write went straight to the inner disk.
  const bool failed = fault_now(/*closing=*/true);
  const bool closed = inner_.close(descriptor);
  return !failed && closed;
}

bool FaultDisk::try_lock(int descriptor) {
  return fault_now() ? false : inner_.try_lock(descriptor);
}

std::optional<platform::FileStatus> FaultDisk::open_file_status(int descriptor) {
  if (fault_now()) return std::nullopt;
  return inner_.open_file_status(descriptor);
}

std::optional<std::uint64_t> FaultDisk::file_size(const std::string& path) {
  if (fault_now()) return std::nullopt;
  return inner_.file_size(path);
}

platform::PathKind FaultDisk::path_kind(const std::string& path) {
  return fault_now() ? platform::PathKind::unknown : inner_.path_kind(path);
}

std::optional<platform::FileStatus> FaultDisk::path_status(const std::string& path,
                                                          platform::Links links) {
  if (fault_now()) return std::nullopt;
  return inner_.path_status(path, links);
}

bool FaultDisk::is_directory(const std::string& path) {
  return fault_now() ? false : inner_.is_directory(path);
}

bool FaultDisk::may_access(const std::string& path, platform::Access what) {
  return fault_now() ? false : inner_.may_access(path, what);
}

bool FaultDisk::rename_without_replacing(const std::string& from, const std::string& to) {
  return fault_now() ? false : inner_.rename_without_replacing(from, to);
}

bool FaultDisk::rename_over(const std::string& from, const std::string& to) {
  return fault_now() ? false : inner_.rename_over(from, to);
}

bool FaultDisk::remove(const std::string& path) {
  const bool removed = !fault_now(/*closing=*/true) && inner_.remove(path);
  record(removed, {DiskChange::remove, path, -1});
  return removed;
}

std::optional<std::vector<platform::DirectoryEntry>> FaultDisk::list_directory(
    const std::string& directory) {
  if (fault_now()) return std::nullopt;
  return inner_.list_directory(directory);
}

bool FaultDisk::sync_directory(const std::string& directory) {
  const bool synced = !fault_now() && inner_.sync_directory(directory);
  record(synced, {DiskChange::sync_directory, directory, -1});
  return synced;
}

bool FaultDisk::sync_file_system(const std::string& path) {
  const bool synced = !fault_now() && inner_.sync_file_system(path);
  record(synced, {DiskChange::sync_file_system, path, -1});
  return synced;
}

bool FaultDisk::try_lock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) {
  return fault_now() ? false : inner_.try_lock_bytes(descriptor, offset, length);
}

bool FaultDisk::unlock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) {
  // Giving a lock up runs on paths that clean up, as closing does.
  return fault_now(/*closing=*/true) ? false : inner_.unlock_bytes(descriptor, offset, length);
}

}  // namespace testing_support
