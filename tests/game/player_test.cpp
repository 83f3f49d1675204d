// The player on a small house with a drawn mask, run headless through the runner's world: the
// step's floor, ceiling and death rules, walking, blocking, attacks, interaction and input.
// qv-test-link-target: th_levelcheck_lib
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/logic/frame.h"
#include "game/logic/round_teardown.h"
#include "game/player_fixture.h"
#include "game_sim.h"
#include "gfx/surfaces.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

using qvtest::kGround;
using qvtest::kW;

// The runner the simulations share is ended once every test has run.
class SimulationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { th_sim::GameSim::Disconnect(); }
};
const ::testing::Environment* const kSimulation = ::testing::AddGlobalTestEnvironment(new SimulationEnvironment);

using namespace game;

class PlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const th_assets::LevelMask mask = qvtest::FixtureMask();
    sim_ = new th_sim::GameSim(th_sim::SimulationData(qvtest::FixtureLevel(), &mask), th_sim::Drawing::Recorded);
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(sim_->ok()) << sim_->log();
    if (!entered_) {
      own_ = sim_->EnterGameRoomAsHost();
      entered_ = true;
    }
    ASSERT_NE(own_, nullptr);
    // Every test starts with the own player alone, standing alive at the spawn point.
    for (CInstance* p : th_sim::InstancesOf(objPlayer))
      if (p != own_) InstanceDestroy(p);
    Room_Current()->PurgeDestroyed();
    G(global::haveServer) = 1;
    G(global::playerTotal) = 1;
    G(global::traitor) = 0;
    Reset(own_, 100, kGround);
  }

  // A player standing with its feet at `feet`, facing right, knife in hand, fully alive.
  static void Reset(CInstance* p, double x, double feet) {
    Set(p, var::sprite_index, sprPlayerIdle);
    Set(p, var::image_index, 0);
    Set(p, var::image_speed, 0.5);
    Set(p, var::image_xscale, 0.25);
    Set(p, var::image_yscale, 0.25);
    Set(p, var::x, x);
    Set(p, var::y, feet - 64);
    I(p, inst::mJumpSpeed) = 0;
    I(p, inst::mFacingRight) = 1;
    I(p, inst::mHealth) = 4;
    I(p, inst::mCanAttack) = 1;
    I(p, inst::mCurrentWeapon) = KNIFE;
    I(p, inst::mWeaponSprite) = sprPlayerKnifeAttack;
    I(p, inst::mListPointer) = 0;
    I(p, inst::mPlayerRunning) = 0;
    I(p, inst::mAmITheTraitor) = 0;
    Set(p, var::alarm, 0, -1);
  }
  // Another player (the room's creation code scales it); playerTotal counts it.
  static CInstance* AddPlayer(double x, double feet) {
    const double id = InstanceCreate(x, feet - 64, objPlayer);
    CInstance* p = nullptr;
    for (CInstance* q : th_sim::InstancesOf(objPlayer))
      if (q->id == id) p = q;
    Reset(p, x, feet);
    G(global::playerTotal) = double(th_sim::InstancesOf(objPlayer).size());
    return p;
  }
  static void Step(CInstance* p) { Instance_PerformEvent(p, p, 3, 0); }
  static void User(CInstance* p, int n) { Call(p, p, fn::event_user, n); }
  static double Feet(CInstance* p) { return p->y + Get(p, var::sprite_height).Real() * 0.5; }

  static th_sim::GameSim* sim_;
  static CInstance* own_;
  static bool entered_;
};

th_sim::GameSim* PlayerTest::sim_ = nullptr;
CInstance* PlayerTest::own_ = nullptr;
bool PlayerTest::entered_ = false;

TEST_F(PlayerTest, CreateGivesTheStartValuesAndTheHud) {
  CInstance* p = own_;
  EXPECT_EQ(Get(p, var::image_speed).Real(), 0.5);
  EXPECT_EQ(InstanceNumber(p, p, objMessage), 1);
  EXPECT_EQ(InstanceNumber(p, p, objTimer), 1);
  // The colour comes off the front of the controller's list.
  CInstance* controller = th_sim::InstancesOf(objController).at(0);
  Call(p, p, fn::ds_list_clear, I(controller, inst::mColourList));
  Call(p, p, fn::ds_list_add, I(controller, inst::mColourList), 3);
  CInstance* second = AddPlayer(300, kGround);
  EXPECT_EQ(InstanceNumber(p, p, objMessage), 1) << "only the first player puts up the HUD";
  EXPECT_EQ(I(second, inst::mHealth).Real(), 4);
  EXPECT_EQ(Call(second, second, fn::ds_list_size, I(second, inst::mWeaponList)).Real(), 1);
  EXPECT_EQ(Call(second, second, fn::ds_list_find_value, I(second, inst::mWeaponList), 0).Real(), KNIFE);
  EXPECT_EQ(I(second, inst::mColour).Real(), 3);
  EXPECT_EQ(Get(second, var::image_blend).Real(), 65280);
  EXPECT_EQ(Call(p, p, fn::ds_list_size, I(controller, inst::mColourList)).Real(), 0);
}

TEST_F(PlayerTest, StepFollowsFloorsLedgesSlopesAndCeilings) {
  CInstance* p = own_;
  // Only the left foot probe (x - 25.6) is on the block: grounded, no floor within 40 below the
  // centre, so no snap and no fall.
  Reset(p, 320, 400);
  for (int n = 0; n < 5; ++n) Step(p);
  EXPECT_EQ(Feet(p), 400);
  EXPECT_EQ(I(p, inst::mJumpSpeed).Real(), 0);

  // Off the 20-pixel step with only a side probe on it: the floor is 20 below the centre, so the
  // feet go down in steps of 2 until 2 pixels above the floor are free and 2 below are solid.
  Reset(p, 1060, kGround - 20);
  Step(p);
  EXPECT_EQ(Feet(p), kGround - 2);

  // All probes in the air: gravity, one more pixel per step.
  Reset(p, 1500, kGround - 100);
  Step(p);
  EXPECT_EQ(I(p, inst::mJumpSpeed).Real(), 1);
  Step(p);
  EXPECT_EQ(Feet(p), kGround - 99);

  // A jump under the low ceiling: the head stops in the ceiling, is not pushed back, and
  // gravity adds 1 from the next step.
  Reset(p, 1200, kGround);
  User(p, KEY_W);
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprPlayerJump);
  double y = p->y;
  int stopped = -1;
  for (int n = 0; n < 10 && stopped < 0; ++n) {
    const double speed = I(p, inst::mJumpSpeed).Real();
    Step(p);
    EXPECT_EQ(p->y, y + speed);
    y = p->y;
    if (I(p, inst::mJumpSpeed).Real() == 0) stopped = n;
  }
  ASSERT_GE(stopped, 0);
  EXPECT_LT(p->y - 147.25 / 2, 380) << "the head is inside the ceiling";
  Step(p);
  EXPECT_EQ(p->y, y);
  EXPECT_EQ(I(p, inst::mJumpSpeed).Real(), 1);
}

TEST_F(PlayerTest, DeathPosesEndOnTheLastFrame) {
  CInstance* p = own_;
  struct Case {
    Sprite sprite;
    int last;
  } cases[] = {{sprFatalBack, 22}, {sprFatalFront, 31}};
  for (const Case& c : cases) {
    Reset(p, 100, kGround);
    I(p, inst::mHealth) = 0;
    Set(p, var::sprite_index, c.sprite);
    Set(p, var::image_index, c.last);
    Step(p);
    EXPECT_EQ(Get(p, var::image_speed).Real(), 0) << c.last;
    // Something else gives the corpse another sprite: it lies on sprFatalBack's last frame.
    Set(p, var::sprite_index, sprPlayerIdle);
    Step(p);
    EXPECT_EQ(Get(p, var::sprite_index).Real(), sprFatalBack);
    EXPECT_EQ(Get(p, var::image_index).Real(), 22);
  }
  // Crushed while animating: the fall starts at frame 0.
  Reset(p, 100, kGround);
  Set(p, var::image_index, 7);
  I(p, inst::mHealth) = 0;
  Step(p);
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprFatalBack);
  EXPECT_EQ(Get(p, var::image_index).Real(), 0);
  // A jump, a move or an attack of a dead player does nothing.
  User(p, KEY_W);
  User(p, KEY_D);
  User(p, KEY_GLOB_LEFT_PRESSED);
  EXPECT_EQ(p->x, 100);
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprFatalBack);
  EXPECT_EQ(I(p, inst::mCanAttack).Real(), 1);
}

TEST_F(PlayerTest, WalkingClimbsSixtyPixelsButNotSeventy) {
  CInstance* p = own_;
  Reset(p, 440, kGround);
  double highest = kGround;
  for (int n = 0; n < 12; ++n) {
    User(p, KEY_D);
    Step(p);
    highest = std::min(highest, Feet(p));
  }
  EXPECT_EQ(highest, kGround - 60);
  EXPECT_GT(p->x, 520);

  // Against the 70-pixel rise, facing away: the player turns and shows running, but stays.
  Reset(p, 760, kGround);
  I(p, inst::mFacingRight) = 0;
  Set(p, var::image_xscale, -0.25);
  for (int n = 0; n < 3; ++n) {
    User(p, KEY_D);
    Step(p);
  }
  EXPECT_EQ(p->x, 760);
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprPlayerRunning);
  EXPECT_EQ(I(p, inst::mFacingRight).Real(), 1);
  EXPECT_EQ(Get(p, var::image_xscale).Real(), 0.25);
  // Running moves 13 pixels a call, walking 10; left and right alike.
  Reset(p, 1350, kGround);
  User(p, KEY_A);
  EXPECT_EQ(p->x, 1340);
  I(p, inst::mPlayerRunning) = 1;
  User(p, KEY_D);
  EXPECT_EQ(p->x, 1353);
}

TEST_F(PlayerTest, ALivePlayerBlocksAndACorpseDoesNot) {
  CInstance* p = own_;
  Reset(p, 1320, kGround);
  CInstance* other = AddPlayer(1360, kGround);
  User(p, KEY_D);
  EXPECT_EQ(p->x, 1320);
  I(other, inst::mHealth) = 0;
  User(p, KEY_D);
  EXPECT_EQ(p->x, 1330);
}

TEST_F(PlayerTest, AttacksReachTheirBandsAndHurtByFacing) {
  CInstance* p = own_;
  struct Case {
    int weapon;
    bool right;
    double offset;
    bool hit;
  } cases[] = {
      {KNIFE, true, 60, true},   {KNIFE, true, 90, false},  {KNIFE, true, -30, false},
      {KNIFE, false, -60, true}, {KNIFE, false, -90, false}, {AXE, true, 30, true},
      {AXE, true, 60, false},    {AXE, false, -30, true},   {AXE, false, -60, false},
  };
  for (const Case& c : cases) {
    SetUp();
    Reset(p, 1340, kGround);
    I(p, inst::mCurrentWeapon) = c.weapon;
    I(p, inst::mWeaponSprite) = c.weapon == KNIFE ? sprPlayerKnifeAttack : sprPlayerAxeAttack;
    I(p, inst::mFacingRight) = c.right ? 1 : 0;
    Set(p, var::image_xscale, c.right ? 0.25 : -0.25);
    CInstance* victim = AddPlayer(1340 + c.offset, kGround);
    User(p, KEY_GLOB_LEFT_PRESSED);
    // The victim faces right: hit from behind by an attacker facing right, from the front else.
    EXPECT_EQ(I(victim, inst::mHealth).Real(), !c.hit ? 4 : c.right ? 2 : 3) << c.weapon << " " << c.right << " " << c.offset;
    EXPECT_EQ(Get(p, var::sprite_index).Real(), c.weapon == KNIFE ? sprPlayerKnifeAttack : sprPlayerAxeAttack);
    EXPECT_EQ(Get(p, var::alarm, 0).Real(), 60);
  }

  // From behind 2, from the front 1; a last hit leaves exactly 0 and the fatal sprite.
  struct Hit {
    bool sameFacing;
    double health, left;
    Sprite shown;
  } hits[] = {
      {true, 4, 2, sprDamageBack}, {false, 4, 3, sprDamageFront}, {true, 1, 0, sprFatalBack}, {false, 1, 0, sprFatalFront},
  };
  for (const Hit& h : hits) {
    SetUp();
    Reset(p, 1340, kGround);
    CInstance* victim = AddPlayer(1380, kGround);
    I(victim, inst::mHealth) = h.health;
    I(victim, inst::mFacingRight) = h.sameFacing ? 1 : 0;
    User(p, KEY_GLOB_LEFT_PRESSED);
    EXPECT_EQ(I(victim, inst::mHealth).Real(), h.left);
    EXPECT_EQ(Get(victim, var::sprite_index).Real(), h.shown);
  }

  // A corpse is a miss; the next attack waits for the alarm; in the air nothing happens.
  SetUp();
  Reset(p, 1340, kGround);
  CInstance* corpse = AddPlayer(1380, kGround);
  I(corpse, inst::mHealth) = 0;
  User(p, KEY_GLOB_LEFT_PRESSED);
  EXPECT_EQ(I(corpse, inst::mHealth).Real(), 0);
  I(corpse, inst::mHealth) = 4;
  Set(p, var::sprite_index, sprPlayerIdle);
  User(p, KEY_GLOB_LEFT_PRESSED);
  EXPECT_EQ(I(corpse, inst::mHealth).Real(), 4) << "within the second after an attack";
  Instance_PerformEvent(p, p, 2, 0);  // the alarm
  Reset(p, 1340, kGround - 50);
  User(p, KEY_GLOB_LEFT_PRESSED);
  EXPECT_EQ(I(corpse, inst::mHealth).Real(), 4) << "in the air";
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprPlayerIdle);
}

TEST_F(PlayerTest, WeaponsSwitchWithoutWrappingAndOnlyWhenAnAttackMayStart) {
  CInstance* p = own_;
  const Value list = I(p, inst::mWeaponList);
  Call(p, p, fn::ds_list_clear, list);
  Call(p, p, fn::ds_list_add, list, KNIFE);
  User(p, KEY_MOUSEWHEEL_UP);
  EXPECT_EQ(I(p, inst::mListPointer).Real(), 0) << "a single weapon";
  Call(p, p, fn::ds_list_add, list, AXE);
  User(p, KEY_MOUSEWHEEL_UP);
  User(p, KEY_MOUSEWHEEL_UP);
  EXPECT_EQ(I(p, inst::mListPointer).Real(), 1);
  EXPECT_EQ(I(p, inst::mCurrentWeapon).Real(), AXE);
  EXPECT_EQ(I(p, inst::mWeaponSprite).Real(), sprPlayerAxeAttack);
  I(p, inst::mCanAttack) = 0;
  User(p, KEY_MOUSEWHEEL_DOWN);
  EXPECT_EQ(I(p, inst::mCurrentWeapon).Real(), AXE) << "refused while an attack runs";
  I(p, inst::mCanAttack) = 1;
  User(p, KEY_MOUSEWHEEL_DOWN);
  User(p, KEY_MOUSEWHEEL_DOWN);
  EXPECT_EQ(I(p, inst::mListPointer).Real(), 0);
  EXPECT_EQ(I(p, inst::mWeaponSprite).Real(), sprPlayerKnifeAttack);
  Call(p, p, fn::ds_list_delete, list, 1);
}

TEST_F(PlayerTest, InteractUsesADoorOrElseFiresChandeliersAndTakesTheAxe) {
  CInstance* p = own_;
  std::vector<CInstance*> doors = th_sim::InstancesOf(objDoor);
  ASSERT_EQ(doors.size(), 2u);
  // No partner: the player stays (the door would otherwise send it to the room's origin).
  Reset(p, 350, kGround);
  User(p, KEY_SPACEBAR);
  EXPECT_EQ(p->x, 350);
  const Value partners = Call(p, p, fn::ds_list_create);
  Call(p, p, fn::ds_list_add, partners, doors[1]->id);
  I(doors[0], inst::Partner) = partners;
  User(p, KEY_SPACEBAR);
  EXPECT_EQ(p->x, doors[1]->x);
  EXPECT_EQ(p->y, doors[1]->y);
  I(doors[0], inst::Partner) = 0;
  Call(p, p, fn::ds_list_destroy, partners);

  // The network controller's packet buffer and socket list, on a stand-in instance.
  CInstance* net = th_sim::InstancesOf(objSpawn).at(0);
  const Value buff = Call(p, p, fn::buffer_create, 16, 1, 1);
  I(net, inst::buff) = buff;
  I(net, inst::socketlist) = Call(p, p, fn::ds_list_create);
  G(global::ntwk) = net->id;
  const auto packet = [&] {
    std::vector<double> bytes;
    const double size = Call(p, p, fn::buffer_tell, buff).Real();
    Call(p, p, fn::buffer_seek, buff, 0, 0);
    if (size == 6) bytes = {Call(p, p, fn::buffer_read, buff, 1).Real(), Call(p, p, fn::buffer_read, buff, 1).Real(),
                            Call(p, p, fn::buffer_read, buff, 5).Real()};
    Call(p, p, fn::buffer_seek, buff, 0, 0);
    return bytes;
  };

  // Under the chandelier (zone 572..828 by 44..300 at scale 0.5): an innocent fires nothing,
  // the traitor sends the trap packet naming it.
  CInstance* chand = th_sim::InstancesOf(objChandTrap).at(0);
  Reset(p, 700, kGround);
  Set(p, var::y, 250);
  User(p, KEY_SPACEBAR);
  EXPECT_TRUE(packet().empty());
  I(p, inst::mAmITheTraitor) = 1;
  User(p, KEY_SPACEBAR);
  EXPECT_EQ(packet(), (std::vector<double>{CMD_GAME, CMD_TRAP_ACTIVATION, double(chand->id)}));
  // On the zone's edge (strict bounds) nothing fires.
  Set(p, var::y, 300);
  User(p, KEY_SPACEBAR);
  EXPECT_TRUE(packet().empty());

  // The axe: appended, not equipped, and announced.
  CInstance* axe = th_sim::InstancesOf(objFireAxe).at(0);
  Reset(p, 1350, kGround);
  User(p, KEY_SPACEBAR);
  const Value list = I(p, inst::mWeaponList);
  EXPECT_EQ(Call(p, p, fn::ds_list_size, list).Real(), 2);
  EXPECT_EQ(Call(p, p, fn::ds_list_find_value, list, 1).Real(), AXE);
  EXPECT_EQ(I(p, inst::mCurrentWeapon).Real(), KNIFE);
  EXPECT_EQ(packet(), (std::vector<double>{CMD_GAME, CMD_TRAP_ACTIVATION, double(axe->id)}));
  Call(p, p, fn::ds_list_delete, list, 1);
  G(global::ntwk) = 0;
}

TEST_F(PlayerTest, KeysOfTheOwnPlayerReachTheHeldKeyTableOrPanTheDeadView) {
  CInstance* p = own_;
  CInstance* other = AddPlayer(300, kGround);
  G(global::Keys).SetAt(1, KEY_W, 0);
  IO_OnKeyDown(87, false);
  sim_->Step();
  IO_OnKeyUp(87);
  EXPECT_EQ(G(global::Keys).At(0, KEY_W).Real(), 1);
  EXPECT_EQ(G(global::Keys).At(1, KEY_W).Real(), 0);
  sim_->Step();
  EXPECT_EQ(G(global::Keys).At(0, KEY_W).Real(), 0);

  // Shift is the traitor's.
  IO_OnKeyDown(16, false);
  sim_->Step();
  IO_OnKeyUp(16);
  sim_->Step();
  EXPECT_EQ(G(global::Keys).At(0, KEY_SHIFT).Real(), 0);
  G(global::traitor) = 1;
  IO_OnKeyDown(16, false);
  sim_->Step();
  EXPECT_EQ(G(global::Keys).At(0, KEY_SHIFT).Real(), 1);
  IO_OnKeyUp(16);
  sim_->Step();
  EXPECT_EQ(G(global::Keys).At(0, KEY_SHIFT).Real(), 0);

  // A click swings at once on the host's own player only (the mouse stage, which needs a shown
  // window, raises the global press on every player).
  for (CInstance* q : th_sim::InstancesOf(objPlayer)) Instance_PerformEvent(q, q, 6, 53);
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprPlayerKnifeAttack);
  EXPECT_NE(Get(other, var::sprite_index).Real(), sprPlayerKnifeAttack);

  // Dead: A four times pans view 0 by -40 and the view stops following.
  I(p, inst::mHealth) = 0;
  const double x0 = Get(p, var::view_xview, 0).Real();
  for (int n = 0; n < 4; ++n) {
    IO_OnKeyDown(65, false);
    sim_->Step();
    IO_OnKeyUp(65);
    sim_->Step();
  }
  EXPECT_EQ(Get(p, var::view_xview, 0).Real(), x0 - 40);
  EXPECT_EQ(Get(p, var::view_object, 0).Real(), -4);
  EXPECT_EQ(G(global::Keys).At(0, KEY_A).Real(), 0);
  Set(p, var::view_object, 0, objPlayer);
}

TEST_F(PlayerTest, AClientsClickSwingsAtOnceUnlessItsPlayerIsDead) {
  CInstance* p = own_;
  G(global::haveServer) = 0;
  Instance_PerformEvent(p, p, 6, 53);
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprPlayerKnifeAttack);
  EXPECT_EQ(I(p, inst::mCanAttack).Real(), 0);
  Reset(p, 100, kGround);
  I(p, inst::mHealth) = 0;
  Set(p, var::image_speed, 0);
  Set(p, var::sprite_index, sprFatalBack);
  Instance_PerformEvent(p, p, 6, 53);
  EXPECT_EQ(Get(p, var::sprite_index).Real(), sprFatalBack);
  EXPECT_EQ(I(p, inst::mCanAttack).Real(), 1);
  // A client's held keys go to the host, never into its own table.
  I(p, inst::mHealth) = 4;
  G(global::Keys).SetAt(0, KEY_D, 0);
  Instance_PerformEvent(p, p, 9, 68);
  EXPECT_EQ(G(global::Keys).At(0, KEY_D).Real(), 0);
}

TEST_F(PlayerTest, OtherPlayersDrawIntoTheActiveSurfaceMadeAtTheViewsSize) {
  CInstance* p = own_;
  CInstance* other = AddPlayer(300, kGround);
  G(global::SurfaceActive) = -1;
  Instance_PerformEvent(p, p, 8, 0);
  EXPECT_FALSE(Truth(Call(p, p, fn::surface_exists, G(global::SurfaceActive)))) << "the own player draws itself";
  Instance_PerformEvent(other, other, 8, 0);
  const double surface = G(global::SurfaceActive).Real();
  ASSERT_TRUE(Truth(Call(p, p, fn::surface_exists, surface)));
  EXPECT_EQ(GR_Surface_GetWidth(int(surface)), Get(p, var::view_wview, 0).Real());
  EXPECT_EQ(GR_Surface_GetHeight(int(surface)), Get(p, var::view_hview, 0).Real());
  Instance_PerformEvent(other, other, 8, 0);
  EXPECT_EQ(G(global::SurfaceActive).Real(), surface) << "made once";
}

TEST_F(PlayerTest, TheRoundsTeardownFreesTheWeaponLists) {
  CInstance* other = AddPlayer(300, kGround);
  const double list = I(other, inst::mWeaponList).Real();
  TearDownRound(own_, own_);
  EXPECT_EQ(I(other, inst::mWeaponList).Real(), -1);
  EXPECT_EQ(I(own_, inst::mWeaponList).Real(), -1);
  TearDownRound(own_, own_);  // nothing left to free
  // The lists are gone: a new one takes the lowest free index again.
  EXPECT_LE(Call(own_, own_, fn::ds_list_create).Real(), list);
  I(own_, inst::mWeaponList) = Call(own_, own_, fn::ds_list_create);
  Call(own_, own_, fn::ds_list_add, I(own_, inst::mWeaponList), KNIFE);
}

}  // namespace
