#include "filebase/arealist.h"

#include <gtest/gtest.h>

namespace {

TEST(AppendAreaRec, EmptyFilesBbsPathMeansTheDownloadDirectorysList) {
  const struct {
    std::string download;
    std::string filesbbs;
    std::string expected;
  } cases[] = {
      {"D:\\FILES\\UTIL\\", "", "D:\\FILES\\UTIL\\files.bbs"},
      {"D:\\FILES\\UTIL", "", "D:\\FILES\\UTIL\\files.bbs"},
      {"files/util/", "", "files/util/files.bbs"},
      {"files/util", "", "files/util/files.bbs"},
      {"", "", "files.bbs"},
      {"files/docs/", "lists/docs.bbs", "lists/docs.bbs"},
  };
  Liste<AreaRec>* areas = NewListe<AreaRec>();
  for (const auto& c : cases) {
    areas = AppendAreaRec(areas, "AREA", c.download, c.filesbbs, 7);
    EXPECT_EQ(areas->data->filesbbs, c.expected) << "download '" << c.download << "'";
    EXPECT_EQ(areas->data->download, c.download);
    EXPECT_EQ(areas->data->areanumber, 7);
  }
  FreeListe(areas);
}

// Wildcards on area names: every length for '*', the whole name, any case.
TEST(AreaNameMatches, WholeNameInAnyCase) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"SYSOP*", "SYSOP.UPLOADS", true},   {"sysop*", "Sysop", true},
      {"SYSOP*", "SYS", false},            {"*.PRIV", "A.B.PRIV", true},
      {"*.PRIV", "A.PRIVATE", false},      {"PRIV?TE", "PRIVATE", true},
      {"PRIV?TE", "PRIVTE", false},        {"*", "", true},
      {"PRIVATE", "", false},              {"*TEAM*", "THE TEAM AREA", true},
      {"A*B*C", "AXBXBXC", true},          {"A*B*C", "AXBXCX", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AreaNameMatches(c.pattern, c.name), c.matches) << c.pattern << " on " << c.name;
  }
}

// Excluded areas leave both lists, with every index entry that names them.
TEST(ExcludeAreas, TakesTheAreasAndTheirEntriesOut) {
  Liste<AreaRec>* areas = NewListe<AreaRec>();
  areas = AppendAreaRec(areas, "SYSOP", "s/", "", 0);
  areas = AppendAreaRec(areas, "UTIL", "u/", "", 1);
  areas = AppendAreaRec(areas, "Private", "p/", "", 3);
  FileIndex index;
  for (const auto& [name, area] : {std::pair{"A.ZIP", 0}, {"B.ZIP", 1}, {"C.ZIP", 3},
                                   {"D.ZIP", 1}, {"E.ZIP", 3}}) {
    AppendFidxRec(index, name, area, 0);
  }

  EXPECT_TRUE(ExcludeAreas(areas, index, {}).empty());
  EXPECT_EQ(ExcludeAreas(areas, index, {"nothing", "PRIV*", "sysop"}),
            (std::vector<std::string>{"SYSOP", "Private"}));
  std::vector<std::string> kept;
  for (auto* node = FirstRec(areas); node; node = NextRec(node)) kept.push_back(node->data->name);
  EXPECT_EQ(kept, std::vector<std::string>{"UTIL"});
  std::vector<std::string> entries;
  for (const FidxRec& entry : index.entries) entries.emplace_back(entry.name.view());
  EXPECT_EQ(entries, (std::vector<std::string>{"B.ZIP", "D.ZIP"}));

  EXPECT_EQ(ExcludeAreas(areas, index, {"*"}), std::vector<std::string>{"UTIL"});
  EXPECT_EQ(areas, nullptr);
  EXPECT_TRUE(index.entries.empty());
}

}  // namespace
