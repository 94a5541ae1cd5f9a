#include "filebase/descriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

using testing_support::TempDir;

DescriptionList list_of(const std::string& text) {
  TempDir dir;
  testing_support::write_file(dir / "files.bbs", text);
  return read_description_list((dir / "files.bbs").string());
}

std::vector<std::string> texts(const DescriptionList& list, std::string_view name) {
  std::vector<std::string> out;
  for (const DescriptionBlock& block : blocks_describing(list, name)) out.push_back(block_text(block));
  return out;
}

TEST(DescriptionList, BlocksOfANameInListOrder) {
  const DescriptionList list = list_of(
      "FOO.ZIP  Packer\r\n"
      " | second line\r\n"
      "  third line\n"
      "foo.zip again, in lower case\n"
      "FOO.ZIPX not this one\n"
      "FOO.ZIP\tnor this one\n"
      "BAR.ARJ   \n"
      "FOO.ZIP\n"
      "A.ZIP a\n"
      "FOO.ZIP last line without a line end");
  EXPECT_EQ(texts(list, "FOO.ZIP"),
            (std::vector<std::string>{"Packer\n | second line\n  third line\n",
                                      "again, in lower case\n",
                                      "last line without a line end\n"}));
  EXPECT_EQ(texts(list, "foo.zip"), texts(list, "FOO.ZIP"));
  EXPECT_EQ(texts(list, "BAR.ARJ"), (std::vector<std::string>{"\n"}));
  EXPECT_EQ(texts(list, "A.ZIP"), (std::vector<std::string>{"a\n"}));
  EXPECT_EQ(texts(list, "FOO"), (std::vector<std::string>{}));
  EXPECT_EQ(texts(list, ""), (std::vector<std::string>{}));
  EXPECT_EQ(texts(list_of(""), "FOO.ZIP"), (std::vector<std::string>{}));
}

// A list of many names, each named several times in either case, keeps the
// blocks of every name in list order, however the names share their hash
// slots; a name of the list's names with a letter more or less finds none.
TEST(DescriptionList, ManyNamesEachInListOrder) {
  constexpr int kNames = 300;
  constexpr int kRepeats = 3;
  const auto name_of = [](int n) { return "F" + std::to_string(n) + ".ZIP"; };
  std::string text;
  for (int round = 0; round < kRepeats; ++round) {
    for (int n = 0; n < kNames; ++n) {
      std::string name = name_of(n);
      if (round == 1) name[0] = 'f';
      text += name + " round " + std::to_string(round) + "\n";
      if (n % 7 == 0) text += " continued\n";
    }
  }
  const DescriptionList list = list_of(text);
  for (int n = 0; n < kNames; ++n) {
    std::vector<std::string> expected;
    for (int round = 0; round < kRepeats; ++round) {
      expected.push_back("round " + std::to_string(round) + "\n" + (n % 7 == 0 ? " continued\n" : ""));
    }
    ASSERT_EQ(texts(list, name_of(n)), expected) << name_of(n);
    EXPECT_EQ(texts(list, name_of(n) + "X"), (std::vector<std::string>{})) << name_of(n);
    EXPECT_EQ(texts(list, name_of(n).substr(1)), (std::vector<std::string>{})) << name_of(n);
  }
}

// Names with blanks in them are found the way a line-by-line reading finds
// them: a line that continues the name's block is not examined for it, any
// other line is, also one that begins with a blank.
TEST(DescriptionList, NamesWithBlanks) {
  const DescriptionList list = list_of(
      "MY FILE  first\n"
      " MY FILE continues the block above\n"
      "OTHER x\n"
      " LEAD in the block of OTHER\n"
      "X y\n"
      "MY FILE second\n");
  EXPECT_EQ(texts(list, "MY FILE"),
            (std::vector<std::string>{"FILE  first\n MY FILE continues the block above\n",
                                      "FILE second\n"}));
  EXPECT_EQ(texts(list, " LEAD"), (std::vector<std::string>{"LEAD in the block of OTHER\n"}));
  EXPECT_EQ(texts(list, " MY"), (std::vector<std::string>{"MY FILE continues the block above\n"}));
}

TEST(DescriptionList, EachListIsReadOncePerRun) {
  TempDir dir;
  const std::string path = (dir / "files.bbs").string();
  testing_support::write_file(path, "FOO.ZIP Packer\n");
  DescriptionLists lists;
  const DescriptionList& first = description_list(lists, path);
  testing_support::write_file(path, "FOO.ZIP changed\n");
  EXPECT_EQ(&description_list(lists, path), &first);
  EXPECT_EQ(texts(first, "FOO.ZIP"), (std::vector<std::string>{"Packer\n"}));
  // A list that cannot be read describes nothing; the run goes on.
  const std::string none = (dir / "none.bbs").string();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(description_list(lists, none).entry_lines.empty());
  EXPECT_EQ(&description_list(lists, none), &description_list(lists, none));
  const std::string warned = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(warned, none + ": No such file or directory; the hits of its area are listed without "
                           "descriptions\n");
  EXPECT_TRUE(testing_support::mentions(
      testing_support::fatal_text([&] { read_description_list(none); }),
      "could not open files.bbs for reading. Program halted."));
}

}  // namespace
