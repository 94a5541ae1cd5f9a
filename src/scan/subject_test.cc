#include "scan/subject.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
  std::string shown;
  std::string term;
  bool keyword;
};

void expect_split(std::string_view subject, const std::vector<Expected>& expected) {
  SCOPED_TRACE(std::string(subject));
  const auto strings = SplitSubject(subject);
  ASSERT_EQ(strings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(strings[i].shown, expected[i].shown);
    EXPECT_EQ(strings[i].term, expected[i].term);
    EXPECT_EQ(strings[i].keyword, expected[i].keyword);
  }
}

TEST(SplitSubject, PatternsAndKeywords) {
  expect_split("*.ZIP FOO?.TXT", {{"*.ZIP", "*.ZIP", false}, {"FOO?.TXT", "FOO?.TXT", false}});
  expect_split("  *.zip\t\t foo  ", {{"*.zip", "*.zip", false}, {"foo", "foo", false}});
  expect_split("\"two words\"", {{"\"two words\"", "two words", true}});
  expect_split("\"two_words\"", {{"\"two words\"", "two words", true}});
  expect_split("*.ZIP \"disk tools\"",
               {{"*.ZIP", "*.ZIP", false}, {"\"disk tools\"", "disk tools", true}});
  // No closing quote: the keyword runs to the end of the string.
  expect_split("\"open ended", {{"\"open ended", "open ended", true}});
  // Whatever follows the closing quote within the string is dropped.
  expect_split("\"a b\"tail x", {{"\"a b\"tail", "a b", true}, {"x", "x", false}});
  // A tab inside quotes still splits.
  expect_split("\"a\tb\"", {{"\"a", "a", true}, {"b\"", "b\"", false}});
  // A quote inside a pattern joins blanks as underscores, which stay.
  expect_split("FOO\"a b\" C", {{"FOO\"a_b\"", "FOO\"a_b\"", false}, {"C", "C", false}});
  expect_split("   ", {});
  expect_split("", {});
}

}  // namespace
