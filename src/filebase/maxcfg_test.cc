#include "filebase/maxcfg.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "common/maxwrite.h"
#include "filebase/maxformat.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

using maxwrite::FareaRecord;
using maxwrite::OverrideLayout;
using testing_support::TempDir;
namespace fs = std::filesystem;

struct Area {
  std::string name;
  std::string download;
  std::string filesbbs;
  int number = 0;
  bool operator==(const Area&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Area& area) {
  return out << area.number << " '" << area.name << "' '" << area.download << "' '"
             << area.filesbbs << "'";
}

struct Entry {
  std::string name;
  int area = 0;
  int second = 0;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << "'" << entry.name << "' " << entry.area << " " << entry.second;
}

std::vector<Area> areas_from(const fs::path& path) {
  Liste<AreaRec>* list = ReadMaxFileAreas(path.string());
  std::vector<Area> areas;
  for (auto* node = FirstRec(list); node; node = NextRec(node)) {
    areas.push_back({node->data->name, node->data->download, node->data->filesbbs,
                     node->data->areanumber});
  }
  EXPECT_EQ(list, LastRec(list)) << "the handle is the last node";
  FreeListe(list);
  return areas;
}

std::vector<Area> areas_from(const binary::Bytes& farea) {
  TempDir dir;
  testing_support::write_file(dir / "farea.dat", farea);
  return areas_from(dir / "farea.dat");
}

std::vector<Entry> entries_from(const fs::path& path) {
  const FileIndex index = ReadMaxfilesIDX(path.string());
  std::vector<Entry> entries;
  for (const FidxRec& entry : index.entries) {
    entries.push_back({entry.name, entry.areanumber, entry.second});
  }
  return entries;
}

binary::Bytes join(std::vector<binary::Bytes> parts) {
  binary::Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const binary::Bytes kSignature = {0x3A, 0x95, 0x01, 0x1A};

TEST(FareaDat, RefusesFilesWithoutTheSignature) {
  TempDir dir;
  const binary::Bytes record = maxwrite::area_record_bytes({"UTIL", "files/util/"});
  const std::vector<binary::Bytes> bad = {
      {}, {0x3A, 0x95, 0x01}, join({{0x3A, 0x95, 0x01, 0x1B}, record})};
  for (const auto& bytes : bad) {
    testing_support::write_file(dir / "farea.dat", bytes);
    EXPECT_TRUE(testing_support::mentions(
        testing_support::fatal_text([&] { ReadMaxFileAreas((dir / "farea.dat").string()); }),
        "This is not a Maximus 3.0 configfile!"))
        << bytes.size() << " bytes";
  }
  EXPECT_TRUE(testing_support::mentions(
      testing_support::fatal_text([&] { ReadMaxFileAreas((dir / "missing.dat").string()); }),
      "error: file could not be opened for reading!"));
  EXPECT_TRUE(areas_from(kSignature).empty());
}

TEST(FareaDat, SkippedRecordsKeepTheirNumbers) {
  binary::Bytes empty_heap = maxwrite::area_record_bytes({"EMPTY", "files/empty/"});
  empty_heap.resize(maxformat::kAreaHeaderSize);
  binary::put_u16(empty_heap, maxformat::kHeapLength, 0);
  binary::Bytes cut_short = maxwrite::area_record_bytes({"LAST", "files/last/"});
  cut_short.pop_back();

  const binary::Bytes farea = join({
      maxwrite::farea_bytes({{"UTIL", "files/util/"},
                             {"GAMES", "", "misc/games", maxformat::kDivisionBegin},
                             {"ARCADE", "files/arcade/"},
                             {"", "", "", maxformat::kDivisionEnd}}),
      empty_heap,
      maxwrite::area_record_bytes({"DOCS", "files/docs/", "lists/docs.bbs"}),
  });
  EXPECT_EQ(areas_from(farea), (std::vector<Area>{
                                   {"UTIL", "files/util/", "files/util/files.bbs", 0},
                                   {"ARCADE", "files/arcade/", "files/arcade/files.bbs", 2},
                                   {"DOCS", "files/docs/", "lists/docs.bbs", 5},
                               }));
  // A record cut short by the end of the file is a damaged file, no smaller
  // board: requests would be answered with too few hits and marked.
  EXPECT_TRUE(testing_support::mentions(
      testing_support::fatal_text([&] { areas_from(join({farea, cut_short})); }),
      "farea.dat is damaged: area record 6 at offset [0-9]+ runs past the end of the file. "
      "Program halted$"));
}

TEST(FareaDat, OverrideEntriesAreSkippedInEitherLayout) {
  const std::vector<std::vector<FareaRecord>> boards = {
      {{"UTIL", "files/util/", "", 0, 1}, {"DOCS", "files/docs/", "", 0, 3}, {"NEW", "n/"}},
      {{"ONLY", "files/only/", "", 0, 2}},  // one record: its end must meet the file's end
  };
  for (const OverrideLayout layout : {OverrideLayout::kDos, OverrideLayout::kUnixPort}) {
    for (const auto& board : boards) {
      std::vector<Area> expected;
      for (const FareaRecord& area : board) {
        expected.push_back({area.name, area.download, area.download + "files.bbs",
                            static_cast<int>(expected.size())});
      }
      EXPECT_EQ(areas_from(maxwrite::farea_bytes(board, layout)), expected)
          << (layout == OverrideLayout::kDos ? "8-byte" : "12-byte") << " overrides";
    }
  }
}

TEST(FareaDat, StringsNeverLeaveTheirHeap) {
  // Heap "\0AREA\0files/x" with no NUL after the download path; the name
  // offset points at the heap's end and the files.bbs offset beyond it.
  binary::Bytes record(maxformat::kAreaHeaderSize, 0);
  const std::string heap("\0AREA\0files/x", 13);
  binary::put_u16(record, maxformat::kHeaderLength, 64);
  binary::put_u16(record, maxformat::kHeapLength, static_cast<std::uint16_t>(heap.size()));
  binary::put_u16(record, maxformat::kNameOffset, static_cast<std::uint16_t>(heap.size()));
  binary::put_u16(record, maxformat::kDownloadOffset, 6);
  binary::put_u16(record, maxformat::kFilesBbsOffset, 0xFFFF);
  binary::append_text(record, heap);
  EXPECT_EQ(areas_from(join({kSignature, record})),
            (std::vector<Area>{{"", "files/x", "files/x/files.bbs", 0}}));
}

TEST(MaxfilesIdx, ReadsWholeEntriesOnly) {
  TempDir dir;
  binary::Bytes index = maxwrite::maxfiles_idx_bytes({
      {"ABCDEFGH.ZIP", 3, 7},  // fills all 12 name bytes: the area number is not part of it
      {"", 1, 0},
      {"readme.txt", 0, 2},    // names keep their case
  });
  testing_support::write_file(dir / "maxfiles.idx", index);
  EXPECT_EQ(entries_from(dir / "maxfiles.idx"),
            (std::vector<Entry>{{"ABCDEFGH.ZIP", 3, 7}, {"", 1, 0}, {"readme.txt", 0, 2}}));

  testing_support::write_file(dir / "empty.idx", "");
  EXPECT_TRUE(entries_from(dir / "empty.idx").empty());
  // Missing: the system's reason, not a wrong format.
  const testing_support::StopSeen missing = testing_support::fatal_stop(
      [&] { ReadMaxfilesIDX((dir / "missing.idx").string()); });
  EXPECT_EQ(missing.message, "error: file could not be opened for reading!");
  EXPECT_EQ(missing.cause, (dir / "missing.idx").string() + ": No such file or directory");
  // Half an entry at the end: a damaged index, not a shorter one.
  binary::append_zeros(index, 8);
  testing_support::write_file(dir / "maxfiles.idx", index);
  EXPECT_EQ(testing_support::fatal_text([&] { entries_from(dir / "maxfiles.idx"); }),
            (dir / "maxfiles.idx").string() +
                " is damaged: its 56 bytes are no whole number of 16-byte entries. Program halted");
}

const std::vector<Area> kRealAreas = {
    {"UTIL", "files/util/", "files/util/files.bbs", 0},
    {"GAMES.ARCADE", "files/arcade/", "files/arcade/files.bbs", 2},
    {"DOCS", "files/docs/", "lists/docs.bbs", 4},
    {"NewUp", "files/newup/", "files/newup/files.bbs", 5},
    {"SYSOP", "files/sysop/", "files/sysop/files.bbs", 6},
};

TEST(RealBoard, BothAreaFilesLoadTheSameAreas) {
  const fs::path board = testing_support::fixtures_dir() / "maxreal";
  EXPECT_EQ(areas_from(board / "farea.dat"), kRealAreas);
  EXPECT_EQ(areas_from(board / "farea-unixport.dat"), kRealAreas);

  const std::vector<Entry> index = entries_from(board / "maxfiles.idx");
  ASSERT_EQ(index.size(), 17u);
  EXPECT_EQ(index[0], (Entry{"ABCDEFGH.ZIP", 0, 5}));
  EXPECT_EQ(index[2], (Entry{"DISKTOOL.ZIP", 5, 1}));
  EXPECT_EQ(index[8], (Entry{"LONGFILENAME", 0, 6}));
  EXPECT_EQ(index[16], (Entry{"TETRIS.ZIP", 2, 1}));
}

// Keeps the console lines of a test out of the test's output.
struct QuietConsole {
  QuietConsole() { ::testing::internal::CaptureStdout(); }
  ~QuietConsole() { ::testing::internal::GetCapturedStdout(); }
};

// Cutting a real file anywhere must neither crash nor overread: a cut
// between records loads the areas before it, any other is a damaged file.
TEST(RealBoard, EveryCutOfTheAreaFileLoadsTheAreasBeforeTheCut) {
  QuietConsole quiet;  // each read logs a line
  for (const char* name : {"farea.dat", "farea-unixport.dat"}) {
    TempDir dir;
    const fs::path cut = dir / "farea.dat";
    testing_support::copy_fixture(fs::path("maxreal") / name, cut);
    std::size_t previous = kRealAreas.size();
    std::size_t damaged = 0;
    for (std::uintmax_t length = fs::file_size(cut); length >= 4; --length) {
      fs::resize_file(cut, length);
      std::vector<Area> areas;
      try {
        areas = areas_from(cut);
      } catch (const FatalStop& stop) {
        ASSERT_TRUE(testing_support::mentions(stop.message(), " is damaged: ")) << stop.message();
        ++damaged;
        continue;
      }
      ASSERT_LE(areas.size(), previous) << name << " cut at " << length;
      ASSERT_TRUE(std::equal(areas.begin(), areas.end(), kRealAreas.begin()))
          << name << " cut at " << length;
      if (length == fs::file_size(testing_support::fixtures_dir() / "maxreal" / name)) {
        EXPECT_EQ(areas.size(), kRealAreas.size());
      }
      previous = areas.size();
    }
    EXPECT_EQ(previous, 0u);
    EXPECT_GT(damaged, 0u);
  }
}

}  // namespace
