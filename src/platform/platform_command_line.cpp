#include "platform/platform_command_line.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

std::vector<std::string> Platform_CommandLine() {
  // The kernel keeps the arguments as NUL-terminated strings, one after another.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
