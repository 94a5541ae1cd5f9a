// The run lock: one run at a time per configuration. A run holds an
// exclusive lock on the lock file beside the configuration for as long as it
// lasts. The lock is on the file the name leads to when it is taken, so the
// name must keep leading there: a lock file removed or replaced while a run
// holds it would let the next run lock a new file and answer every request
// again. A run therefore checks, when it takes the lock and again before
// each piece of lasting work, that the name still leads to the locked file,
// and takes the lock again when it does not.
#pragma once

#include <string>

#include "platform/disk.h"

namespace platform {

struct RunLock {
  std::string path;    // the lock file's name
  File file;           // the open lock file; the lock goes with it
  FileStatus locked;   // which file is locked (its device and inode)
};

// How taking the lock went.
enum class LockAttempt {
  taken,           // held, on the file the path names
  held_elsewhere,  // another run holds it
  link,            // the path is a symbolic link, which is never followed
  failed,          // the file could not be opened, locked or asked about (errno tells)
};

// Opens `path` without following a link, creating the file when it is
// missing, and locks it without waiting. When the path no longer leads to
// the locked file once it is locked (removed or replaced meanwhile), the
// lock is taken again, a few times at most.
LockAttempt take_lock(RunLock& lock, const std::string& path);

// True when the lock's path still leads to the locked file.
bool still_locked(const RunLock& lock);

// Makes `lock` the one keep_run_lock keeps (none: no lock, keep_run_lock
// does nothing) and gives back the one before.
RunLock* use_run_lock(RunLock* lock);

// Called before each piece of lasting work: when the lock file was removed
// or replaced while the run held it, takes the lock again on the file the
// path names now, so that a run started from then on finds it held. Stops
// the run when another run got there first, or when the lock cannot be
// taken again.
void keep_run_lock();

}  // namespace platform
