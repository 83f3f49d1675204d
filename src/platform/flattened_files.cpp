#include "platform/flattened_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

bool Flattened_Split(const std::string& name, std::vector<std::string>* parts) {
  parts->clear();
  if (name.find('@') == std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t at = name.find('@', start);
    std::string part = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of("/\\") != std::string::npos) {
      parts->clear();
      return false;
    }
    parts->push_back(std::move(part));
    if (at == std::string::npos) return true;
    start = at + 1;
  }
}

namespace {

// Opens (creating when absent) the folder `name` inside the open folder `dirFd`, never through a
// link. -1 when it exists as something else or cannot be made.
int OpenOrMakeFolder(int dirFd, const std::string& name) {
  if (mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Moves one flattened file; returns an empty text on success, else why it stayed.
std::string MoveOne(int rootFd, const std::string& name, const std::vector<std::string>& parts) {
  int dirFd = dup(rootFd);
  if (dirFd < 0) return strerror(errno);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    int next = OpenOrMakeFolder(dirFd, parts[i]);
    close(dirFd);
    if (next < 0) return "\"" + parts[i] + "\" is not a folder of the game";
    dirFd = next;
  }
  // renameat2 without replacing: an existing file of that name keeps its bytes.
  int rc = renameat2(rootFd, name.c_str(), dirFd, parts.back().c_str(), RENAME_NOREPLACE);
  int err = errno;
  close(dirFd);
  if (rc == 0) return std::string();
  return err == EEXIST ? "the target already exists" : strerror(err);
}

}  // namespace

UnpackResult Flattened_Unpack(const std::string& folder) {
  UnpackResult result;
  int rootFd = open(folder.empty() ? "." : folder.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return result;
  // Gather the names first: moving while reading the folder could show an entry twice.
  std::vector<std::string> names;
  if (DIR* dir = fdopendir(dup(rootFd))) {
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n.empty() || n[0] == '.' || n.find('@') == std::string::npos) continue;
      names.push_back(std::move(n));
    }
    closedir(dir);
  }
  std::vector<std::string> parts;
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) continue;
    if (!Flattened_Split(name, &parts)) {
      result.refused.push_back(name + ": not a name inside the game folder");
      continue;
    }
    std::string why = MoveOne(rootFd, name, parts);
    if (why.empty()) ++result.moved;
    else result.refused.push_back(name + ": " + why);
  }
  close(rootFd);
  return result;
}

}  // namespace platform
