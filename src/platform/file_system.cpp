#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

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

bool Folder_Make(const char* path) { return path != nullptr && mkdir(path, 0777) == 0; }

bool Folder_List(const char* path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = path != nullptr ? opendir(path) : nullptr;
  if (dir == nullptr) return false;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names->emplace_back(e->d_name);
  }
  closedir(dir);
  return true;
}

namespace {

bool RemoveTree(const std::string& path) {
  std::vector<std::string> names;
  if (!Folder_List(path.c_str(), &names)) return false;
  for (const std::string& name : names) {
    std::string child = path + "/" + name;
    struct stat st;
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
  if (!Path_Info(path, false, &info) || info.kind != PathKind::Folder) return false;
  return RemoveTree(path);
}

bool Folder_MakeUnique(const std::string& prefix, std::string* made) {
  std::string name = prefix + "XXXXXX";
  if (mkdtemp(name.data()) == nullptr) return false;
  *made = name;
  return true;
}

bool File_Remove(const char* path) { return path != nullptr && unlink(path) == 0; }

bool File_Rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool File_RenameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link is as exclusive.
  if (link(from, to) != 0) return false;
  unlink(from);
  return true;
}

FileReader::~FileReader() {
  if (fd_ >= 0) close(fd_);
}

bool FileReader::Open(const char* path) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  if (path == nullptr || path[0] == '\0') return false;
  // Not blocking, so a FIFO or a device named where a file belongs is refused at once instead of
  // waiting for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  size_ = static_cast<int64_t>(st.st_size);
  return true;
}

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
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

bool File_OpenForAppend(const char* path) {
  int fd = OpenForAppend(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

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

FILE* Stream_OpenUnique(std::string* pathTemplate) {
  int fd = mkostemp(pathTemplate->data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (f == nullptr) {
    close(fd);
    unlink(pathTemplate->c_str());
  }
  return f;
}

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

bool Stream_ReadReal(FILE* stream, double* value) { return std::fscanf(stream, "%lf", value) == 1; }

void Stream_SetUnbuffered(FILE* stream) { std::setvbuf(stream, nullptr, _IONBF, 0); }

void Console_Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
}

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
    if (!Step()) return false;
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool File_WriteWhole(const char* path, const void* data, size_t length) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  std::string temp = std::string(path) + ".qvtmp.XXXXXX";
  if (!Step()) return false;
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // The new file takes the permissions an ordinary create would give it.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  bool ok = WriteAll(fd, static_cast<const char*>(data), length) && Step() && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && !(Step() && rename(temp.c_str(), path) == 0)) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved;
  }
  return ok;
}

#ifdef QV_TEST_SEAMS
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
