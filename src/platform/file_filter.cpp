/*
 * Turns the filter text into choices and tests file names against their patterns. FileFilter_Parse
 * splits at '|' and then at ';', while FileFilter_DefaultExtension searches the raw text.
 */
#include "platform/file_filter.h"

namespace {

// Keeps empty parts, since the caller pairs them by position: "a||b" gives "a", "" and "b". Even
// an empty text gives one part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::vector<FileFilterChoice> FileFilter_Parse(const std::string& filter) {
  const std::vector<std::string> parts = Split(filter, '|');
  std::vector<FileFilterChoice> out;
  // "Text|*.txt;*.md|All" gives two choices: "Text" with two patterns, then "All" with none.
  for (size_t i = 0; i < parts.size(); i += 2) {
    FileFilterChoice c;
    c.description = parts[i];
    if (i + 1 < parts.size()) {
      for (std::string& p : Split(parts[i + 1], ';'))
        if (!p.empty()) c.patterns.push_back(std::move(p));
    }
    if (!c.description.empty() || !c.patterns.empty()) out.push_back(std::move(c));
  }
  return out;
}

bool FileFilter_Matches(const char* pattern, const char* name) {
  // Iterative wildcard match: remembers the last '*' to backtrack to.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      // The last '*' takes in one more character and the rest is tried again: for "*.txt" and
      // "a.b.txt" the first '.' fits, 'b' does not, and the search goes on to the second '.'.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string FileFilter_DefaultExtension(const std::string& filter) {
  const size_t bar = filter.find('|');
  if (bar == std::string::npos) return "";
  const size_t dot = filter.find('.', bar + 1);
  if (dot == std::string::npos) return "";
  const size_t end = filter.find_first_of(";|", dot + 1);
  std::string ext = filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
  // "All|*.*" yields "*" here, which is no usable extension.
  return ext.find_first_of("*?") == std::string::npos ? ext : "";
}
