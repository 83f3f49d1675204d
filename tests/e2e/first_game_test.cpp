// The guide's first game (examples/first-game) packs with qvpack and runs in the runner, as the
// quick start tells a reader to do, so the guide cannot drift from what works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_program.h"
#include "support/text_files.h"

namespace {

using qvtest::RunProgram;
using qvtest::RunResult;

TEST(FirstGame, TheGuidesExamplePacksAndRuns) {
  const std::string example = QV_SOURCE_DIR "/examples/first-game";
  const RunResult pack = RunProgram({QV_BINARY_DIR "/tools/qvpack", example + "/game.json", "-o", "first-game.win"});
  ASSERT_EQ(pack.exitCode, 0) << pack.output;
  setenv("QV_STOP_AFTER_FRAMES", "30", 1);
  setenv("QV_STATE_DUMP", "first_game.json", 1);
  const RunResult run = RunProgram({QV_BINARY_DIR "/src/main/quorvex", "-game", "first-game.win"});
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_STATE_DUMP");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Game data loaded: First Game"), std::string::npos) << run.output;
  const std::string dump = qvtest::ReadTextFile("first_game.json");
  EXPECT_NE(dump.find("\"room_name\":\"room_first\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"object\":\"obj_ball\",\"x\":320,\"y\":240"), std::string::npos) << dump;
}

}  // namespace
