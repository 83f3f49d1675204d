// Wildcard searches of a folder and the attribute bits of files, in the numbering scripts use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum FileAttribute : int32_t {
  FA_READONLY = 1,
  FA_HIDDEN = 2,
  FA_SYSFILE = 4,
  FA_VOLUMEID = 8,
  FA_DIRECTORY = 16,
  FA_ARCHIVE = 32,
};

// The attribute bits of an existing entry (links followed), -1 when there is none. Folders carry
// FA_DIRECTORY, other entries FA_ARCHIVE; an entry its owner may not write is read-only and one
// whose name starts with '.' hidden.
int32_t File_Attributes(const char* path);

// Appends to `names` the entries of the folder part of `maskPath` whose names match its last
// component (wildcards * and ?, case ignored; "*.*" matches every name), "." and ".." never.
// Each folder lists in name order. Folders are taken when `attributes` has FA_DIRECTORY; other entries when `attributes` has no
// bit besides FA_DIRECTORY, or shares a bit with their own.
void File_FindCollect(const std::string& maskPath, int32_t attributes, std::vector<std::string>* names);
