/*
 * Replaces a file by way of a sibling temporary: create, write, fsync, close, rename. A failure
 * after the creation unlinks the temporary. With QV_TEST_SEAMS, Step counts operations and can
 * fail a chosen one, through state shared with File_InjectFault.
 */
#include "platform/platform_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct FileFaultState {
  int failAt = 0;   // 0: no fault armed
  int errnoValue = 0;
  int counted = 0;
};

FileFaultState& Faults() {
  static FileFaultState s;
  return s;
}

// One file operation: false (with errno set) when the armed fault falls on it.
bool Step() {
#ifdef QV_TEST_SEAMS
  FileFaultState& f = Faults();
  ++f.counted;
  if (f.failAt > 0 && f.counted == f.failAt) {
    // Disarmed as it fires, so one injection fails one operation.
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
      // A write of zero bytes sets no errno, so one is supplied.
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
  // Beside the target, because rename cannot cross file systems.
  std::string temp = std::string(path) + ".qvtmp.XXXXXX";
  if (!Step()) return false;
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // The new file takes the permissions an ordinary create would give it.
  mode_t mask = umask(0);
  umask(mask);
  // mkstemp creates the file as 0600; a mask of 022 makes it 0644 here.
  fchmod(fd, 0666 & ~mask);
  bool ok = WriteAll(fd, static_cast<const char*>(data), length) && Step() && fsync(fd) == 0;
  // Kept now, since close and unlink may overwrite errno.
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
