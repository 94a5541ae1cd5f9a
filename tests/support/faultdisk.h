// A disk for tests that passes every call to another one (the real disk, or
// a disk in memory) and counts them, and from a chosen call on misbehaves:
// the call fails once, every call fails (as on a full disk), or the run stops
// there as a kill would.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace testing_support {

// One call that changed a file or put it on the device, as a power failure
// would judge the run: opens (with the descriptor given), writes, syncs and
// removals.
struct DiskChange {
  enum Kind { open, write, sync, sync_directory, sync_file_system, remove } kind;
  std::string path;     // open, sync_directory, sync_file_system, remove
  int descriptor = -1;  // open (the one given), write, sync
};

enum class FaultMode {
  none,       // count only
  fail_once,  // call number N fails, the others work
  disk_full,  // every call from number N on fails
  kill,       // call number N does not happen and throws SimulatedKill;
              // every later call (destructors closing files) leaves the disk alone
};

// Thrown where a kill stops the run. Tests catch it and look at the disk.
struct SimulatedKill : std::runtime_error {
  SimulatedKill() : std::runtime_error("simulated kill") {}
};

class FaultDisk final : public platform::Disk {
 public:
  FaultDisk(FaultMode mode = FaultMode::none, std::uint64_t fault_at = 0,
            platform::Disk& inner = platform::real_disk())
      : mode_(mode), fault_at_(fault_at), inner_(inner) {}

  // Calls made so far (the failed and the stopped one included).
  std::uint64_t calls() const { return calls_; }
  // True once a fault was given (a failure or the kill).
  bool faulted() const { return faulted_; }
  // True once the kill happened.
  bool killed() const { return killed_; }
  // Called with the path of every open before it is made, for tests that
  // change the disk, or start another program, in the middle of a run.
  std::function<void(const std::string& path)> before_open;
  // When set, the calls that went through are recorded here in order.
  std::vector<DiskChange>* changes = nullptr;

  int open(const std::string& path, platform::OpenFor how, unsigned permissions) override;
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
  std::optional<platform::FileStatus> open_file_status(int descriptor) override;
  std::optional<std::uint64_t> file_size(const std::string& path) override;
  platform::PathKind path_kind(const std::string& path) override;
  std::optional<platform::FileStatus> path_status(const std::string& path,
                                                  platform::Links links) override;
  bool is_directory(const std::string& path) override;
  bool may_access(const std::string& path, platform::Access what) override;
  bool rename_without_replacing(const std::string& from, const std::string& to) override;
  bool rename_over(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  std::optional<std::vector<platform::DirectoryEntry>> list_directory(
      const std::string& directory) override;
  bool sync_directory(const std::string& directory) override;
  bool sync_file_system(const std::string& path) override;
  bool try_lock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) override;
  bool unlock_bytes(int descriptor, std::uint64_t offset, std::uint64_t length) override;

 private:
  // Counts the call; true when it is to fail (errno is then set). Throws
  // SimulatedKill at the kill. `closing` calls never throw (they run from
  // destructors) but still count and fail.
  bool fault_now(bool closing = false);
  // Records the change when they are recorded and the call went through.
  void record(bool went_through, DiskChange change);

  FaultMode mode_;
  std::uint64_t fault_at_;
  platform::Disk& inner_;  // where the calls that go through are made
  std::uint64_t calls_ = 0;
  bool faulted_ = false;
  bool killed_ = false;
};

// Installs a disk for the scope and puts the previous one back at its end.
class ScopedDisk {
 public:
  explicit ScopedDisk(platform::Disk& disk) : previous_(platform::install_disk(&disk)) {}
  ~ScopedDisk() { platform::install_disk(previous_); }
  ScopedDisk(const ScopedDisk&) = delete;
  ScopedDisk& operator=(const ScopedDisk&) = delete;

 private:
  platform::Disk* previous_;
};

}  // namespace testing_support
