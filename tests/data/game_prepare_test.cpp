// The preparation order after loading: the game's constants are defined, and a failing step
// stops the sequence with its message.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/constants.h"
#include "data/game_data.h"
#include "data/game_prepare.h"
#include "qvpack/model.h"

namespace {

// Loads a small game-data file with two constants and then runs the preparation sequence with stub
// steps. The stubs add their names to this shared list, which shows which steps ran and in what
// order. The first run has to stop at the failing objects step, and the second has to finish once
// that step is removed.
std::vector<std::string> g_ran;

TEST(PrepareGameResources, DefinesConstantsThenStopsAtTheFirstFailure) {
  qvpack::GameData g;
  g.options->constants = {{"qvtest_const_speed", "12"}, {"qvtest_const_name", "hello"}};
  std::vector<uint8_t> file = qvpack::Write(g);
  GameData_Release();
  ASSERT_TRUE(Code_Load(file.data(), static_cast<uint32_t>(file.size())));
  ASSERT_TRUE(LoadGameData_ProcessChunks(file.data(), static_cast<uint32_t>(file.size())));

  GameData_SetPrepareStep(PrepareStep::Scripts, [] { g_ran.push_back("scripts"); return true; });
  // Rooms come after objects, so a sequence that ignores this result would add "rooms" to the
  // list.
  GameData_SetPrepareStep(PrepareStep::Objects, [] { g_ran.push_back("objects"); return false; });
  GameData_SetPrepareStep(PrepareStep::Rooms, [] { g_ran.push_back("rooms"); return true; });
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrepareGameResources());
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_ran, (std::vector<std::string>{"scripts", "objects"}));
  EXPECT_NE(log.find("Failed to compile the actions in the objects."), std::string::npos) << log;
  EXPECT_EQ(log.find("Room_Prepare()"), std::string::npos);

  ScriptValue v{};
  ASSERT_TRUE(Code_Constant_ResolveName("qvtest_const_speed", &v));
  // The text "12" has become a number, and the constant is there although the run failed.
  EXPECT_EQ(v.real, 12.0);
  // A step set to null is skipped and does not count as a failure.
  GameData_SetPrepareStep(PrepareStep::Objects, nullptr);
  g_ran.clear();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(PrepareGameResources());
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Finished PrepareGame() \n"), std::string::npos);
  GameData_Release();
}

}  // namespace
