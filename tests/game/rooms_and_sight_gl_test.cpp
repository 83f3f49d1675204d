// What each player sees, read back from the composed frame of the real game room drawn through
// the OpenGL device: the traitor and the dead see every player and all blood, undarkened; an
// innocent sees them only inside the room piece(s) it stands in and inside its view cone, and
// the house elsewhere darkened; the weapon indicator. The innocent's and the traitor's view of
// one scene are kept as pictures under <build>/artefacts/.
//
// The two extended blends follow Direct3D 9 on an alpha render target (colour and alpha blended
// with the same factors): the mask holds alpha 1 inside the region and 0 outside, the half-black
// rectangle lifts that to 0.75 and 0.25, and the house is multiplied by it. So the house keeps
// three quarters of its brightness inside the region and a quarter outside (measured 0.746 and
// 0.246 to 0.249 through llvmpipe; 8-bit alpha rounds 0.75 to 191/255): the probes allow 0.03.
// qv-test-link-target: traitor_house_logic qv_runner_wiring
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "game/logic/frame.h"
#include "support/golden_image.h"
#include "support/traitor_house_test.h"

namespace {

using qvtest::TraitorHouse;
namespace g = game;

constexpr int kPortW = 1024, kPortH = 640;

struct Thing {
  enum Kind { Player, Blood } kind;
  double x, y;
};

struct Scene {
  double ownX = 800, ownY = 800;  // in the ballroom, facing right
  bool facingLeft = false;
  bool ownPlayer = true;
  bool traitor = false;
  double ownHealth = 4;
  double weapon = 0;
  std::vector<Thing> things;
};

// The ballroom (660..1360 x 465..879), the green parlour below it (939..1269), the master
// bedroom to its left (50..640 x 465..879).
const Thing kAhead{Thing::Player, 1150, 800};          // same piece, in the cone
const Thing kBehind{Thing::Player, 700, 800};          // same piece, behind the player
const Thing kOtherRoom{Thing::Player, 1150, 1180};     // in the cone, another piece
const Thing kBedroom{Thing::Player, 400, 800};         // another piece, behind
const Thing kBloodAhead{Thing::Blood, 1250, 700};
const Thing kBloodOtherRoom{Thing::Blood, 1250, 1150};

class RoomsAndSightGl : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TraitorHouse::Open(true)) << "the game did not start on the display"; }

  static CInstance* Any() { return Room_Current()->active.first; }

  // Draws the scene with or without its things and reads the frame back; the view's position
  // is left in vx, vy. Blood lands where the generator seeded with 7 puts it.
  qvtest::GoldenPicture Draw(const Scene& s, bool withThings) {
    g::G(g::global::traitor) = s.traitor ? 1 : 0;
    g::G(g::global::haveServer) = 0;
    g::G(g::global::seed) = 7;
    g::G(g::global::playerTotal) = 2;
    TraitorHouse::Enter(g::rmGame);
    TraitorHouse::RemovePlayers();
    if (s.ownPlayer) {
      CInstance* own = TraitorHouse::Find(g::InstanceCreate(s.ownX, s.ownY, g::objPlayer));
      g::Set(own, g::var::x, s.ownX);
      g::Set(own, g::var::y, s.ownY);
      g::Set(own, g::var::image_xscale, s.facingLeft ? -0.25 : 0.25);
      g::Set(own, g::var::image_yscale, 0.25);
      g::I(own, g::inst::mHealth) = s.ownHealth;
      g::I(own, g::inst::mCurrentWeapon) = s.weapon;
    }
    g::Call(Any(), Any(), g::fn::random_set_seed, 7);
    const double blood = g::Get(g::objBlood, g::inst::blood_ps).Real();
    const double type = g::Get(g::objBlood, g::inst::blood_p).Real();
    for (const Thing& t : s.things) {
      if (!withThings) break;
      if (t.kind == Thing::Blood) {
        g::Call(Any(), Any(), g::fn::part_particles_create, blood, t.x, t.y, type, 50);
        continue;
      }
      CInstance* p = TraitorHouse::Find(g::InstanceCreate(t.x, t.y, g::objOtherPlayer));
      g::Set(p, g::var::image_xscale, 0.25);
      g::Set(p, g::var::image_yscale, 0.25);
      g::Set(p, g::var::image_blend, 0x00FF00);  // green
    }
    // The view starts elsewhere and follows at 30 pixels a step: start it where it settles.
    g::Set(Any(), g::var::view_xview, 0, std::clamp(s.ownX - 768, 0.0, 2000.0 - 1536));
    g::Set(Any(), g::var::view_yview, 0, std::clamp(s.ownY - 512, 0.0, 4500.0 - 1024));
    // The own player stands where the host's data would put it: a client's own step moves
    // nobody, so the host's step settles it on its floor here.
    g::G(g::global::haveServer) = 1;
    TraitorHouse::Frames(2);
    g::G(g::global::haveServer) = 0;
    vx = g::Get(Any(), g::var::view_xview, 0).Real();
    vy = g::Get(Any(), g::var::view_yview, 0).Real();
    sx = g::Get(Any(), g::var::view_wport, 0).Real() / g::Get(Any(), g::var::view_wview, 0).Real();
    sy = g::Get(Any(), g::var::view_hport, 0).Real() / g::Get(Any(), g::var::view_hview, 0).Real();
    return qvtest::ReadScreen(g_Graphics.screenWidth, g_Graphics.screenHeight, 0, 0, kPortW, kPortH);
  }

  // The port pixel of a room position.
  int PortX(double x) const { return static_cast<int>((x - vx) * sx); }
  int PortY(double y) const { return static_cast<int>((y - vy) * sy); }

  // Mean brightness (0..255) of a box of the picture around a room position.
  double Brightness(const qvtest::GoldenPicture& p, double x, double y, int half = 12) const {
    double sum = 0;
    int n = 0;
    for (int py = PortY(y) - half; py <= PortY(y) + half; ++py)
      for (int px = PortX(x) - half; px <= PortX(x) + half; ++px) {
        if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
        const uint8_t* c = &p.bgra[(size_t(py) * p.width + px) * 4];
        sum += (c[0] + c[1] + c[2]) / 3.0;
        ++n;
      }
    return n ? sum / n : 0;
  }

  // How much a box around a room position differs between two pictures (mean per channel).
  double Difference(const qvtest::GoldenPicture& a, const qvtest::GoldenPicture& b, double x, double y) const {
    double sum = 0;
    int n = 0;
    for (int py = PortY(y) - 14; py <= PortY(y) + 14; ++py)
      for (int px = PortX(x) - 14; px <= PortX(x) + 14; ++px) {
        if (px < 0 || py < 0 || px >= a.width || py >= a.height) continue;
        for (int c = 0; c < 3; ++c) sum += std::abs(a.bgra[(size_t(py) * a.width + px) * 4 + c] - b.bgra[(size_t(py) * b.width + px) * 4 + c]);
        n += 3;
      }
    return n ? sum / n : 0;
  }

  // Whether each thing of the scene shows in the frame (it changes its own spot).
  std::vector<bool> Shown(const Scene& s) {
    const qvtest::GoldenPicture with = Draw(s, true);
    const qvtest::GoldenPicture without = Draw(s, false);
    std::vector<bool> out;
    for (const Thing& t : s.things) out.push_back(Difference(with, without, t.x, t.y) > 4);
    return out;
  }

  static void Keep(const std::string& name, const qvtest::GoldenPicture& p) {
    std::filesystem::create_directories(QV_BINARY_DIR "/artefacts");
    EXPECT_TRUE(qvtest::SavePng(QV_BINARY_DIR "/artefacts/" + name + ".png", p));
  }

  double vx = 0, vy = 0, sx = 1, sy = 1;
};

// The game is loaded once per test process, so each test covers a group of views.
TEST_F(RoomsAndSightGl, TheTraitorAndTheDeadSeeEveryoneAnInnocentOnlyInsideItsPiecesAndCone) {
  Scene s;
  s.things = {kAhead, kBehind, kOtherRoom, kBedroom, kBloodAhead, kBloodOtherRoom};
  struct Case {
    const char* who;
    bool traitor;
    double health;
    std::vector<bool> shown;
  } cases[] = {
      {"innocent", false, 4, {true, false, false, false, true, false}},
      {"traitor", true, 4, {true, true, true, true, true, true}},
      {"dead innocent", false, 0, {true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    s.traitor = c.traitor;
    s.ownHealth = c.health;
    const std::vector<bool> shown = Shown(s);
    for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k], c.shown[k]) << c.who << ", thing " << k;
  }
  // Facing left the cone turns: the one behind shows, the one ahead does not.
  s.traitor = false;
  s.ownHealth = 4;
  s.facingLeft = true;
  s.things = {kAhead, kBehind};
  EXPECT_EQ(Shown(s), (std::vector<bool>{false, true}));

  // Outside the house's rooms (the outer wall): no piece, so the region is empty.
  Scene gap;
  gap.ownX = 15;
  gap.things = {{Thing::Player, 300, 800}, {Thing::Blood, 350, 700}};
  EXPECT_EQ(Shown(gap), (std::vector<bool>{false, false}));
  // Standing in the floor between the ballroom and the parlour, taller than the floor is
  // thick: both pieces are overlapped and both show ahead.
  Scene both;
  both.ownX = 900;
  both.ownY = 909;
  both.things = {{Thing::Player, 1150, 800}, {Thing::Player, 1150, 1180}};
  EXPECT_EQ(Shown(both), (std::vector<bool>{true, true}));

  // With no own player an innocent sees nobody; the traitor still sees everyone.
  Scene none;
  none.ownPlayer = false;
  none.things = {{Thing::Player, 400, 800}, {Thing::Blood, 300, 700}};
  EXPECT_EQ(Shown(none), (std::vector<bool>{false, false}));
  none.traitor = true;
  EXPECT_EQ(Shown(none), (std::vector<bool>{true, true}));
}

TEST_F(RoomsAndSightGl, TheHouseIsDarkenedOutsideAnInnocentsRegionAndTheIndicatorShowsTheWeapon) {
  Scene s;
  s.things = {kAhead, kBehind, kOtherRoom, kBedroom, kBloodAhead, kBloodOtherRoom};
  const qvtest::GoldenPicture innocent = Draw(s, true);
  Keep("innocent_view", innocent);
  s.traitor = true;
  const qvtest::GoldenPicture traitor = Draw(s, true);
  Keep("traitor_view", traitor);

  s.things.clear();
  s.traitor = false;
  const qvtest::GoldenPicture plainInnocent = Draw(s, false);
  s.traitor = true;
  const qvtest::GoldenPicture plainTraitor = Draw(s, false);
  struct Probe {
    const char* where;
    double x, y, ratio;
  } probes[] = {
      {"inside the region", 1300, 830, 0.75},  // clear of the chandelier, which draws itself
      {"in another room", 1000, 1100, 0.25},
      {"behind the player", 500, 600, 0.25},
  };
  for (const Probe& p : probes) {
    const double seen = Brightness(plainInnocent, p.x, p.y), full = Brightness(plainTraitor, p.x, p.y);
    ASSERT_GT(full, 8) << p.where << ": the house is too dark there to compare";
    EXPECT_NEAR(seen / full, p.ratio, 0.03) << p.where << " (" << seen << " of " << full << ")";
  }

  // The indicator: the frame alone, or with the knife's or the axe's icon.
  s = Scene();
  std::vector<qvtest::GoldenPicture> shots;
  for (double weapon : {0.0, double(g::KNIFE), double(g::AXE)}) {
    s.weapon = weapon;
    shots.push_back(Draw(s, false));
  }
  // The holder fills the bottom-right 256 x 128 corner; the icons sit on it.
  auto corner = [](const qvtest::GoldenPicture& a, const qvtest::GoldenPicture& b) {
    double sum = 0;
    for (int y = kPortH - 128; y < kPortH; ++y)
      for (int x = kPortW - 256; x < kPortW; ++x)
        for (int c = 0; c < 3; ++c) sum += std::abs(a.bgra[(size_t(y) * a.width + x) * 4 + c] - b.bgra[(size_t(y) * b.width + x) * 4 + c]);
    return sum / (256 * 128 * 3);
  };
  EXPECT_GT(corner(shots[1], shots[0]), 2) << "no knife icon";
  EXPECT_GT(corner(shots[2], shots[0]), 2) << "no axe icon";
  EXPECT_GT(corner(shots[1], shots[2]), 2) << "the knife and the axe look alike";
  Keep("indicator_knife", shots[1]);
}

// A busy round, pixel for pixel as drawn when the goldens were made: the renderer may spend less
// work on the parts of its surfaces that hold nothing, but never change what is shown.
TEST_F(RoomsAndSightGl, ABusyRoundKeepsEveryPixelOfTheComposedFrame) {
  Scene s;
  s.things = {kAhead, kBehind, kOtherRoom, kBedroom, kBloodAhead, kBloodOtherRoom,
              {Thing::Player, 1250, 700}, {Thing::Player, 300, 1100}, {Thing::Player, 1500, 900},
              {Thing::Player, 1700, 1100}, {Thing::Player, 900, 1200}};
  struct View {
    const char* golden;
    bool traitor, facingLeft;
    double x, y;
  } views[] = {
      {"round_innocent_right", false, false, 800, 800},
      {"round_innocent_left", false, true, 800, 800},
      {"round_innocent_two_rooms", false, false, 900, 909},
      {"round_traitor", true, false, 800, 800},
  };
  for (const View& v : views) {
    s.traitor = v.traitor;
    s.facingLeft = v.facingLeft;
    s.ownX = v.x;
    s.ownY = v.y;
    EXPECT_TRUE(qvtest::MatchesGolden(v.golden, Draw(s, true), {0, 0})) << v.golden;
  }
}

}  // namespace
