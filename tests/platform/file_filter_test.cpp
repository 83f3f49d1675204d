// The file dialogs' filter text: pairs, odd and empty parts, wildcards, default extension.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_filter.h"

namespace {

// Flattens the choices into one comparable string: each pattern ends in a comma and each choice in
// a semicolon. "Text|*.txt" reads "Text=*.txt,;", and a choice without patterns reads
// "Dangling=;".
std::string Describe(const std::vector<FileFilterChoice>& choices) {
  std::string s;
  for (const FileFilterChoice& c : choices) {
    s += c.description + "=";
    for (const std::string& p : c.patterns) s += p + ",";
    s += ";";
  }
  return s;
}

TEST(FileFilter, ParsesPairsAndToleratesOddOrEmptyParts) {
  // A trailing semicolon adds no empty pattern, and a pair with neither description nor pattern is
  // dropped, which is why "|||" gives nothing while "Empty||" keeps its described choice.
  const struct {
    const char* filter;
    const char* choices;
  } cases[] = {
      {"Text|*.txt|All|*.*", "Text=*.txt,;All=*.*,;"},
      {"Images|*.png;*.jpg;", "Images=*.png,*.jpg,;"},
      {"Text|*.txt|Dangling", "Text=*.txt,;Dangling=;"},  // odd count: last has no pattern
      {"Empty||", "Empty=;"},
      {"", ""},
      {"|||", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(FileFilter_Parse(c.filter)), c.choices) << c.filter;
}

TEST(FileFilter, WildcardsMatchWholeNames) {
  // The dot in "*.*" is literal, so "noext" fails, and "?" takes exactly one character, so "ac"
  // fails against "a?c".
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.txt", "a.txt", true},   {"*.txt", "a.txt.bak", false}, {"*.*", "noext", false},
      {"*", "", true},            {"a?c", "abc", true},          {"a?c", "ac", false},
      {"*a*b*", "xaybz", true},   {"*a*b", "xaybz", false},      {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileFilter_Matches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(FileFilter, DefaultExtensionIsTheFirstPatternsExtension) {
  EXPECT_EQ(FileFilter_DefaultExtension("Text|*.txt|All|*.*"), "txt");
  EXPECT_EQ(FileFilter_DefaultExtension("Saves|*.sav;*.bak"), "sav");
  // A wildcard is no usable extension, so "*.*" yields empty text, as do a filter without a bar
  // and one whose pattern is empty.
  EXPECT_EQ(FileFilter_DefaultExtension("All|*.*"), "");
  EXPECT_EQ(FileFilter_DefaultExtension("No bar *.txt"), "");
  EXPECT_EQ(FileFilter_DefaultExtension("Odd|"), "");
}

}  // namespace
