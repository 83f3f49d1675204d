// The filter text of the file dialogs: "description|pattern|description|pattern...", a pattern
// list separated by ';' with '*' and '?' wildcards.
#pragma once

#include <string>
#include <vector>

struct FileFilterChoice {
  std::string description;
  std::vector<std::string> patterns;  // empty: every file
};

// A trailing description without a pattern still makes a choice; empty pairs are dropped.
std::vector<FileFilterChoice> FileFilter_Parse(const std::string& filter);
bool FileFilter_Matches(const char* pattern, const char* name);
// The save dialog's default extension: the text after the first '.' that follows the first '|',
// up to the next ';' or '|' ("" when there is none; a '*' there means none).
std::string FileFilter_DefaultExtension(const std::string& filter);
