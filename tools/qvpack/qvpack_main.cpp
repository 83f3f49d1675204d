// qvpack MANIFEST.json -o OUT.win: builds a game-data file from a manifest and its images and
// sounds, with its code text compiled by the runner's own compiler.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qvpack/code_compile.h"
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
    return 2;
  }
  qvpack::StartCompiler();
  if (!qvpack::CompileCode(&data, &error)) {
    std::fprintf(stderr, "qvpack: %s: %s\n", manifest.c_str(), error.c_str());
    return 2;
  }
  std::vector<uint8_t> file;
  try {
    file = qvpack::Write(data);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvpack: %s\n", e.what());
    return 2;
  }
  // Written beside the output under another name, then renamed over it: a failed write leaves no
  // half file, and an output that is a link is replaced, not followed.
  std::string temp = output + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "qvpack: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  fchmod(fd, 0644);
  const uint8_t* p = file.data();
  size_t left = file.size();
  bool ok = true;
  while (left > 0 && ok) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "qvpack: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
    unlink(temp.c_str());
    return 1;
  }
  std::printf("%s: %zu bytes\n", output.c_str(), file.size());
  return 0;
}
