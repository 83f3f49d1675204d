// The player on the real game data, headless: rmGame entered as a lone host, one objPlayer on
// every spawn point, driven by key events (walk both ways, run, jump, a door) through the world's
// full steps; and the level check's player run on the built game data.
// qv-test-link-target: th_levelcheck_lib
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/logic/frame.h"
#include "game_sim.h"
#include "player_check.h"
#include "world/instance.h"
#include "world/io_input.h"

namespace {

// The runner the simulations share is ended once every test has run.
class SimulationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { th_sim::GameSim::Disconnect(); }
};
const ::testing::Environment* const kSimulation = ::testing::AddGlobalTestEnvironment(new SimulationEnvironment);

using namespace game;

std::vector<uint8_t> GameData() {
  std::ifstream in(QV_BINARY_DIR "/game/traitor-house.win", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host's network controller applies player 0's held keys at every begin step; a lone host
// without a controller instance gets the same from here, before each step.
void ApplyHeldKeys(CInstance* p) {
  const Slot keys = G(global::Keys);
  if (Truth(keys.At(0, KEY_W))) Call(p, p, fn::event_user, KEY_W);
  if (Truth(keys.At(0, KEY_A))) Call(p, p, fn::event_user, KEY_A);
  if (Truth(keys.At(0, KEY_D))) Call(p, p, fn::event_user, KEY_D);
  if (keys.At(0, KEY_A).Real() == 0 && keys.At(0, KEY_D).Real() == 0 && p->sprite_index == sprPlayerRunning)
    Set(p, var::sprite_index, sprPlayerIdle);
  I(p, inst::mPlayerRunning) = keys.At(0, KEY_SHIFT);
}

class PlayerInTheHouse : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<th_sim::GameSim>(GameData());
    ASSERT_TRUE(sim_->ok()) << sim_->log();
    p_ = sim_->EnterGameRoomAsHost();
    ASSERT_NE(p_, nullptr);
  }
  void TearDown() override { sim_.reset(); }

  // Steps while watching that the player stays in the house.
  void Run(int steps) {
    for (int n = 0; n < steps; ++n) {
      if (th_sim::InstancesOf(objNetworkController).empty()) ApplyHeldKeys(p_);
      sim_->Step();
      ASSERT_TRUE(p_->x >= 0 && p_->x < 2000 && p_->y >= 0 && p_->y < 4500) << "left the house at " << p_->x << ", " << p_->y;
    }
  }
  // Lets the player fall until it stands; false when it does not within 600 steps.
  bool Land() {
    for (int n = 0; n < 600; ++n) {
      const double y = p_->y;
      Run(1);
      if (I(p_, inst::mJumpSpeed).Real() == 0 && p_->y == y) return true;
    }
    return false;
  }
  void Press(int key) {
    IO_OnKeyDown(key, false);
    Run(1);
  }
  void Release(int key) {
    IO_OnKeyUp(key);
    Run(1);
  }
  void PlaceAt(double x, double y) {
    Set(p_, var::x, x);
    Set(p_, var::y, y);
    I(p_, inst::mJumpSpeed) = 0;
  }

  std::unique_ptr<th_sim::GameSim> sim_;
  CInstance* p_ = nullptr;
};

TEST_F(PlayerInTheHouse, FromEverySpawnPointThePlayerLandsWalksRunsAndJumps) {
  G(global::traitor) = 1;  // Shift runs only for the traitor
  const std::vector<CInstance*> spawns = th_sim::InstancesOf(objSpawn);
  ASSERT_EQ(spawns.size(), 8u);
  for (CInstance* spawn : spawns) {
    SCOPED_TRACE("spawn at " + std::to_string(spawn->x) + ", " + std::to_string(spawn->y));
    PlaceAt(spawn->x, spawn->y);
    ASSERT_TRUE(Land());
    const double x0 = p_->x;
    Press(68);  // D
    Run(20);
    Release(68);
    EXPECT_GT(p_->x, x0);
    ASSERT_TRUE(Land());
    const double x1 = p_->x;
    Press(65);  // A
    Run(20);
    Release(65);
    EXPECT_LT(p_->x, x1);
    ASSERT_TRUE(Land());
    // Running: 13 pixels a step.
    Press(16);
    const double x2 = p_->x;
    Press(65);
    Release(65);
    Release(16);
    EXPECT_EQ(x2 - p_->x, 13);  // held for one begin step
    ASSERT_TRUE(Land());
    // A jump rises and comes down on a floor.
    const double y0 = p_->y;
    Press(87);
    Release(87);
    Run(3);
    EXPECT_LT(p_->y, y0 - 30);
    ASSERT_TRUE(Land());
    EXPECT_EQ(Get(p_, var::sprite_index).Real(), sprPlayerIdle);
  }
}

TEST_F(PlayerInTheHouse, ADoorTakesThePlayerToItsPartner) {
  const std::vector<CInstance*> doors = th_sim::InstancesOf(objDoor);
  ASSERT_EQ(doors.size(), 15u);
  // The controller deals the partners; where it has not, door 1 leads to door 2.
  if (Call(p_, p_, fn::ds_list_size, I(doors[0], inst::Partner)).Real() <= 0) {
    const Value partners = Call(p_, p_, fn::ds_list_create);
    Call(p_, p_, fn::ds_list_add, partners, doors[1]->id);
    I(doors[0], inst::Partner) = partners;
  }
  PlaceAt(doors[0]->x, doors[0]->y);
  ASSERT_TRUE(Land());
  Press(32);
  Release(32);
  bool atPartner = false;
  for (CInstance* d : doors)
    if (d != doors[0] && p_->x == d->x) atPartner = true;
  EXPECT_TRUE(atPartner) << p_->x << ", " << p_->y;
  ASSERT_TRUE(Land());
}

TEST(PlayerLevelCheck, TheBuiltGameDataPlays) {
  std::vector<std::string> problems = th_levelcheck::CheckPlayer(GameData());
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_EQ(all, "");
}

}  // namespace
