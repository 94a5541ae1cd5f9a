#include "filebase/maxscan.h"

#include <gtest/gtest.h>

#include <random>

#include <vector>

namespace {

TEST(MatchFilename, Table) {
  const struct {
    const char* pattern;
    const char* name;
    int result;
  } cases[] = {
      {"*", "ANY.NAME", 0},
      {"*.ZIP", "FOO.ZIP", 0},
      {"*.ZIP", "FOO.ZIPX", 1},
      {"*.ZIP", "A.B.ZIP", 1},  // the first '.' is taken, then B differs from Z
      {"*.ZIP", "README", 1},
      {"FOO.ZIP", "FOO", 0},  // the name runs out first
      {"FOO", "FOO.ZIP", 1},
      {"F?O.ZIP", "FXO.ZIP", 0},
      {"FOO?", "FOO", 0},
      {"TOOLS*", "TOOLS.ARJ", 0},
      {"*?", "ABC", 1},  // the '?' after '*' is a literal '?'
      {"*?", "WHY?", 0},
      {"**", "A*", 0},  // so is a '*' after '*'
      {"**", "AB", 1},
      {"*A", "BANANA", 1},  // no backtracking to a later 'A'
      {"", "FOO", 1},
      {"", "", 0},
      {"*.ZIP", "", 0},
      {"FOO.ZIP", "FOO.ZIP", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_filename(c.pattern, c.name), c.result)
        << "pattern '" << c.pattern << "' name '" << c.name << "'";
  }
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"foo.zip", "Bar.arj", "FOO.TXT", "readme"}) {
      AppendFidxRec(index_, name, 1, 0);
    }
  }
  void TearDown() override { FreeListeNodes(hits_); }
  std::vector<std::string> names(Liste<FidxRec>* list) {
    std::vector<std::string> out;
    for (auto* node = FirstRec(list); node; node = NextRec(node)) out.push_back(node->data->name);
    return out;
  }
  std::vector<std::string> names(const FileIndex& index) {
    std::vector<std::string> out;
    for (const FidxRec& entry : index.entries) out.push_back(entry.name);
    return out;
  }
  FileIndex index_;
  Liste<FidxRec>* hits_ = nullptr;
};

TEST_F(Search, FindsInIndexOrderAndUpperCasesBothSides) {
  std::string pattern = "foo*";
  hits_ = WildcardSearch(hits_, pattern, index_);
  EXPECT_EQ(pattern, "FOO*");
  EXPECT_EQ(names(hits_), (std::vector<std::string>{"FOO.ZIP", "FOO.TXT"}));
  EXPECT_EQ(names(index_), (std::vector<std::string>{"FOO.ZIP", "BAR.ARJ", "FOO.TXT", "README"}));

  // A second string of the same request adds after the first, duplicates kept;
  // the hits are the index's own records.
  std::string zips = "*.zip";
  hits_ = WildcardSearch(hits_, zips, index_);
  EXPECT_EQ(names(hits_), (std::vector<std::string>{"FOO.ZIP", "FOO.TXT", "FOO.ZIP"}));
  EXPECT_EQ(FirstRec(hits_)->data, &index_.entries[0]);
  EXPECT_EQ(hits_->data, &index_.entries[0]);

  // Releasing the hits leaves the index for the next request.
  hits_ = FreeListeNodes(hits_);
  hits_ = WildcardSearch(hits_, zips, index_);
  EXPECT_EQ(names(hits_), (std::vector<std::string>{"FOO.ZIP"}));
}

TEST_F(Search, EmptyIndexAndKeywordsFindNothing) {
  std::string pattern = "foo*";
  FileIndex empty;
  EXPECT_EQ(WildcardSearch(nullptr, pattern, empty), nullptr);
  EXPECT_EQ(pattern, "foo*");  // nothing visited, nothing upper-cased

  EXPECT_EQ(KeywordSearch(nullptr, "disk tools", nullptr, &index_), nullptr);
  hits_ = AppendSearchRec(hits_, &index_.entries.back());
  EXPECT_EQ(KeywordSearch(hits_, "disk tools", nullptr, &index_), hits_);
  EXPECT_EQ(names(hits_), (std::vector<std::string>{"readme"}));
}

// A request's hits: those in areas farea.dat lacks are only counted, and of
// the others the first `cap` are kept and the rest only counted.
TEST(HitCollector, KeepsTheFirstHitsInKnownAreasAndCountsTheRest) {
  FileIndex index;
  for (const auto& [name, area] : std::vector<std::pair<std::string, flavour::Int>>{
           {"A", 0}, {"GHOST", 7}, {"B", 2}, {"C", 0}, {"D", 2}, {"FAR", 65535}}) {
    AppendFidxRec(index, name, area, 0);
  }
  const std::vector<bool> known = {true, false, true};  // areas 0 and 2
  struct Case {
    std::uint32_t cap;
    const std::vector<bool>* known;
    std::vector<std::string> kept;
    std::size_t beyond_cap, in_missing_areas;
  } const cases[] = {
      {0, &known, {"A", "B", "C", "D"}, 0, 2},
      {4, &known, {"A", "B", "C", "D"}, 0, 2},
      {3, &known, {"A", "B", "C"}, 1, 2},
      {1, &known, {"A"}, 3, 2},
      {2, nullptr, {"A", "GHOST"}, 4, 0},  // every area known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    HitCollector hits{.cap = c.cap, .known_areas = c.known};
    for (FidxRec& entry : index.entries) hits.add(&entry);
    std::vector<std::string> kept;
    for (auto* node = FirstRec(hits.kept); node; node = NextRec(node)) kept.push_back(node->data->name);
    FreeListeNodes(hits.kept);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(hits.kept_count, c.kept.size());
    EXPECT_EQ(hits.beyond_cap, c.beyond_cap);
    EXPECT_EQ(hits.in_missing_areas, c.in_missing_areas);
  }
}

// The run's view of the index finds exactly what the plain walk finds, in
// the same order: for random names and patterns made of the characters that
// matter (wildcards, the empty name, names that run out within a pattern),
// and for patterns made from the index's own names (exact, cut short,
// PREFIX*, *.EXT, a '?' put in), each searched twice so that the second
// answer comes from the cache.
TEST(SearchIndex, FindsWhatThePlainWalkFinds) {
  const struct {
    std::string alphabet;
    std::size_t longest_name;
    std::size_t longest_pattern;
  } shapes[] = {{"ab.*?", 6, 5}, {"abcz.?*", 12, 9}, {"ABCDEFGH.", 12, 12}};
  std::mt19937 random(1234);
  for (const auto& shape : shapes) {
    auto random_text = [&](std::size_t longest) {
      std::string text(random() % (longest + 1), ' ');
      for (char& c : text) c = shape.alphabet[random() % shape.alphabet.size()];
      return text;
    };
    std::vector<std::string> names;
    FileIndex index;
    for (int i = 0; i < 400; ++i) {
      names.push_back(random_text(i % 3 == 0 ? 2 : shape.longest_name));
      AppendFidxRec(index, names.back(), 1, 0);
    }
    auto from_a_name = [&] {
      std::string text = names[random() % names.size()];
      const std::size_t at = text.empty() ? 0 : random() % text.size();
      switch (random() % 5) {
        case 0: return text;
        case 1: return text.substr(0, at);
        case 2: return text.substr(0, at) + "*";
        case 3: return "*" + text.substr(at);
        default: return text.empty() ? text : text.replace(at, 1, "?");
      }
    };
    SearchIndex view = BuildSearchIndex(index);
    for (int i = 0; i < 600; ++i) {
      const std::string pattern = i % 2 ? random_text(shape.longest_pattern) : from_a_name();
      std::string walked_pattern = pattern;
      Liste<FidxRec>* walked = WildcardSearch(nullptr, walked_pattern, index);
      std::vector<FidxRec*> expected;
      for (auto* node = FirstRec(walked); node; node = NextRec(node)) expected.push_back(node->data);
      FreeListeNodes(walked);
      for (int time = 0; time < 2; ++time) {
        std::string same = pattern;
        Liste<FidxRec>* viewed = WildcardSearch(nullptr, same, view);
        std::vector<FidxRec*> actual;
        for (auto* node = FirstRec(viewed); node; node = NextRec(node)) actual.push_back(node->data);
        FreeListeNodes(viewed);
        EXPECT_EQ(actual, expected) << "pattern '" << pattern << "' over '" << shape.alphabet << "'";
      }
    }
  }
}

}  // namespace
