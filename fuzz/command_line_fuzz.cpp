// Reads bytes as a command line (arguments split at NUL bytes) and as a flattened file name:
// options never read past the arguments, and a name that unpacks never spells a way out of
// the folder or an empty step.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/flattened_files.h"
#include "world/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  CommandLine c = CommandLine_Parse(args);
  (void)c;

  std::vector<std::string> parts;
  if (platform::Flattened_Split(text, &parts)) {
    if (parts.size() < 2) __builtin_trap();
    for (const std::string& p : parts)
      if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos ||
          p.find('\\') != std::string::npos || p.find('@') != std::string::npos)
        __builtin_trap();
  }
  return 0;
}
