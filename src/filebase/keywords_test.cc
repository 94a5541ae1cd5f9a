#include "filebase/keywords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// Two areas with their lists and an index over both.
class Keywords : public ::testing::Test {
 protected:
  Keywords() {
    write_file(dir / "util" / "files.bbs",
               "DISKTOOL.ZIP  Disk tools: sector editor\r\n"
               " | and unerase utility\r\n"
               "PKZ204G.EXE   PKZip 2.04g, the packer\r\n"
               " for DOS\r\n"
               "ARJ250.EXE    ARJ archiver\r\n"
               "\r\n"
               " orphan line about tools\r\n"
               "readme.txt    read me first\r\n");
    write_file(dir / "docs" / "files.bbs", "TOOLS.ZIP  nothing special\nREADME.TXT  docs\n");
    areas = AppendAreaRec(areas, "Util", (dir / "util").string() + "/", "", 0);
    areas = AppendAreaRec(areas, "Docs", (dir / "docs").string() + "/", "", 1);
    areas = AppendAreaRec(areas, "Gone", (dir / "gone").string() + "/", "", 2);  // no files.bbs
    for (const auto& [name, area] : std::vector<std::pair<std::string, int>>{
             {"DISKTOOL.ZIP", 0}, {"PKZ204G.EXE", 0}, {"ARJ250.EXE", 0}, {"README.TXT", 0},
             {"TOOLS.ZIP", 1}, {"README.TXT", 1}, {"NODESC.ZIP", 0}, {"GHOST.ZIP", 2}, {"diskcopy.com", 1}, {"LOST.ZIP", 7}}) {
      AppendFidxRec(index, name, static_cast<flavour::Int>(area), 0);
    }
  }
  ~Keywords() override { FreeListe(areas); }

  std::vector<std::string> found(const KeywordIndex& view, const std::string& keyword) {
    Liste<FidxRec>* hits = KeywordSearch(NewListe<FidxRec>(), keyword, view);
    std::vector<std::string> names;
    for (auto* node = FirstRec(hits); node; node = NextRec(node)) {
      names.push_back(node->data->name + "@" + std::to_string(node->data->areanumber));
    }
    FreeListeNodes(hits);
    return names;
  }

  TempDir dir;
  DescriptionLists lists;
  Liste<AreaRec>* areas = nullptr;
  FileIndex index;
};

TEST_F(Keywords, EveryLongWordInNameOrDescription) {
  const KeywordIndex view = BuildKeywordIndex(index, areas, lists);
  using Names = std::vector<std::string>;
  struct Case {
    const char* keyword;
    Names expected;
  } const cases[] = {
      {"disk tools", {"DISKTOOL.ZIP@0"}},  // one word in the name, one in the description
      {"TOOLS disk", {"DISKTOOL.ZIP@0"}},
      {"unerase", {"DISKTOOL.ZIP@0"}},     // a continuation line
      {"for dos", {"PKZ204G.EXE@0"}},
      {"a packer", {"PKZ204G.EXE@0"}},     // "a" is too short to count
      {"zip", {"DISKTOOL.ZIP@0", "PKZ204G.EXE@0", "TOOLS.ZIP@1", "NODESC.ZIP@0", "GHOST.ZIP@2",
               "LOST.ZIP@7"}},
      {"readme first", {"README.TXT@0"}},  // a lower-case entry line describes it too
      {"docs", {"README.TXT@1"}},          // each entry is described by its own area
      {"orphan", {}},                      // a continuation line below an empty line
      {"disk copy", {"DISKCOPY.COM@1"}},   // words may lie inside longer words
      {"disk editor unerase", {"DISKTOOL.ZIP@0"}},
      {"disk editor undelete", {}},
      {"packer unerase", {}},              // each word in some entry, none with both
      {"to be or", {}},                    // no word of 3 characters: nothing
      {"", {}},
      {"lost", {"LOST.ZIP@7"}},            // an area no one loaded: the name alone
      {"DISK  TOOLS  ", {"DISKTOOL.ZIP@0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(found(view, c.keyword), c.expected);
  }
}

TEST_F(Keywords, ListsAreReadOnceAndHitsAppended) {
  const KeywordIndex view = BuildKeywordIndex(index, areas, lists);
  // The lists are no longer needed once the view is built.
  fs::remove_all(dir / "util");
  Liste<FidxRec>* hits = AppendSearchRec(NewListe<FidxRec>(), &index.entries.front());
  hits = KeywordSearch(hits, "packer", view);
  hits = KeywordSearch(hits, "sector", view);
  std::vector<std::string> names;
  for (auto* node = FirstRec(hits); node; node = NextRec(node)) names.push_back(node->data->name);
  FreeListeNodes(hits);
  EXPECT_EQ(names, (std::vector<std::string>{"DISKTOOL.ZIP", "PKZ204G.EXE", "DISKTOOL.ZIP"}));
  // Names are upper-cased in place, as a wildcard search leaves them.
  EXPECT_EQ(index.entries.back().name, "LOST.ZIP");
  EXPECT_EQ(index.entries[index.entries.size() - 2].name, "DISKCOPY.COM");
}

TEST(KeywordWords, OnlyWordsOfThreeCharactersCount) {
  EXPECT_EQ(KeywordWords("a disk of tools"), (std::vector<std::string>{"DISK", "TOOLS"}));
  EXPECT_EQ(KeywordWords("  ab  abc "), (std::vector<std::string>{"ABC"}));
  EXPECT_TRUE(KeywordWords("ab cd").empty());
}

}  // namespace
