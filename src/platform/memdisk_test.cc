#include "platform/memdisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/blackbox.h"
#include "support/scoped_cwd.h"

namespace {

using platform::Access;
using platform::OpenFor;
using testing_support::TempDir;
namespace fs = std::filesystem;

// Runs steps written as words ("open A replacing f", "write A hello") on one
// disk, and tells what each gave, errno by name. Descriptors are named by
// letters; a closed or never opened letter stands for -1. "mkdir" makes
// directories and "link TARGET NAME" a symbolic link beside the interface,
// which has no call for them, and "-" is the empty path. "same A NAME" tells
// whether NAME, a link not followed, is the file open as A.
class Script {
 public:
  Script(platform::Disk& disk, std::function<void(const std::string&)> make_directories,
         std::function<void(const std::string&, const std::string&)> make_link)
      : disk_(disk),
        make_directories_(std::move(make_directories)),
        make_link_(std::move(make_link)) {}

  std::string perform(const std::string& step) {
    std::istringstream words(step);
    std::string action, first, second, third;
    words >> action >> first >> second >> third;
    errno = 0;
    if (action == "mkdir") {
      make_directories_(first);
      return "";
    }
    if (action == "link") {
      make_link_(first, second);
      return "";
    }
    if (action == "same") return same_file(first, second);
    if (action == "open") return opened(first, second, third);
    if (action == "close") return said(disk_.close(take(first)));
    if (action == "write") return said(disk_.write(slot(first), second.data(), second.size()));
    if (action == "write_at") {
      return said(disk_.write_at(slot(first), third.data(), third.size(), std::stoull(second)));
    }
    if (action == "read" || action == "read_at") {
      std::string into(std::stoul(action == "read" ? second : third), '\0');
      const long got = action == "read" ? disk_.read(slot(first), into.data(), into.size())
                                        : disk_.read_at(slot(first), into.data(), into.size(),
                                                        std::stoull(second));
      return got < 0 ? said(false) : "'" + into.substr(0, static_cast<std::size_t>(got)) + "'";
    }
    if (action == "seek") return said(disk_.seek(slot(first), std::stoull(second)));
    if (action == "size") return counted(disk_.size(slot(first)));
    if (action == "sync") return said(disk_.sync(slot(first)));
    if (action == "lock") return said(disk_.try_lock(slot(first)));
    if (action == "file_size") return counted(disk_.file_size(path(first)));
    if (action == "kind") return kind_name(disk_.path_kind(path(first)));
    if (action == "is_directory") return disk_.is_directory(path(first)) ? "yes" : "no";
    if (action == "access") return said(disk_.may_access(path(first), access_of(second)));
    if (action == "rename") return said(disk_.rename_without_replacing(path(first), path(second)));
    if (action == "remove") return said(disk_.remove(path(first)));
    if (action == "sync_directory") return said(disk_.sync_directory(path(first)));
    if (action == "sync_file_system") return said(disk_.sync_file_system(path(first)));
    if (action == "list") return listed(disk_.list_directory(path(first)));
    ADD_FAILURE() << "unknown step " << step;
    return "";
  }

 private:
  static std::string path(const std::string& word) { return word == "-" ? "" : word; }

  std::string same_file(const std::string& letter, const std::string& name) {
    const auto open = disk_.open_file_status(slot(letter));
    if (!open) return said(false);
    const auto named = disk_.path_status(path(name), platform::Links::not_followed);
    if (!named) return said(false);
    return open->device == named->device && open->inode == named->inode ? "same" : "other";
  }

  static std::string said(bool done) {
    if (done) return "ok";
    return std::string("failed ") + (errno ? strerrorname_np(errno) : "without errno");
  }

  static std::string counted(std::optional<std::uint64_t> number) {
    return number ? std::to_string(*number) : said(false);
  }

  static std::string kind_name(platform::PathKind kind) {
    switch (kind) {
      case platform::PathKind::missing: return "missing";
      case platform::PathKind::regular: return "regular";
      case platform::PathKind::directory: return "directory";
      case platform::PathKind::other: return "other";
      case platform::PathKind::unknown: break;
    }
    return "unknown";
  }

  static Access access_of(const std::string& word) {
    if (word == "read") return Access::read;
    if (word == "write") return Access::write;
    if (word == "enter_and_write") return Access::enter_and_write;
    return Access::exists;
  }

  static OpenFor mode_of(const std::string& word) {
    static const std::map<std::string, OpenFor> modes = {
        {"reading", OpenFor::reading},     {"reading_no_links", OpenFor::reading_no_links},
        {"updating", OpenFor::updating},   {"appending", OpenFor::appending},
        {"replacing", OpenFor::replacing}, {"creating_new", OpenFor::creating_new},
        {"locking", OpenFor::locking},     {"creating_scratch", OpenFor::creating_scratch}};
    return modes.at(word);
  }

  static std::string listed(const std::optional<std::vector<platform::DirectoryEntry>>& entries) {
    if (!entries) return said(false);
    std::vector<std::string> names;
    for (const auto& entry : *entries) {
      names.push_back(entry.name + (entry.is_directory ? "/" : ""));
    }
    std::sort(names.begin(), names.end());  // the system's order is its own
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return "[" + text + "]";
  }

  std::string opened(const std::string& letter, const std::string& mode, const std::string& file) {
    const int descriptor = disk_.open(path(file), mode_of(mode), 0644);
    if (descriptor < 0) return said(false);
    if (slot(letter) >= 0) disk_.close(slot(letter));
    slots_[letter] = descriptor;
    return "ok";
  }

  int slot(const std::string& letter) { return slots_.try_emplace(letter, -1).first->second; }

  // The descriptor, forgotten: a closed number may be the system's again
  // and must not be written to.
  int take(const std::string& letter) { return std::exchange(slots_[letter], -1); }

  platform::Disk& disk_;
  std::function<void(const std::string&)> make_directories_;
  std::function<void(const std::string&, const std::string&)> make_link_;
  std::map<std::string, int> slots_;
};

struct Case {
  const char* name;
  std::vector<std::string> steps;
};

const std::vector<Case> kCases = {
    {"opening by mode",
     {"mkdir d", "open A creating_new d/f", "write A hello", "read A 5", "close A",
      "open A creating_new d/f", "open A creating_new d", "open A appending d",
      "open B creating_scratch d/s", "write B scratch", "seek B 0", "read B 7", "close B",
      "open B creating_scratch d/s", "open B creating_scratch d/f",
      "open A replacing d", "open A updating d", "open A reading d", "read A 1", "close A",
      "open A reading missing", "open A updating missing", "open A appending missing/f",
      "open A reading d/f/g", "open A reading_no_links d/f", "read A 10", "write A x", "close A",
      "close A", "write A x"}},
    {"positions, appending and replacing",
     {"open A replacing f", "write A 0123456789", "close A", "open A updating f", "seek A 3",
      "write A abc", "read A 2", "read_at A 8 5", "read A 20", "read A 1", "write_at A 12 zz",
      "size A", "read_at A 9 10", "close A", "file_size f", "open A appending f", "seek A 0",
      "write A end", "write_at A 0 AT", "size A", "close A", "open A replacing f", "size A",
      "close A", "file_size f"}},
    {"renaming never replaces",
     {"mkdir d/e", "open A replacing a", "write A a", "close A", "open A replacing b", "close A",
      "rename a b", "rename missing c", "rename a nowhere/c", "rename a d/e/a", "kind a",
      "file_size d/e/a", "rename d d2", "kind d2/e/a", "rename b d2/e/"}},
    {"open files outlive their names",
     {"open A replacing f", "write A one", "rename f g", "write A two", "remove g", "kind g",
      "write A three", "read_at A 0 5", "size A", "close A", "list -"}},
    {"removing and listing",
     {"mkdir d/sub", "open A replacing d/x", "close A", "open A replacing d/y", "close A",
      "remove d/sub", "remove d/missing", "remove d/x/", "remove d/x", "list d", "list d/x",
      "list missing", "list -", "sync_directory d", "sync_directory d/y", "sync_directory missing",
      "sync_directory -", "sync_file_system d", "sync_file_system d/y",
      "sync_file_system missing"}},
    {"asking about paths",
     {"mkdir d", "open A replacing d/f", "write A abc", "close A", "kind d", "kind d/f",
      "kind d/f/", "kind missing", "kind /", "kind d//f", "kind ./d/../d/f", "file_size d//f",
      "file_size missing", "file_size d/f/x", "is_directory d/", "is_directory d/f",
      "is_directory -", "access d/f exists", "access d/f read", "access d/f write",
      "access d/f enter_and_write", "access d enter_and_write", "access missing exists",
      "access d/f/x exists"}},
    {"one lock holder at a time",
     {"open A appending lock", "open B appending lock", "lock A", "lock A", "lock B", "close A",
      "lock B", "open A reading lock", "lock A", "close B", "lock A", "lock C", "close A"}},
    {"links are read through and never written through",
     {"open A replacing f", "write A target", "close A", "link f l", "link nowhere dangling",
      "link l chain", "open A reading chain", "read A 9", "close A", "open A reading dangling",
      "open A reading_no_links l", "open A updating l", "open A appending l",
      "open A replacing l", "open A creating_new l", "open A locking l",
      "open A appending dangling", "open A replacing dangling", "open A locking dangling",
      "open A creating_new dangling", "open A creating_scratch l",
      "open A creating_scratch dangling", "kind l", "kind dangling", "file_size l",
      "file_size dangling", "is_directory l", "access l write", "access dangling exists",
      "list -", "rename dangling moved", "remove moved", "remove l", "kind f", "file_size f"}},
    {"which file a name leads to",
     {"open A locking lk", "same A lk", "open B appending lk", "same B lk", "remove lk",
      "same A lk", "open C locking lk", "same C lk", "same A lk", "rename lk other", "same C other",
      "link other lk", "same C lk", "close A", "close B", "close C", "same A lk"}},
};

// The files below `directory` of the real disk, with their bytes.
std::map<std::string, std::string> real_files_below(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      const std::string name = fs::relative(entry.path(), directory).string();
      files[name] = testing_support::read_file(entry.path());
    }
  }
  return files;
}

// Every step gives on the memory disk what it gives on the real one, and
// both end with the same files.
TEST(MemoryDisk, AnswersAsTheRealDiskDoes) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    TempDir dir;
    testing_support::ScopedCurrentDirectory inside(dir.path());
    platform::MemoryDisk memory;
    ASSERT_TRUE(memory.make_directories(dir.path().string()));
    ASSERT_TRUE(memory.set_current_directory(dir.path().string()));
    Script real(
        platform::real_disk(), [](const std::string& path) { fs::create_directories(path); },
        [](const std::string& target, const std::string& path) { fs::create_symlink(target, path); });
    Script in_memory(
        memory, [&](const std::string& path) { memory.make_directories(path); },
        [&](const std::string& target, const std::string& path) { memory.add_link(target, path); });
    for (const std::string& step : test.steps) {
      EXPECT_EQ(in_memory.perform(step), real.perform(step)) << step;
    }
    EXPECT_EQ(memory.files_below("."), real_files_below(dir.path()));
    EXPECT_EQ(memory.open_descriptors(), 0u);
  }
}

TEST(MemoryDisk, PathsResolveAgainstTheCurrentDirectory) {
  platform::MemoryDisk memory;
  ASSERT_TRUE(memory.add_file("/board/max/farea.dat", "areas"));
  EXPECT_FALSE(memory.set_current_directory("/board/max/farea.dat"));
  EXPECT_EQ(errno, ENOTDIR);
  ASSERT_TRUE(memory.set_current_directory("/board//max/../"));
  EXPECT_EQ(memory.current_directory(), "/board");
  EXPECT_EQ(memory.file_bytes("max/farea.dat"), "areas");
  EXPECT_EQ(memory.file_bytes("../board/./max/farea.dat"), "areas");
  EXPECT_EQ(memory.file_bytes("/../../board/max/farea.dat"), "areas");
  ASSERT_TRUE(memory.add_file("inbound/a.pkt", "p"));
  EXPECT_EQ(memory.files_below("/"),
            (std::map<std::string, std::string>{{"board/inbound/a.pkt", "p"},
                                                {"board/max/farea.dat", "areas"}}));
  EXPECT_TRUE(memory.make_directories("temp/deeper"));
  EXPECT_TRUE(memory.is_directory("/board/temp/deeper"));
  EXPECT_FALSE(memory.make_directories("max/farea.dat"));
}

// A read-only flag stands in for permissions (the tests may run as root,
// who may write anything on the real disk).
TEST(MemoryDisk, ReadOnlyPathsRefuseChanges) {
  platform::MemoryDisk memory;
  ASSERT_TRUE(memory.add_file("/d/f", "kept"));
  ASSERT_TRUE(memory.set_read_only("/d/f", true));
  EXPECT_FALSE(memory.may_access("/d/f", Access::write));
  EXPECT_TRUE(memory.may_access("/d/f", Access::read));
  EXPECT_LT(memory.open("/d/f", OpenFor::replacing, 0644), 0);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(memory.file_bytes("/d/f"), "kept");

  ASSERT_TRUE(memory.set_read_only("/d/f", false));
  ASSERT_TRUE(memory.set_read_only("/d", true));
  EXPECT_FALSE(memory.may_access("/d", Access::enter_and_write));
  EXPECT_LT(memory.open("/d/new", OpenFor::creating_new, 0644), 0);
  EXPECT_FALSE(memory.remove("/d/f"));
  EXPECT_FALSE(memory.rename_without_replacing("/d/f", "/g"));
  EXPECT_EQ(errno, EACCES);
  const int descriptor = memory.open("/d/f", OpenFor::appending, 0644);
  ASSERT_GE(descriptor, 0);
  EXPECT_TRUE(memory.write(descriptor, "!", 1));
  EXPECT_TRUE(memory.close(descriptor));
  EXPECT_EQ(memory.file_bytes("/d/f"), "kept!");
}

// A power cut keeps what was synced: a file's content as of its last sync
// (or half of what it grew by since, torn), a directory's names as of its
// last sync.
TEST(MemoryDiskPowerCut, KeepsOnlyWhatWasSynced) {
  using Cut = platform::MemoryDisk::Cut;
  for (const Cut cut : {Cut::lossy, Cut::torn}) {
    platform::MemoryDisk memory;
    ASSERT_TRUE(memory.add_file("/d/kept", "old"));
    ASSERT_TRUE(memory.add_file("/d/removed", "still here"));
    ASSERT_TRUE(memory.add_file("/d/renamed", "moves"));
    memory.take_as_durable();
    const int appended = memory.open("/d/kept", platform::OpenFor::appending, 0600);
    ASSERT_TRUE(memory.write(appended, "+synced", 7));
    ASSERT_TRUE(memory.sync(appended));
    ASSERT_TRUE(memory.write(appended, "+lost..", 7));
    const int fresh = memory.open("/d/fresh", platform::OpenFor::creating_new, 0600);
    ASSERT_TRUE(memory.write(fresh, "new", 3));
    ASSERT_TRUE(memory.sync(fresh));
    ASSERT_TRUE(memory.remove("/d/removed"));
    ASSERT_TRUE(memory.rename_without_replacing("/d/renamed", "/d/moved"));
    memory.power_cut(cut);
    EXPECT_EQ(memory.file_bytes("/d/kept"), cut == Cut::torn ? "old+synced+lo"
                                                                         : "old+synced");
    EXPECT_FALSE(memory.file_bytes("/d/fresh")) << "its directory was never synced";
    EXPECT_EQ(memory.file_bytes("/d/removed"), "still here");
    EXPECT_EQ(memory.file_bytes("/d/renamed"), "moves");
    EXPECT_FALSE(memory.file_bytes("/d/moved"));
    EXPECT_EQ(memory.open_descriptors(), 0u);
    // Once the directory is synced, the names stay.
    ASSERT_GE(memory.open("/d/fresh", platform::OpenFor::creating_new, 0600), 0);
    ASSERT_TRUE(memory.sync_directory("/d"));
    ASSERT_TRUE(memory.remove("/d/removed"));
    memory.power_cut(cut);
    EXPECT_EQ(memory.file_bytes("/d/fresh"), "");
    EXPECT_EQ(memory.file_bytes("/d/removed"), "still here");
  }
}

}  // namespace
