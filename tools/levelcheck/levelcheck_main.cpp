// th_levelcheck LEVEL.json: prints every reason the level is not playable and exits 1, or exits
// 0 when it is. The level must hold the game's 32 rooms.
#include <cstdio>
#include <string>

#include "level_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: th_levelcheck LEVEL.json\n");
    return 2;
  }
  th_assets::Level level;
  std::string error;
  if (!th_assets::LoadLevel(argv[1], &level, &error)) {
    std::fprintf(stderr, "th_levelcheck: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> problems = th_levelcheck::CheckLevel(level);
  for (const std::string& p : problems) std::printf("%s: %s\n", argv[1], p.c_str());
  if (problems.empty()) std::printf("%s: playable\n", argv[1]);
  return problems.empty() ? 0 : 1;
}
