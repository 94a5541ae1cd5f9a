#include "platform/runlock.h"

#include <gtest/gtest.h>


#include <filesystem>

#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

using platform::LockAttempt;
using platform::RunLock;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Makes `lock` the run's lock for the life of the object.
struct Installed {
  explicit Installed(RunLock& lock) : previous(platform::use_run_lock(&lock)) {}
  ~Installed() { platform::use_run_lock(previous); }
  RunLock* previous;
};

TEST(RunLock, OneHolderAtATime) {
  TempDir dir;
  const std::string path = (dir / "kestra.lck").string();
  RunLock first, second;
  ASSERT_EQ(platform::take_lock(first, path), LockAttempt::taken);
  EXPECT_EQ(platform::take_lock(second, path), LockAttempt::held_elsewhere);
  EXPECT_FALSE(second.file);
  first.file = platform::File();
  EXPECT_EQ(platform::take_lock(second, path), LockAttempt::taken);
}

// A link under the lock's name is never followed, wherever it leads: its
// target is neither created nor opened.
TEST(RunLock, LinkIsNeverFollowed) {
  TempDir dir;
  testing_support::write_file(dir / "existing", "keep");
  for (const char* target : {"existing", "not-there"}) {
    SCOPED_TRACE(target);
    const fs::path link = dir / (std::string("lock-to-") + target);
    fs::create_symlink(dir / target, link);
    RunLock lock;
    EXPECT_EQ(platform::take_lock(lock, link.string()), LockAttempt::link);
    EXPECT_FALSE(lock.file);
  }
  EXPECT_FALSE(fs::exists(dir / "not-there"));
  EXPECT_EQ(testing_support::read_file(dir / "existing"), "keep");
}

// The lock file removed while the run holds it: the run takes the lock again
// on the file that then carries the name, and a run after that finds it held.
TEST(RunLock, RemovedWhileHeldIsTakenAgain) {
  TempDir dir;
  const std::string path = (dir / "kestra.lck").string();
  RunLock held;
  ASSERT_EQ(platform::take_lock(held, path), LockAttempt::taken);
  const Installed installed(held);
  platform::keep_run_lock();  // nothing moved: nothing to do
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    fs::remove(path);
    if (replaced) testing_support::write_file(path, "");
    EXPECT_FALSE(platform::still_locked(held));
    platform::keep_run_lock();
    EXPECT_TRUE(platform::still_locked(held));
    RunLock later;
    EXPECT_EQ(platform::take_lock(later, path), LockAttempt::held_elsewhere);
  }
}

// Another run that locked the new file first keeps it; this one stops.
TEST(RunLock, AnotherRunOnTheNewFileStopsThisOne) {
  TempDir dir;
  const std::string path = (dir / "kestra.lck").string();
  RunLock held, other;
  ASSERT_EQ(platform::take_lock(held, path), LockAttempt::taken);
  const Installed installed(held);
  fs::remove(path);
  ASSERT_EQ(platform::take_lock(other, path), LockAttempt::taken);
  EXPECT_TRUE(testing_support::mentions(testing_support::fatal_text([] { platform::keep_run_lock(); }),
                                        "was removed or replaced, and another run holds it now"));
  EXPECT_TRUE(platform::still_locked(other));
}

}  // namespace
