#include "platform/runlock.h"

#include <cerrno>
#include <utility>

#include "platform/fatal.h"

namespace platform {
namespace {

// Each try that finds the name moved on means that someone removed or
// replaced the file between our open and our lock; more than a few in a row
// is no accident, and the run gives up rather than loop.
constexpr int kMostTries = 5;

RunLock* lock_in_use = nullptr;

bool same_file(const FileStatus& one, const FileStatus& other) {
  return one.device == other.device && one.inode == other.inode;
}

}  // namespace

LockAttempt take_lock(RunLock& lock, const std::string& path) {
  lock.path = path;
  for (int tries = 0; tries < kMostTries; ++tries) {
    lock.file = open_file(path, OpenFor::locking, 0644);
    if (!lock.file) return errno == ELOOP ? LockAttempt::link : LockAttempt::failed;
    if (!lock.file.try_lock()) {
      const bool busy = errno == EWOULDBLOCK;
      lock.file = File();
      return busy ? LockAttempt::held_elsewhere : LockAttempt::failed;
    }
    const std::optional<FileStatus> locked = lock.file.status();
    if (!locked) return LockAttempt::failed;
    lock.locked = *locked;
    if (still_locked(lock)) return LockAttempt::taken;
  }
  lock.file = File();
  errno = EAGAIN;
  return LockAttempt::failed;
}

bool still_locked(const RunLock& lock) {
  const std::optional<FileStatus> named = disk().path_status(lock.path, Links::not_followed);
  return named && same_file(*named, lock.locked);
}

RunLock* use_run_lock(RunLock* lock) { return std::exchange(lock_in_use, lock); }

void keep_run_lock() {
  if (!lock_in_use || still_locked(*lock_in_use)) return;
  RunLock again;
  switch (take_lock(again, lock_in_use->path)) {
    case LockAttempt::taken:
      *lock_in_use = std::move(again);
      return;
    case LockAttempt::held_elsewhere:
      error_abort("The lock file " + lock_in_use->path +
                  " was removed or replaced, and another run holds it now. Program halted");
    case LockAttempt::link:
      error_abort("The lock file " + lock_in_use->path +
                  " was replaced by a symbolic link. Program halted");
    case LockAttempt::failed: break;
  }
  error_abort("Could not lock " + lock_in_use->path + ". Program halted");
}

}  // namespace platform
