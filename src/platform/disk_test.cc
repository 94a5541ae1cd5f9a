#include "platform/disk.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "platform/fatal.h"
#include "support/blackbox.h"
#include "support/faultdisk.h"

namespace {

using testing_support::FaultDisk;
using testing_support::FaultMode;
using testing_support::read_file;
using testing_support::ScopedDisk;
using testing_support::SimulatedKill;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

TEST(Disk, CreatingNewRefusesAnyExistingNameAndLink) {
  TempDir dir;
  const std::string taken = (dir / "taken").string();
  const std::string link = (dir / "link").string();
  write_file(taken, "old");
  fs::create_symlink(dir / "nowhere", link);
  EXPECT_FALSE(platform::open_file(taken, platform::OpenFor::creating_new));
  EXPECT_FALSE(platform::open_file(link, platform::OpenFor::creating_new));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_FALSE(platform::open_file(link, platform::OpenFor::reading_no_links));

  platform::File fresh = platform::open_file((dir / "fresh").string(),
                                             platform::OpenFor::creating_new, 0600);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh.write("new"));
  EXPECT_TRUE(fresh.sync());
  EXPECT_TRUE(fresh.close());
  EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(taken), "old");
}

TEST(Disk, RenameNeverReplaces) {
  TempDir dir;
  write_file(dir / "a", "a");
  write_file(dir / "b", "b");
  platform::Disk& disk = platform::disk();
  EXPECT_FALSE(disk.rename_without_replacing((dir / "a").string(), (dir / "b").string()));
  EXPECT_EQ(read_file(dir / "b"), "b");
  EXPECT_TRUE(disk.rename_without_replacing((dir / "a").string(), (dir / "c").string()));
  EXPECT_EQ(read_file(dir / "c"), "a");
  EXPECT_EQ(disk.path_kind((dir / "a").string()), platform::PathKind::missing);
  EXPECT_TRUE(disk.sync_directory(dir.path().string()));
}

TEST(Disk, LinesAndBufferedWrites) {
  TempDir dir;
  const std::string path = (dir / "lines").string();
  {
    platform::File file = platform::open_file(path, platform::OpenFor::replacing);
    platform::FileWriter writer(file, 4);
    for (const char* piece : {"one\n", "", "a longer second line\n", "\n", "last"}) {
      EXPECT_TRUE(writer.write(piece));
    }
    EXPECT_TRUE(writer.flush());
    EXPECT_TRUE(file.close());
  }
  platform::File file = platform::open_file(path, platform::OpenFor::reading);
  platform::LineReader reader(file);
  std::vector<std::string> lines;
  for (std::string line; reader.next(line);) lines.push_back(line);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "a longer second line", "", "last"}));
}

// Reading opens take plain files (and directories, whose reads fail) only:
// a FIFO would block the run for ever, a socket or device feed it anything.
TEST(Disk, ReadingOpensRefuseWhatIsNoPlainFile) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  write_file(dir / "plain", "x");
  for (const platform::OpenFor how : {platform::OpenFor::reading, platform::OpenFor::reading_no_links,
                                      platform::OpenFor::updating}) {
    errno = 0;
    EXPECT_FALSE(platform::open_file(fifo, how));
    EXPECT_EQ(errno, kNotPlainFile);
    EXPECT_TRUE(platform::open_file((dir / "plain").string(), how));
  }
  EXPECT_EQ(system_reason(kNotPlainFile), "not a plain file");
}

// A failed write names its file and the system's reason when the writer
// knows the path (a packet cut short by a full disk or a file-size limit).
TEST(Disk, FailedWriteNamesTheFileAndTheReason) {
  TempDir dir;
  const std::string path = (dir / "packet").string();
  write_file(path, "");
  platform::File file = platform::open_file(path, platform::OpenFor::reading);
  platform::FileWriter writer(file, 4);
  writer.name_file(path);
  EXPECT_FALSE(writer.write("more than four bytes"));
  EXPECT_EQ(writer.error(), EBADF);
  EXPECT_EQ(writer.path(), path);
}

TEST(FaultDiskDouble, FailsOnceFillsUpOrStops) {
  TempDir dir;
  const std::string path = (dir / "f").string();
  auto write_three = [&] {
    platform::File file = platform::open_file(path, platform::OpenFor::replacing);  // call 1
    const bool first = file && file.write("1");                                        // call 2
    const bool second = file && file.write("2");                                       // call 3
    return std::to_string(first) + std::to_string(second);
  };  // call 4: close
  {
    FaultDisk once(FaultMode::fail_once, 2);
    ScopedDisk installed(once);
    EXPECT_EQ(write_three(), "01");
    EXPECT_EQ(once.calls(), 4u);
    EXPECT_EQ(read_file(path), "2");
  }
  {
    FaultDisk full(FaultMode::disk_full, 2);
    ScopedDisk installed(full);
    EXPECT_EQ(write_three(), "00");
  }
  {
    write_file(path, "kept");
    FaultDisk killing(FaultMode::kill, 2);
    ScopedDisk installed(killing);
    EXPECT_THROW(write_three(), SimulatedKill);
    EXPECT_TRUE(killing.killed());
    EXPECT_EQ(read_file(path), "");  // opened for replacing before the kill
    EXPECT_FALSE(platform::disk().remove(path));
    EXPECT_TRUE(fs::exists(path));
  }
}

}  // namespace
