// qvpack MANIFEST.json -o OUT.win: builds a game-data file from a manifest and its images and
// sounds.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "qvpack/manifest.h"
#include "qvpack/model.h"

int main(int argc, char** argv) {
  std::string manifest, output;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      output = argv[++i];
    else
      manifest = argv[i];
  }
  if (manifest.empty() || output.empty()) {
    std::fprintf(stderr, "usage: qvpack MANIFEST.json -o OUT.win\n");
    return 2;
  }
  qvpack::GameData data;
  std::string error;
  if (!qvpack::LoadManifest(manifest, &data, &error)) {
    std::fprintf(stderr, "qvpack: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> file;
  try {
    file = qvpack::Write(data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvpack: %s\n", e.what());
    return 1;
  }
  std::ofstream out(output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    std::fprintf(stderr, "qvpack: cannot write %s\n", output.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", output.c_str(), file.size());
  return 0;
}
