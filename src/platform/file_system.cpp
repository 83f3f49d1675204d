/*
 * Wraps the POSIX and stdio calls for paths, folders, logs, streams and console output, and
 * replaces whole files in one step. TempFile writes to a locked file beside its target and renames
 * it over the target, so a reader finds the old content or the new. The lock marks a living
 * writer: the sweeps for stale temporaries remove only files whose lock they can take. Faults can
 * be armed in test builds to make one chosen operation of such a write fail.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {

// `info` is reset first, so a failed call leaves the defaults. Without `followLinks` a symbolic
// link is described as itself and comes out as Other.
bool Path_Info(const char* path, bool followLinks, PathInfo* info) {
  *info = PathInfo{};
  struct stat st;
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return false;
  info->kind = S_ISREG(st.st_mode) ? PathKind::File : S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
  info->ownerWritable = (st.st_mode & S_IWUSR) != 0;
  info->size = static_cast<int64_t>(st.st_size);
  return true;
}

std::string Path_CurrentFolder() {
  char buf[PATH_MAX];
  // getcwd fails when the folder has been removed or its path does not fit; the result is then
  // empty.
  return getcwd(buf, sizeof buf) != nullptr ? buf : "";
}

bool Path_Real(const char* path, std::string* real) {
  char buf[PATH_MAX];
  if (path == nullptr || realpath(path, buf) == nullptr) return false;
  *real = buf;
  return true;
}

bool Path_CanExecute(const char* path) { return path != nullptr && access(path, X_OK) == 0; }
bool Path_CanWrite(const char* path) { return path != nullptr && access(path, W_OK) == 0; }

// The mode is cut down by the umask. The parent must exist, and a folder already there counts as
// failure.
bool Folder_Make(const char* path) { return path != nullptr && mkdir(path, 0777) == 0; }

bool Folder_List(const char* path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = path != nullptr ? opendir(path) : nullptr;
  if (dir == nullptr) return false;
  while (struct dirent* e = readdir(dir)) {
    // RemoveTree relies on this: following ".." would take it out of the tree.
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names->emplace_back(e->d_name);
  }
  closedir(dir);
  return true;
}

namespace {

// Works depth first, because rmdir takes only empty folders. The first failure ends it, and what
// was removed by then stays removed.
bool RemoveTree(const std::string& path) {
  std::vector<std::string> names;
  if (!Folder_List(path.c_str(), &names)) return false;
  for (const std::string& name : names) {
    std::string child = path + "/" + name;
    struct stat st;
    // lstat, so a link to a folder is unlinked as a link and the folder it leads to is left alone.
    if (lstat(child.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      // A folder without write permission cannot be emptied: make it writable first.
      if ((st.st_mode & S_IWUSR) == 0) chmod(child.c_str(), st.st_mode | S_IWUSR | S_IXUSR);
      if (!RemoveTree(child)) return false;
    } else if (unlink(child.c_str()) != 0) {
      return false;
    }
  }
  return rmdir(path.c_str()) == 0;
}

}  // namespace

bool Folder_RemoveTree(const char* path) {
  PathInfo info;
  // A link given as the root is refused too, because it is not followed. Path_Info also turns away
  // null before RemoveTree makes a string of it.
  if (!Path_Info(path, false, &info) || info.kind != PathKind::Folder) return false;
  return RemoveTree(path);
}

bool Folder_MakeUnique(const std::string& prefix, std::string* made) {
  // mkdtemp replaces the six X's in place, so `name` holds the final path afterwards.
  std::string name = prefix + "XXXXXX";
  if (mkdtemp(name.data()) == nullptr) return false;
  *made = name;
  return true;
}

bool File_Remove(const char* path) { return path != nullptr && unlink(path) == 0; }

// An existing `to` is replaced. The two paths must lie on the same file system.
bool File_Rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool File_RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // An existing `to` gives EEXIST and ends here; only a missing system call or an unsupported flag
  // goes on to the hard link.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is as exclusive.
  if (link(from, to) != 0) return false;
  // Until this line both names lead to the same file, so the content is never without a name.
  unlink(from);
  return true;
}

FileReader::~FileReader() {
  if (fd_ >= 0) close(fd_);
}

bool FileReader::Open(const char* path) {
  // An earlier file is let go before anything can fail, so a failed Open leaves the reader empty.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  if (path == nullptr || path[0] == '\0') return false;
  // Not blocking, so a FIFO or a device named where a file belongs is refused at once instead of
  // waiting for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  // Checked on the open descriptor rather than the path, so the file examined is the one that will
  // be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  // The flag was needed only for the open; reads then run in the ordinary blocking mode.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<int64_t>(st.st_size);
  return true;
}

// Goes on after short reads, so a count below `length` means the end of the file, an error or no
// open file; the count does not tell which.
size_t FileReader::Read(void* into, size_t length) {
  size_t got = 0;
  while (fd_ >= 0 && got < length) {
    ssize_t n = read(fd_, static_cast<char*>(into) + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

namespace {

// A FIFO, a device or a folder named as a log is not written to, and the open never waits.
int OpenForAppend(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  // With O_APPEND each write lands at the current end, even when another process has added to the
  // file in between.
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which could change errno itself.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

// Tests by really opening, so a missing file is created and stays behind empty.
bool File_OpenForAppend(const char* path) {
  int fd = OpenForAppend(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// One write may take only part of the text, so the loop sends the rest. After a failure the first
// part may already be in the file.
bool File_Append(const char* path, const char* text, size_t length) {
  int fd = OpenForAppend(path);
  if (fd < 0) return false;
  bool ok = true;
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

FILE* Stream_Open(const char* path, const char* mode) { return std::fopen(path, mode); }

// The result matters after writing: buffered data may reach the file only here, so a full disk can
// first show at this point.
bool Stream_Close(FILE* stream) { return stream != nullptr && std::fclose(stream) == 0; }
size_t Stream_Read(FILE* stream, void* into, size_t length) { return std::fread(into, 1, length, stream); }
size_t Stream_Write(FILE* stream, const void* from, size_t length) { return std::fwrite(from, 1, length, stream); }
bool Stream_Flush(FILE* stream) { return std::fflush(stream) == 0; }
bool Stream_Failed(FILE* stream) { return std::ferror(stream) != 0; }
bool Stream_Seek(FILE* stream, int64_t offset, int whence) { return fseeko(stream, static_cast<off_t>(offset), whence) == 0; }
int64_t Stream_Tell(FILE* stream) { return static_cast<int64_t>(ftello(stream)); }
int Stream_GetChar(FILE* stream) { return std::fgetc(stream); }
void Stream_UngetChar(FILE* stream, int c) { std::ungetc(c, stream); }
void Stream_PutChar(FILE* stream, int c) { std::fputc(c, stream); }

void Stream_Print(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
}

// Leading white space is skipped. Without a number `value` stays as it was.
bool Stream_ReadReal(FILE* stream, double* value) { return std::fscanf(stream, "%lf", value) == 1; }

// Has to come before any other operation on the stream, as setvbuf demands.
void Stream_SetUnbuffered(FILE* stream) { std::setvbuf(stream, nullptr, _IONBF, 0); }

void Console_Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

// Uses up `args`; the caller still has to call va_end.
void Console_OutputV(const char* format, va_list args) { std::vfprintf(stdout, format, args); }

void Console_FlushOutput() { std::fflush(stdout); }

void Console_Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

// ---- whole-file writes ------------------------------------------------------------------

namespace {

// `counted` is the number of steps since the last File_InjectFault, and `failAt` is the step to
// fail, counted from 1.
struct FileFaultState {
  int failAt = 0;   // 0: no fault armed
  int errnoValue = 0;
  int counted = 0;
};

#ifdef QV_TEST_SEAMS
FileFaultState& Faults() {
  static FileFaultState s;
  return s;
}
#endif

// One file operation: false (with errno set) when the armed fault falls on it.
bool Step() {
#ifdef QV_TEST_SEAMS
  FileFaultState& f = Faults();
  ++f.counted;
  // A fault strikes once: with `failAt` 3 two steps pass, the third fails, and later ones pass
  // again.
  if (f.failAt > 0 && f.counted == f.failAt) {
    f.failAt = 0;
    errno = f.errnoValue;
    return false;
  }
#endif
  return true;
}

bool WriteAll(int fd, const char* p, size_t left) {
  while (left > 0) {
    // Each attempt is a step of its own, also one repeated after EINTR.
    if (!Step()) return false;
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so the caller is given one.
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---- temporaries ----

namespace {

constexpr char kTempInfix[] = ".qvtmp.";
// Less the closing NUL: 7 characters.
constexpr size_t kTempInfixLength = sizeof kTempInfix - 1;
constexpr size_t kTempSuffixLength = 6;  // mkstemp's XXXXXX

// For the target "save.ini" the name "save.ini.qvtmp.Ab12Cd" fits: 8 + 7 + 6 = 21 characters. The
// length is compared first, so both later positions lie inside the name.
bool IsTemporaryName(const std::string& name, const std::string& target) {
  return name.size() == target.size() + kTempInfixLength + kTempSuffixLength &&
         name.compare(0, target.size(), target) == 0 &&
         name.compare(target.size(), kTempInfixLength, kTempInfix) == 0;
}

// Whether `path` still names the file open as fd.
bool Names(int fd, const std::string& path) {
  // Device and inode together identify a file. lstat makes a link put in its place count as
  // another file.
  struct stat open {}, named {};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// A temporary whose writer is gone: nobody holds its lock (a writer's lock ends with its
// process, however it ended). Removed while the sweep holds the lock itself.
bool RemoveIfStale(const std::string& path) {
  // O_NONBLOCK keeps a FIFO of that name from holding up the sweep.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st {};
  // The name is checked after the lock is taken: between open and lock the writer may have renamed
  // its file to the target, and the path may by now belong to a newer file.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && Names(fd, path))
    removed = unlink(path.c_str()) == 0;
  close(fd);
  return removed;
}

// "a/b" gives "a" and "b", "b" gives "." and "b", and "/b" keeps the slash as its folder.
void SplitFolder(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.find_last_of('/');
  *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int File_RemoveStaleTemporaries(const char* target) {
  if (target == nullptr || target[0] == '\0') return 0;
  std::string folder, name;
  SplitFolder(target, &folder, &name);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  // Names are gathered first and removed after the listing is closed, so the folder does not
  // change while it is read.
  std::vector<std::string> stale;
  while (const dirent* e = readdir(dir))
    if (IsTemporaryName(e->d_name, name)) stale.push_back(folder + "/" + e->d_name);
  closedir(dir);
  int removed = 0;
  for (const std::string& path : stale) removed += RemoveIfStale(path) ? 1 : 0;
  return removed;
}

int File_RemoveStaleTemporariesUnder(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return 0;
  int removed = 0;
  std::vector<std::string> pending{folder};
  // Folders are walked without following links: the sweep stays inside `folder`.
  while (!pending.empty()) {
    const std::string at = pending.back();
    pending.pop_back();
    const int fd = open(at.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // On success `dir` owns the descriptor and closedir closes it; only after a failure is it
    // closed separately.
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
      if (fd >= 0) close(fd);
      continue;
    }
    std::vector<std::string> stale;
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = at + "/" + name;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(path);
        continue;
      }
      // The target is unknown here, so the infix is sought at its fixed distance from the end,
      // with at least one character before it: "a.qvtmp.Ab12Cd" has 14 characters and its infix at
      // 1.
      const size_t infix = name.size() >= kTempInfixLength + kTempSuffixLength + 1
                               ? name.size() - kTempInfixLength - kTempSuffixLength
                               : std::string::npos;
      if (infix != std::string::npos && name.compare(infix, kTempInfixLength, kTempInfix) == 0) stale.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : stale) removed += RemoveIfStale(path) ? 1 : 0;
  }
  return removed;
}

bool TempFile::Open(const char* target) {
  // A file still open from an earlier use is dropped, so the object holds one temporary at most.
  Discard();
  if (target == nullptr || target[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  target_ = target;
  // What earlier writers of this target left when they were killed goes first.
  File_RemoveStaleTemporaries(target);
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Built anew each time, because mkostemp writes over the X's. Lying beside the target, the
    // file can be renamed without leaving the file system.
    path_ = target_ + kTempInfix + "XXXXXX";
    if (!Step()) return false;
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    // Held until the rename: a sweep of another process takes only unlocked temporaries. One
    // that took this file before the lock was set removed its name; then another is made.
    if (flock(fd_, LOCK_EX) == 0 && Names(fd_, path_)) {
      // The new file takes the permissions an ordinary create would give it.
      mode_t mask = umask(0);
      // The umask can be read only by setting it, so it is put back at once.
      umask(mask);
      // mkostemp creates the file for its owner alone; with a umask of 022 this makes it 0644.
      fchmod(fd_, 0666 & ~mask);
      return true;
    }
    close(fd_);
    fd_ = -1;
  }
  errno = EEXIST;
  return false;
}

// Can be called repeatedly; each piece follows the last. After a failure the temporary stays open
// until Discard or Commit.
bool TempFile::Write(const void* data, size_t length) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return WriteAll(fd_, static_cast<const char*>(data), length);
}

// fsync comes before the rename, or a crash could leave the target's name on content that never
// reached the disk. Either way the object is closed afterwards, and a later Discard does nothing.
bool TempFile::Commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  // Renamed before it is closed: the lock must hold until the name is the target's.
  bool ok = Step() && fsync(fd_) == 0 && Step() && rename(path_.c_str(), target_.c_str()) == 0;
  // Kept because unlink and close may overwrite the errno of the step that failed.
  int saved = errno;
  if (!ok) unlink(path_.c_str());
  if (close(fd_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  fd_ = -1;
  errno = saved;
  return ok;
}

void TempFile::Discard() {
  if (fd_ < 0) return;
  // Cleaning up must not hide the error that led to it, which the caller reads afterwards.
  const int saved = errno;
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
  errno = saved;
}

bool File_WriteWhole(const char* path, const void* data, size_t length) {
  TempFile temp;
  // The first failure skips the rest. If Open or Write fails, the target has not been touched.
  if (!temp.Open(path) || !temp.Write(data, length) || !temp.Commit()) {
    temp.Discard();
    return false;
  }
  return true;
}

#ifdef QV_TEST_SEAMS
// Returns the steps counted since the last call and starts again at 0. A run with `failAt` 0 thus
// tells how many steps there are to fail: a short File_WriteWhole takes four when its first
// temporary holds and one write suffices.
int File_InjectFault(int failAt, int errnoValue) {
  FileFaultState& f = Faults();
  int counted = f.counted;
  f.failAt = failAt;
  f.errnoValue = errnoValue;
  f.counted = 0;
  return counted;
}
#endif

}  // namespace platform
