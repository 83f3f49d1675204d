// qvpack MANIFEST.json -o OUT.win: builds a game-data file from a manifest and its images and
// sounds, with its code text compiled by the runner's own compiler, and beside it the debug file
// OUT.zqdebug of that code (its source texts and line tables).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "data/game_data.h"
#include "qvpack/code_compile.h"
#include "qvpack/manifest.h"
#include "qvpack/model.h"

namespace {

// Written beside the path under another name, then renamed over it: a failed write leaves no
// half file, and a path that is a link is replaced, not followed.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "qvpack: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  fchmod(fd, 0644);
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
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
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "qvpack: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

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
  // The debug file goes beside game data with code, under the name the runner looks for.
  const std::string debugPath = GameData_DebugFilePath(output);
  const bool withDebug = data.writeCode && !debugPath.empty() && debugPath != output;
  std::vector<uint8_t> file, debug;
  try {
    file = qvpack::Write(data);
    if (withDebug) {
      const std::optional<qvpack::ChunkSpan> code = qvpack::FindChunk(file, "CODE");
      debug = qvpack::WriteDebugFile(data.code, code ? DebugFile_CodeStamp(file.data() + code->offset, code->length) : 0);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvpack: %s\n", e.what());
    return 2;
  }
  if (!WriteWhole(output, file)) return 1;
  std::printf("%s: %zu bytes\n", output.c_str(), file.size());
  if (withDebug) {
    if (!WriteWhole(debugPath, debug)) return 1;
    std::printf("%s: %zu bytes\n", debugPath.c_str(), debug.size());
  }
  return 0;
}
