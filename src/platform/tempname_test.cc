#include "platform/tempname.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/directory.h"
#include "platform/disk.h"
#include "platform/flavour.h"
#include "support/blackbox.h"
#include "support/scoped_cwd.h"

namespace {

using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

class TempNames : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::use_temp_names(&names);
    if (const char* tmp = std::getenv("TMP")) saved_tmp = tmp;
    unsetenv("TMP");
  }
  void TearDown() override {
    platform::use_temp_names(nullptr);
    if (saved_tmp) {
      setenv("TMP", saved_tmp->c_str(), 1);
    } else {
      unsetenv("TMP");
    }
  }

  std::string in(const fs::path& directory, const char* name) { return (directory / name).string(); }

  TempDir dir;
  platform::TempNames names;
  std::optional<std::string> saved_tmp;
};

TEST_F(TempNames, FollowEachOtherAndPassOverTakenNames) {
  const fs::path d = dir.path();
  if constexpr (flavour::kCountedTempNames) {
    write_file(d / "REPL0003.tmp", "");
    EXPECT_EQ(platform::make_temp_name(d.string(), "MSGT", true), in(d, "MSGT0001.tmp"));
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL0002.tmp"));
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL0004.tmp"));
    EXPECT_EQ(platform::make_temp_name(d.string(), "KEST", true), in(d, "KEST0005.tmp"));
  } else {
    write_file(d / "REPL0000.$$$", "");
    fs::create_symlink(d / "nowhere", d / "REPL0001.$$$");  // a dangling link is taken too
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL0002.$$$"));
    EXPECT_EQ(platform::make_temp_name(d.string(), "KEST", true), in(d, "KEST0000.$$$"));
    // Not created, so it is still the smallest free one.
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL0002.$$$"));
    write_file(d / "REPL0002.$$$", "");
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL0003.$$$"));
  }
}

// A reply is written under '~' and its name until it is whole: someone
// else's file under that form, in a shared directory, makes the name taken.
TEST_F(TempNames, NameWhoseUnfinishedFormIsHeldIsNotFree) {
  const fs::path d = dir.path();
  const std::string first = flavour::kCountedTempNames ? "REPL0001.tmp" : "REPL0000.$$$";
  const std::string second = flavour::kCountedTempNames ? "REPL0002.tmp" : "REPL0001.$$$";
  write_file(d / ("~" + first), "another user's");
  EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, second.c_str()));
}

// A run with more than ten thousand replies never runs out of names: past
// four digits the names grow, and no call walks the names already given.
TEST_F(TempNames, NumbersGrowPastFourDigits) {
  const fs::path d = dir.path();
  if constexpr (flavour::kCountedTempNames) {
    for (int number = 1; number <= 9998; ++number) platform::make_temp_name(d.string(), "REPL", false);
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL9999.tmp"));
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL10000.tmp"));
    write_file(d / "REPL10002.tmp", "");
    EXPECT_EQ(platform::make_temp_name(d.string(), "KEST", true), in(d, "KEST10001.tmp"));
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL10003.tmp"));
    // The first of ten thousand used names is not given again.
    write_file(d / "REPL0001.tmp", "");
    names = platform::TempNames{};
    EXPECT_EQ(platform::make_temp_name(d.string(), "REPL", false), in(d, "REPL0002.tmp"));
  } else {
    for (int number = 0; number <= 9999; ++number) {
      char name[16];
      std::snprintf(name, sizeof name, "R%04d.$$$", number);
      write_file(d / name, "");
    }
    EXPECT_EQ(platform::make_temp_name(d.string(), "R", false), in(d, "R10000.$$$"));
  }
}

TEST_F(TempNames, DirectoryRules) {
  const fs::path tmp = dir / "tmp";
  const fs::path given = dir / "given";
  fs::create_directories(tmp);
  fs::create_directories(given);
  const testing_support::ScopedCurrentDirectory cwd(dir.path());
  auto directory_of_name = [](const std::string& name) {
    return fs::path(name).parent_path().string();
  };

  setenv("TMP", tmp.c_str(), 1);
  EXPECT_EQ(directory_of_name(platform::make_temp_name(given.string(), "KEST", true)), tmp);
  // Reply files stay where the packer collects them, whatever TMP says.
  EXPECT_EQ(directory_of_name(platform::make_temp_name(given.string(), "REPL", false)), given);

  setenv("TMP", (dir / "missing").c_str(), 1);
  EXPECT_EQ(directory_of_name(platform::make_temp_name(given.string(), "KEST", true)), given);
  // Neither exists: a bare name in the current directory.
  EXPECT_EQ(directory_of_name(platform::make_temp_name((dir / "gone").string(), "KEST", true)),
            "");
  // A directory that already ends in a separator gets no second one.
  const std::string with_separator = given.string() + "/";
  EXPECT_EQ(platform::make_temp_name(with_separator, "REPL", false).rfind(with_separator, 0), 0u);
  EXPECT_EQ(platform::make_temp_name(with_separator, "REPL", false).find("//"), std::string::npos);
}

bool create_new(const std::string& path) {
  return static_cast<bool>(platform::open_file(path, platform::OpenFor::creating_new, 0600));
}

TEST_F(TempNames, NewFilesNeverOpenWhatIsThere) {
  const fs::path target = dir / "target";
  write_file(target, "keep");
  fs::create_symlink(target, dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");

  EXPECT_FALSE(create_new(target.string()));
  EXPECT_FALSE(create_new((dir / "link").string()));
  EXPECT_FALSE(create_new((dir / "dangling").string()));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(testing_support::read_file(target), "keep");
  EXPECT_TRUE(create_new((dir / "fresh").string()));
  // Only the run's user reads what a run writes, whatever the umask.
  EXPECT_EQ(fs::status(dir / "fresh").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_FALSE(platform::rename_without_replacing((dir / "fresh").string(), target.string()));
  EXPECT_EQ(testing_support::read_file(target), "keep");
  EXPECT_TRUE(platform::rename_without_replacing((dir / "fresh").string(),
                                                 (dir / "renamed").string()));
  EXPECT_TRUE(fs::exists(dir / "renamed"));
  EXPECT_FALSE(fs::exists(dir / "fresh"));
}

TEST(Directory, ListsEntriesAndTellsSubdirectories) {
  TempDir dir;
  write_file(dir / "REPL0001.tmp", "x");
  fs::create_directories(dir / "REPLDIR");
  auto entries = platform::list_directory(dir.path().string());
  ASSERT_TRUE(entries.has_value());
  std::map<std::string, bool> seen;
  for (const auto& entry : *entries) seen[entry.name] = entry.is_directory;
  EXPECT_EQ(seen, (std::map<std::string, bool>{{"REPL0001.tmp", false}, {"REPLDIR", true}}));
  EXPECT_FALSE(platform::list_directory((dir / "missing").string()).has_value());
}

}  // namespace
