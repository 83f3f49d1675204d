// The players' draw event on the OpenGL device: the own player draws itself where it stands, in
// its colour; another player goes into the surface of moving things, at its view position, and
// nowhere else. Pixels are read back from the surfaces.
// qv-test-link-target: th_levelcheck_lib
#include <gtest/gtest.h>

#include "game/logic/frame.h"
#include "game/player_fixture.h"
#include "game_sim.h"
#include "support/builtin_call.h"
#include "gfx/graphics_device.h"
#include "world/event_dispatch.h"
#include "world/instance.h"

namespace {

using namespace game;

TEST(PlayerDrawGl, TheOwnPlayerDrawsItselfAndOthersGoIntoTheActiveSurface) {
  const th_assets::LevelMask mask = qvtest::FixtureMask();
  {
    th_sim::GameSim sim(th_sim::SimulationData(qvtest::FixtureLevel(), &mask, true), th_sim::Drawing::Window);
    ASSERT_TRUE(sim.ok()) << sim.log();
    CInstance* own = sim.EnterGameRoomAsHost();
    ASSERT_NE(own, nullptr);
    const double id = InstanceCreate(700, qvtest::kGround - 64, objPlayer);
    SetOn(id, var::image_xscale, 0.25);
    SetOn(id, var::image_yscale, 0.25);
    SetOn(id, var::image_blend, 255);  // red
    Set(own, var::x, 400);
    Set(own, var::y, qvtest::kGround - 64);
    Set(own, var::image_blend, 65280);  // green
    // The view stands still at (100, 0).
    Set(own, var::view_object, 0, -4);
    Set(own, var::view_xview, 0, 100);
    Set(own, var::view_yview, 0, 0);
    G(global::SurfaceActive) = -1;

    ASSERT_TRUE(GR_D3D_StartFrame());
    const double room = Call(own, own, fn::surface_create, qvtest::kW, qvtest::kH).Real();
    Call(own, own, fn::surface_set_target, room);
    Call(own, own, fn::draw_clear_alpha, 0, 0);
    for (double p : {double(own->id), id}) {
      CInstance* player = nullptr;
      for (CInstance* q : th_sim::InstancesOf(objPlayer))
        if (q->id == p) player = q;
      Instance_PerformEvent(player, player, 8, 0);
    }
    Call(own, own, fn::surface_reset_target);
    GR_D3D_EndFrame(true);

    // Colours read back as red + 256 green + 65536 blue.
    const auto pixel = [&](double surface, double x, double y) {
      return qvtest::CallBuiltin("surface_getpixel", {surface, x, y}).real();
    };
    const double active = G(global::SurfaceActive).Real();
    EXPECT_EQ(pixel(room, 400, qvtest::kGround - 64), 65280) << "the own player, drawn where it stands";
    EXPECT_EQ(pixel(room, 700, qvtest::kGround - 64), 0) << "the other player is not drawn with the own";
    EXPECT_EQ(pixel(active, 700 - 100, qvtest::kGround - 64), 255) << "the other player, in view coordinates";
    EXPECT_EQ(pixel(active, 400 - 100, qvtest::kGround - 64), 0);
  }
  th_sim::GameSim::Disconnect();
}

}  // namespace
