#include "platform/platform_command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::vector<std::string> Platform_CommandLine() {
  // The kernel keeps the arguments as NUL-terminated strings, one after another. Read with plain
  // descriptors: file streams would link in the C++ locale machinery, whose tables the loader has
  // to relocate and re-protect at every start.
  std::string all;
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) != 0;) {
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      all.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
  }
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool Platform_GetEnvironment(const char* name, std::string* value) {
  const char* v = name != nullptr ? std::getenv(name) : nullptr;
  if (v == nullptr) return false;
  *value = v;
  return true;
}
