// th_levelcheck LEVEL.json [GAME.win]: prints every reason the level is not playable and exits
// 1, or exits 0 when it is. The level must hold the game's 32 rooms. The game's player is run on
// the game data built from the level, or on GAME.win when it is given.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game_sim.h"
#include "level_check.h"
#include "player_check.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: th_levelcheck LEVEL.json [GAME.win]\n");
    return 2;
  }
  th_assets::Level level;
  std::string error;
  if (!th_assets::LoadLevel(argv[1], &level, &error)) {
    std::fprintf(stderr, "th_levelcheck: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> problems = th_levelcheck::CheckLevel(level);
  std::vector<std::string> player;
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) {
      std::fprintf(stderr, "th_levelcheck: cannot read %s\n", argv[2]);
      return 2;
    }
    player = th_levelcheck::CheckPlayer(std::move(data));
  } else {
    player = th_levelcheck::CheckPlayerOnLevel(level);
  }
  th_sim::GameSim::Disconnect();
  problems.insert(problems.end(), player.begin(), player.end());
  for (const std::string& p : problems) std::printf("%s: %s\n", argv[1], p.c_str());
  if (problems.empty()) std::printf("%s: playable\n", argv[1]);
  return problems.empty() ? 0 : 1;
}
