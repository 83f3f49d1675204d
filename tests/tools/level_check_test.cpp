// The level validator: the shipped house is playable, and each kind of unplayable house is
// refused with a message naming the place.
// qv-test-link-target: th_levelcheck_lib
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_sim.h"
#include "level_check.h"
#include "player_check.h"

namespace {

// The runner the simulations share is ended once every test has run.
class SimulationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { th_sim::GameSim::Disconnect(); }
};
// The initialiser runs during static initialisation, before the main in support_main.cpp, because
// registering is a side effect of building this constant. GoogleTest owns the environment from
// then on, so it must not be deleted here. Environments are torn down in reverse order of
// registration, so Disconnect runs after IsolatedEnvironment has removed the working folder.
const ::testing::Environment* const kSimulation = ::testing::AddGlobalTestEnvironment(new SimulationEnvironment);

// A failed load is recorded without stopping, so the check still runs on whatever the level holds
// by then. With wantRooms at 0 the number of rooms is left open: level_ok.json loads that way with
// its 3 rooms.
std::vector<std::string> Check(const std::string& path, int wantRooms = 0) {
  th_assets::Level level;
  std::string error;
  EXPECT_TRUE(th_assets::LoadLevel(path, &level, &error, wantRooms)) << error;
  return th_levelcheck::CheckLevel(level);
}

// An empty list gives "", so comparing with "" both asserts that nothing was reported and prints
// each message when something was.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

const std::string kFixtures = std::string(QV_SOURCE_DIR) + "/tests/tools/fixtures/";

TEST(LevelCheck, TheShippedHouseAndTheSmallFixtureArePlayable) {
  EXPECT_EQ(Joined(Check(std::string(QV_SOURCE_DIR) + "/game/assets/level.json", 32)), "");
  EXPECT_EQ(Joined(Check(kFixtures + "level_ok.json")), "");
}

TEST(LevelCheck, RefusesUnplayableHousesNamingThePlace) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"level_thin_floor.json", "thin floor at (50, 330): 30 pixels thick, a falling player needs 48"},
      {"level_sealed_room.json", "room piece sprRm2 \"Upper East\" (400, 100)-(750, 330) is not reachable on foot from spawn point 1 at (100, 266)"},
      {"level_spawn_in_wall.json", "spawn point 3 at (30, 200) is inside a wall or floor"},
      {"level_step_too_high.json", "step too high at (400, 330): it rises 79 pixels, a walking player climbs at most 63"},
  };
  // The search is for a part of the report, so further messages about the same house do not fail a
  // case.
  for (const Case& c : cases) {
    std::string all = Joined(Check(kFixtures + c.file));
    EXPECT_NE(all.find(c.message), std::string::npos) << c.file << " reported:\n" << all;
  }
}

TEST(LevelCheck, SpawnPointsMustStandOnAFloorWithHeadRoom) {
  th_assets::Level level;
  std::string error;
  ASSERT_TRUE(th_assets::LoadLevel(kFixtures + "level_ok.json", &level, &error, 0)) << error;
  // The spawn list is replaced in memory after loading, so the rest of the house stays the
  // playable fixture. Heights grow downwards: feet at 200 and a floor at 266 give the 66 in the
  // message, which numbers spawn points from 1.
  level.spawns = {{100, 200}};  // feet 66 pixels above the floor
  EXPECT_NE(Joined(th_levelcheck::CheckLevel(level)).find("spawn point 1 at (100, 200) does not stand on a floor: the floor is 66 pixels below its feet"),
            std::string::npos);
}

// The game's own player, run headless on the house built from each description.
std::vector<std::string> PlayerOn(const std::string& path, int wantRooms = 0) {
  th_assets::Level level;
  std::string error;
  EXPECT_TRUE(th_assets::LoadLevel(path, &level, &error, wantRooms)) << error;
  return th_levelcheck::CheckPlayerOnLevel(level);
}

TEST(LevelCheck, ThePlayerPlaysTheShippedHouseAndTheSmallFixture) {
  EXPECT_EQ(Joined(PlayerOn(std::string(QV_SOURCE_DIR) + "/game/assets/level.json", 32)), "");
  EXPECT_EQ(Joined(PlayerOn(kFixtures + "level_ok.json")), "");
}

TEST(LevelCheck, ThePlayerFindsWhereAHouseCannotBePlayed) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"level_fall_through.json", "the player falls through the floor at"},
      {"level_spawn_over_gap.json", "spawn point 1 at (320, 266): the player leaves the room at"},
  };
  // The expected texts stop at "at", which leaves the exact position the simulated player reaches
  // out of the comparison.
  for (const Case& c : cases) {
    std::string all = Joined(PlayerOn(kFixtures + c.file));
    EXPECT_NE(all.find(c.message), std::string::npos) << c.file << " reported:\n" << all;
  }
  // A rise of 70 before the only door: walking cannot climb it (a jump can).
  std::string all = Joined(Check(kFixtures + "level_rise_before_door.json"));
  EXPECT_NE(all.find("step too high at (400, 330): it rises 70 pixels"), std::string::npos) << all;
  EXPECT_NE(all.find("door 1 at (600, 185) is not reachable on foot"), std::string::npos) << all;
}

TEST(LevelCheck, ReadingRefusesMalformedDescriptions) {
  th_assets::Level level;
  std::string error;
  // The same file loads with wantRooms 0 in the tests above, so the demand for 32 rooms is the one
  // reason for this refusal.
  EXPECT_FALSE(th_assets::LoadLevel(kFixtures + "level_ok.json", &level, &error, 32));
  EXPECT_NE(error.find("the level needs 32 rooms, it has 3"), std::string::npos) << error;
  // The error string still holds the message of the call before; looking for a different text
  // shows that this call reported its own.
  EXPECT_FALSE(th_assets::LoadLevel(kFixtures + "missing.json", &level, &error, 0));
  EXPECT_NE(error.find("not readable JSON"), std::string::npos) << error;
}

}  // namespace
