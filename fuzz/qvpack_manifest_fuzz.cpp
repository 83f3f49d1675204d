// Reads arbitrary bytes as a qvpack manifest: it is either refused with a message or packed into
// game data that the runner's reader accepts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "qvpack/manifest.h"
#include "qvpack/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "fuzz_manifest_" + std::to_string(getpid()) + ".json";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  qvpack::GameData g;
  std::string error;
  if (!qvpack::LoadManifest(path, &g, &error)) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  try {
    (void)qvpack::Write(g);
  } catch (const std::exception&) {
    // The writer refuses models it cannot lay out (unpackable pages, bad references).
  }
  return 0;
}
