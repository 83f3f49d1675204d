/*
 * Lists one folder, keeps the names that match a wildcard pattern and pass an attribute filter,
 * and appends them sorted to the caller's list. The filter takes its bits from File_Attributes,
 * which asks the platform layer about each path.
 */
#include "data/file_find.h"

#include <algorithm>
#include <fnmatch.h>
#include <strings.h>

#include "platform/file_system.h"

int32_t File_Attributes(const char* path) {
  platform::PathInfo info;
  if (path == nullptr || path[0] == '\0' || !platform::Path_Info(path, true, &info)) return -1;
  int32_t bits = info.kind == platform::PathKind::Folder ? FA_DIRECTORY : FA_ARCHIVE;
  if (!info.ownerWritable) bits |= FA_READONLY;
  std::string p = path;
  size_t cut = p.find_last_of('/');
  // Looks at the first character after the last '/'; a path ending in '/' has none and is not
  // hidden.
  if (p.compare(cut == std::string::npos ? 0 : cut + 1, 1, ".") == 0) bits |= FA_HIDDEN;
  return bits;
}

void File_FindCollect(const std::string& maskPath, int32_t attributes, std::vector<std::string>* names) {
  size_t cut = maskPath.find_last_of('/');
  std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : maskPath.substr(0, cut);
  std::string pattern = cut == std::string::npos ? maskPath : maskPath.substr(cut + 1);
  if (pattern == "*.*") pattern = "*";
  if (pattern.empty()) return;
  std::vector<std::string> entries;
  if (!platform::Folder_List(folder.c_str(), &entries)) return;
  std::vector<std::string> found;
  for (const std::string& name : entries) {
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) != 0) continue;
    int32_t bits = File_Attributes((folder + "/" + name).c_str());
    // A dangling link, or an entry gone since the listing.
    if (bits < 0) continue;
    // With attributes 2, ".a" (bits 34) is taken and "a" (bits 32) is not; with 0 or 16 both are.
    bool take = (bits & FA_DIRECTORY) != 0
                    ? (attributes & FA_DIRECTORY) != 0
                    : (attributes & ~FA_DIRECTORY) == 0 || (bits & 0x37 & attributes) != 0;
    if (take) found.push_back(name);
  }
  // Listed in name order, as the folders of the system the games come from list them.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    // Names that differ only in case fall back to byte order, which keeps the result repeatable.
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  names->insert(names->end(), found.begin(), found.end());
}
