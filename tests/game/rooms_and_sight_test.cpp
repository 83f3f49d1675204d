// The world of the game room on the real game data, headless: the seeded door and colour
// set-up every machine must agree on, the house, the remote players' animation, the chandelier
// zone and fall, the fire axe, the blood system, the renderer's surfaces, and what a round's
// teardown frees.
// qv-test-link-target: traitor_house_logic qv_runner_wiring
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "game/logic/frame.h"
#include "game/logic/handlers.h"
#include "game/logic/round_teardown.h"
#include "gfx/surfaces.h"
#include "lib/ds_tables.h"
#include "support/traitor_house_test.h"
#include "world/particles.h"

namespace {

using qvtest::TraitorHouse;
namespace g = game;

class RoomsAndSight : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TraitorHouse::Open(false)) << "the game data did not start";
    g::G(g::global::haveServer) = 0;
    g::G(g::global::traitor) = 0;
    g::G(g::global::seed) = 1234;
    g::G(g::global::playerTotal) = 2;
  }

  // Enters the game room afresh with these globals.
  void EnterGame(double seed, double players, bool host = false) {
    g::G(g::global::seed) = seed;
    g::G(g::global::playerTotal) = players;
    g::G(g::global::haveServer) = host ? 1 : 0;
    TraitorHouse::Enter(g::rmGame);
    ASSERT_EQ(Room_Current() ? g_RunState.current_room_index : -1, g::rmGame);
    // The room's own players took their colours from the controller's list; keep them to see
    // the whole deal.
    takenColours.clear();
    CInstance* any = Any();
    g::With(any, any, g::objPlayer, [&](CInstance* self, CInstance*) {
      takenColours.push_back(g::I(self, g::inst::mColour).Real());
    });
    TraitorHouse::RemovePlayers();
  }
  std::vector<double> takenColours;

  static CInstance* Any() { return Room_Current()->active.first; }
  static g::Value Call0(g::fn::Function f, const g::Value& a) { return g::Call(Any(), Any(), f, a); }

  // The instance ids of an object, in instance order.
  static std::vector<double> Ids(g::Object object) {
    std::vector<double> out;
    for (double k = 0;; ++k) {
      const double id = g::Call(Any(), Any(), g::fn::instance_find, object, k).Real();
      if (id < 0) break;
      out.push_back(id);
    }
    return out;
  }

  static std::vector<double> List(const g::Value& list) {
    std::vector<double> out;
    const double n = Call0(g::fn::ds_list_size, list).Real();
    for (double k = 0; k < n; ++k) out.push_back(g::Call(Any(), Any(), g::fn::ds_list_find_value, list, k).Real());
    return out;
  }

  struct SetUpResult {
    std::vector<double> pictures;
    std::vector<std::vector<double>> partners;
    std::vector<double> colours;
    bool operator==(const SetUpResult&) const = default;
  };

  static SetUpResult Read() {
    SetUpResult r;
    for (double d : Ids(g::objDoor)) {
      r.pictures.push_back(g::GetOn(d, g::var::image_index).Real());
      r.partners.push_back(List(g::Get(d, g::inst::Partner)));
    }
    r.colours = List(g::Get(g::objController, g::inst::mColourList));
    return r;
  }

  static int LiveLists() {
    int n = 0;
    for (int32_t k = 0; k < Ds_ListTable.Length(); ++k) n += Ds_ListTable.Get(k) != nullptr;
    return n;
  }

  static double NewPlayer(double x, double y, double health) {
    const double id = g::InstanceCreate(x, y, g::objPlayer);
    g::I(TraitorHouse::Find(id), g::inst::mHealth) = health;
    return id;
  }
};

// The game is loaded once per test process, so each test covers one object group.
TEST_F(RoomsAndSight, DoorsArePairedAndColoursDealtFromTheSeedAlikeOnEveryMachine) {
  EnterGame(1234, 2);
  const std::vector<double> doors = Ids(g::objDoor);
  ASSERT_EQ(doors.size(), 15u);
  const SetUpResult r = Read();
  std::map<double, int> shown;
  for (double p : r.pictures) ++shown[p];
  EXPECT_EQ(shown, (std::map<double, int>{{0, 4}, {1, 4}, {2, 4}, {3, 3}}));
  for (size_t k = 0; k < doors.size(); ++k) {
    SCOPED_TRACE("door " + std::to_string(k));
    std::vector<double> expected;  // every other door with this picture, in door order
    for (size_t j = 0; j < doors.size(); ++j)
      if (j != k && r.pictures[j] == r.pictures[k]) expected.push_back(doors[j]);
    EXPECT_EQ(r.partners[k], expected);
    EXPECT_EQ(r.partners[k].size(), r.pictures[k] == 3 ? 2u : 3u);
    EXPECT_EQ(std::count(r.partners[k].begin(), r.partners[k].end(), doors[k]), 0);
    // Doors never animate.
    EXPECT_EQ(g::GetOn(doors[k], g::var::image_speed).Real(), 0.0);
  }
  // The picture list is gone once dealt.
  EXPECT_EQ(g::Get(g::objController, g::inst::mDoorList).Real(), -1.0);

  // One seed gives one set-up on every run; another seed usually not.
  EnterGame(1234, 7);
  const SetUpResult first = Read();
  EnterGame(1234, 7);
  EXPECT_EQ(Read(), first) << "two machines with one seed went through different doors";
  int differ = 0;
  for (double seed : {1.0, 77.0, 4999.0}) {
    EnterGame(seed, 7);
    differ += !(Read().pictures == first.pictures);
  }
  EXPECT_GE(differ, 2);

  // Five doors: a picture shown once leaves its door without partners.
  EnterGame(99, 2);
  std::vector<double> five = Ids(g::objDoor);
  for (size_t k = 5; k < five.size(); ++k) {
    Call0(g::fn::ds_list_destroy, g::Get(five[k], g::inst::Partner));
    g::InstanceDestroy(TraitorHouse::Find(five[k]));
  }
  five.resize(5);
  TraitorHouse::Frames(1);  // the destroyed doors leave the room
  for (double d : five) Call0(g::fn::ds_list_clear, g::Get(d, g::inst::Partner));
  g::InstanceCreate(0, 0, g::objController);  // deals again over the five that are left
  std::map<double, std::vector<double>> byPicture;
  for (double d : five) byPicture[g::GetOn(d, g::var::image_index).Real()].push_back(d);
  ASSERT_EQ(byPicture[0].size(), 2u);  // 0, 1, 2, 3, 0
  for (double d : five) {
    const double picture = g::GetOn(d, g::var::image_index).Real();
    const std::vector<double> partners = List(g::Get(d, g::inst::Partner));
    if (picture == 0)
      EXPECT_EQ(partners.size(), 1u);
    else
      EXPECT_TRUE(partners.empty()) << "picture " << picture;
  }

  // One colour per player, nine colours dealt in turn.
  struct Colours {
    double players;
    std::vector<double> sorted;
  } colourCases[] = {{1, {0}}, {2, {0, 1}}, {10, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8}}};
  for (const Colours& c : colourCases) {
    EnterGame(5, c.players);
    std::vector<double> colours = List(g::Get(g::objController, g::inst::mColourList));
    colours.insert(colours.end(), takenColours.begin(), takenColours.end());
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(colours, c.sorted) << c.players << " players";
  }
}

TEST_F(RoomsAndSight, TheHouseCollidesWithItsMaskAndARemotePlayersDeathStopsOnItsLastFrame) {
  EnterGame(1, 2);
  const double house = g::Call(Any(), Any(), g::fn::instance_find, g::objHouse, 0).Real();
  EXPECT_EQ(g::GetOn(house, g::var::mask_index).Real(), double(g::sprHouseMask));
  TraitorHouse::Frames(2);
  EXPECT_TRUE(GR_Surface_Exists(static_cast<int>(g::G(g::global::Surface).Real())));
  // The mask is the house's solid geometry, scaled with the instance: somewhere in the room a
  // point meets it and somewhere one does not.
  int meets = 0, misses = 0;
  for (double y = 100; y < 4500; y += 400)
    for (double x = 100; x < 2000; x += 400)
      (g::Truth(g::Call(Any(), Any(), g::fn::position_meeting, x, y, g::objHouse)) ? meets : misses)++;
  EXPECT_GT(meets, 0);
  EXPECT_GT(misses, 0);

  // A remote player's death animation stops on its last frame; its scale stays.
  struct Death {
    g::Sprite sprite;
    double last;
  } deaths[] = {{g::sprFatalFront, 31}, {g::sprFatalBack, 22}};
  for (const Death& c : deaths) {
    const double id = g::InstanceCreate(300, 2800, g::objOtherPlayer);
    CInstance* p = TraitorHouse::Find(id);
    EXPECT_EQ(g::Get(p, g::var::image_speed).Real(), 0.5);
    EXPECT_EQ(g::I(p, g::inst::mHealth).Real(), 4.0);
    g::Set(p, g::var::image_xscale, -0.25);
    g::Set(p, g::var::image_yscale, 0.25);
    g::Set(p, g::var::sprite_index, c.sprite);
    g::Set(p, g::var::image_index, 3);  // where a shorter sprite's animation left it
    TraitorHouse::Frames(static_cast<int>(2 * (c.last - 3)) + 20);
    EXPECT_EQ(g::Get(p, g::var::image_index).Real(), c.last) << "sprite " << c.sprite;
    EXPECT_EQ(g::Get(p, g::var::image_speed).Real(), 0.0);
    EXPECT_EQ(g::Get(p, g::var::image_yscale).Real(), 0.25);
    // Any other sprite keeps animating.
    g::Set(p, g::var::sprite_index, g::sprPlayerRunning);
    g::Set(p, g::var::image_speed, 0.5);
    g::Set(p, g::var::image_index, 0);
    TraitorHouse::Frames(3);
    EXPECT_EQ(g::Get(p, g::var::image_speed).Real(), 0.5);
    g::InstanceDestroy(p);
  }
}

TEST_F(RoomsAndSight, TheChandelierHurtsInsideItsZoneOnTheHostAndFallsEverywhereTheAxeIsTakenOnce) {
  EnterGame(1, 2, true);
  const std::vector<double> chandeliers = Ids(g::objChandTrap);
  ASSERT_EQ(chandeliers.size(), 3u);
  CInstance* c = TraitorHouse::Find(chandeliers[0]);
  const double cx = g::Get(c, g::var::x).Real(), cy = g::Get(c, g::var::y).Real();
  const double h = g::Get(c, g::var::sprite_height).Real();
  ASSERT_GT(h, 0);
  struct Case {
    const char* where;
    double dx, dy, health, after;
  } cases[] = {
      {"inside", 0, 10, 4, 0},
      {"inside, near a side", 99.5, h - 1, 4, 0},
      {"exactly 100 px to the right", 100, 10, 4, 4},
      {"exactly 100 px to the left", -100, 10, 4, 4},
      {"exactly level", 0, 0, 4, 4},
      {"above", 0, -10, 4, 4},
      {"at the bottom edge", 0, h, 4, 4},
      {"a corpse inside", 0, 10, -3, 0},
      {"hurt inside: never below 0", 10, 10, 2, 0},
  };
  std::vector<double> players;
  for (const Case& k : cases) players.push_back(NewPlayer(cx + k.dx, cy + k.dy, k.health));
  // Hanging: no one is hurt.
  g::qvs_Object_objChandTrap_Step_0(c, c);
  for (size_t k = 0; k < players.size(); ++k) EXPECT_EQ(g::Get(players[k], g::inst::mHealth).Real(), cases[k].health);
  g::Call(c, c, g::fn::event_user, 10);
  EXPECT_EQ(g::I(c, g::inst::beenActivated).Real(), 1.0);
  g::qvs_Object_objChandTrap_Step_0(c, c);
  for (size_t k = 0; k < players.size(); ++k)
    EXPECT_EQ(g::Get(players[k], g::inst::mHealth).Real(), cases[k].after) << cases[k].where;
  // A corpse is held at 0 each step of the fall.
  g::Set(players[7], g::inst::mHealth, -5);
  g::qvs_Object_objChandTrap_Step_0(c, c);
  EXPECT_EQ(g::Get(players[7], g::inst::mHealth).Real(), 0.0);

  // On a client the same step changes no health.
  g::G(g::global::haveServer) = 0;
  g::Set(players[0], g::inst::mHealth, 4);
  g::qvs_Object_objChandTrap_Step_0(c, c);
  EXPECT_EQ(g::Get(players[0], g::inst::mHealth).Real(), 4.0);
  for (double p : players) g::InstanceDestroy(TraitorHouse::Find(p));

  // A fall takes forty steps to frame 10 on host and client alike, and makes no blood.
  for (bool host : {true, false}) {
    SCOPED_TRACE(host ? "host" : "client");
    EnterGame(1, 2, host);
    c = TraitorHouse::Find(Ids(g::objChandTrap)[2]);
    const double blood = g::Get(g::objBlood, g::inst::blood_ps).Real();
    g::Call(c, c, g::fn::event_user, 10);
    int steps = 0;
    while (g::Get(c, g::var::image_speed).Real() > 0 && steps < 100) {
      TraitorHouse::Frames(1);
      ++steps;
    }
    EXPECT_EQ(steps, 40);
    EXPECT_EQ(g::Get(c, g::var::image_index).Real(), 10.0);
    TraitorHouse::Frames(5);
    EXPECT_EQ(g::Get(c, g::var::image_index).Real(), 10.0);
    EXPECT_EQ(ParticleSystem_ParticleCount(static_cast<int32_t>(blood)), 0);
    // Triggered again when fallen: it stops again at once.
    g::Call(c, c, g::fn::event_user, 10);
    TraitorHouse::Frames(2);
    EXPECT_EQ(g::Get(c, g::var::image_speed).Real(), 0.0);
    EXPECT_EQ(static_cast<int>(g::Get(c, g::var::image_index).Real()), 10);
  }

  // The fire axe shows the empty mount once taken.
  EnterGame(1, 2);
  const std::vector<double> axes = Ids(g::objFireAxe);
  ASSERT_EQ(axes.size(), 1u);
  CInstance* a = TraitorHouse::Find(axes[0]);
  EXPECT_EQ(g::I(a, g::inst::used).Real(), 0.0);
  EXPECT_EQ(g::Get(a, g::var::image_index).Real(), 0.0);
  g::Call(a, a, g::fn::event_user, 10);
  TraitorHouse::Frames(3);
  EXPECT_EQ(g::I(a, g::inst::used).Real(), 1.0);
  EXPECT_EQ(g::Get(a, g::var::image_index).Real(), 1.0);
}

TEST_F(RoomsAndSight, TheBloodOwnsItsSystemAndLeavingARoundFreesWhatTheRoundOwns) {
  EnterGame(1, 2);
  const int32_t ps = static_cast<int32_t>(g::Get(g::objBlood, g::inst::blood_ps).Real());
  const int32_t pt = static_cast<int32_t>(g::Get(g::objBlood, g::inst::blood_p).Real());
  ASSERT_TRUE(ParticleSystem_Exists(ps));
  EXPECT_FALSE(ParticleSystem_Get(ps)->automaticDraw);
  EXPECT_TRUE(ParticleSystem_Get(ps)->automaticUpdate);
  const ParticleType* t = ParticleType_Get(pt);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->shape, 1);
  EXPECT_FLOAT_EQ(t->sizeMin, 0.1f);
  EXPECT_FLOAT_EQ(t->sizeMax, 0.3f);
  EXPECT_FLOAT_EQ(t->sizeIncrement, -0.01f);
  EXPECT_EQ(t->colour[0], 255);
  EXPECT_EQ(t->colour[1], 0);
  EXPECT_FLOAT_EQ(t->alpha3, 0.5f);
  EXPECT_FLOAT_EQ(t->speedMax, 3.0f);
  EXPECT_FLOAT_EQ(t->gravity, 0.3f);
  EXPECT_FLOAT_EQ(t->directionMax, 359.0f);
  EXPECT_FLOAT_EQ(t->directionWiggle, 20.0f);
  EXPECT_FALSE(t->additive);
  EXPECT_EQ(t->lifeMin, 40);
  EXPECT_EQ(t->lifeMax, 60);
  // Blood made at a room position is aged by the runner and gone after its life.
  g::Call(Any(), Any(), g::fn::part_particles_create, ps, 500, 2800, pt, 50);
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 50);
  TraitorHouse::Frames(61);
  EXPECT_EQ(ParticleSystem_ParticleCount(ps), 0);

  // Leaving a round frees the doors' and the colour lists and the blood.
  EnterGame(3, 4);
  TraitorHouse::Frames(1);  // the removed players are gone
  const int before = LiveLists();
  const int32_t roundBlood = static_cast<int32_t>(g::Get(g::objBlood, g::inst::blood_ps).Real());
  g::TearDownRound(Any(), Any());
  EXPECT_EQ(LiveLists(), before - 16);
  EXPECT_FALSE(ParticleSystem_Exists(roundBlood));
  g::TearDownRound(Any(), Any());  // twice frees nothing twice
  EXPECT_EQ(LiveLists(), before - 16);
  // Round after round the lists do not pile up.
  for (int round = 0; round < 3; ++round) {
    g::G(g::global::seed) = 3;
    g::G(g::global::playerTotal) = 4;
    g::G(g::global::haveServer) = 0;
    TraitorHouse::Enter(g::rmGame);
    g::TearDownRound(Any(), Any());  // the round's own player and its weapon list included
    TraitorHouse::RemovePlayers();
    TraitorHouse::Frames(1);
  }
  EXPECT_EQ(LiveLists(), before - 16);
}

TEST_F(RoomsAndSight, SurfacesAreMadeOnceAndALostOneSkipsOneComposition) {
  EnterGame(1, 2);
  NewPlayer(300, 2800, 4);
  TraitorHouse::Frames(2);
  const g::global::Slot slots[] = {g::global::Surface, g::global::SurfaceActive, g::global::View, g::global::Mask};
  std::vector<double> ids;
  for (auto s : slots) {
    ids.push_back(g::G(s).Real());
    EXPECT_TRUE(GR_Surface_Exists(static_cast<int>(ids.back()))) << s;
  }
  auto inUse = [] {
    int n = 0;
    for (const SurfaceRecord& r : Surface_State().table) n += r.inUse;
    return n;
  };
  const int made = inUse();
  TraitorHouse::Frames(30);
  EXPECT_EQ(inUse(), made);
  for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(g::G(slots[k]).Real(), ids[k]);
  // A lost cone surface is made again, once, at the cone's doubled width.
  GR_Surface_Free(static_cast<int>(ids[2]));
  TraitorHouse::Frames(3);
  EXPECT_EQ(inUse(), made);
  const int view = static_cast<int>(g::G(g::global::View).Real());
  EXPECT_EQ(GR_Surface_GetWidth(view), 2 * 3072);
  EXPECT_EQ(GR_Surface_GetHeight(view), 1920);

  // A lost surface skips the composition; the next frame recovers.
  EnterGame(1, 2);
  NewPlayer(300, 2800, 4);
  TraitorHouse::Frames(1);
  CInstance* render = TraitorHouse::Find(Ids(g::objRender)[0]);
  GR_Surface_Free(static_cast<int>(g::G(g::global::Surface).Real()));
  const int active = static_cast<int>(g::G(g::global::SurfaceActive).Real());
  g::qvs_Object_objRender_Draw_0(render, render);  // nothing drawn, nothing cleared, no crash
  EXPECT_TRUE(GR_Surface_Exists(active));
  TraitorHouse::Frames(1);
  EXPECT_TRUE(GR_Surface_Exists(static_cast<int>(g::G(g::global::Surface).Real())));
}

}  // namespace
