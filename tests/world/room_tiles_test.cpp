// The tile built-ins over a real run-time room entered from a template: the stored tiles and
// those the room built-ins added to the template come into the room, and the built-ins find,
// change, layer and delete them there; the template keeps what it had.
// qv-test-link: lib
#include <gtest/gtest.h>

#include <vector>

#include "core/error_report.h"
#include "data/background.h"
#include "data/resource_loaders.h"
#include "lib/tile_builtins.h"
#include "support/builtin_call.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/room_tile_ops.h"
#include "world/run_main.h"
#include "world/run_state.h"

namespace {

using qvtest::CallBuiltin;

class RoomTiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("tile_add") < 0) InitTileFunctions();
  }
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    Run_EarlyInit();
    Resources_ReleaseAll();
    back_ = Background_CreateEmpty();
    LastTileId = 10000000;
    // Template 0: two stored tiles at depths 100 and -5, one more stored by room_tile_add's path
    // and one added to its run-time tiles by room_tile_add_ext's.
    auto* t = new CRoom();
    t->data = new RoomData();
    Room_Insert(0, t);
    RoomStoredTile s;
    s.background = back_;
    s.width = s.height = 16;
    s.depth = 100;
    s.x = 0, s.y = 0;
    stored_.push_back(Room_AddStoredTile(0, s));
    s.depth = -5, s.x = 32;
    stored_.push_back(Room_AddStoredTile(0, s));
    s.depth = 100, s.x = 64;
    stored_.push_back(Room_AddStoredTile(0, s));
    RoomTile extra;
    extra.background = back_;
    extra.width = extra.height = 8;
    extra.x = 96;
    extra.depth = 100;
    EXPECT_EQ(Room_AddTemplateTile(0, extra), 0);
    extraId_ = Room_Template(0)->tiles[0].id;
    room_.CopyFrom(Room_Template(0), true);
    Room_SetCurrent(&room_);
    RoomTileOps_Connect();
  }
  void TearDown() override {
    RoomTileOps_Disconnect();
    Room_SetCurrent(nullptr);
    room_.Reset();
    Room_Free();
    Resources_ReleaseAll();
    World_FreeAll();
    Error_ResetState();
  }
  static qvtest::Val Call(const char* name, std::vector<qvtest::Val> args = {}) {
    return CallBuiltin(name, std::move(args));
  }
  int32_t back_ = -1;
  std::vector<int32_t> stored_;
  int32_t extraId_ = 0;
  CRoom room_;
};

TEST_F(RoomTiles, TheEnteredRoomHoldsStoredAndAddedTiles) {
  EXPECT_EQ(stored_, (std::vector<int32_t>{10000001, 10000002, 10000003}));
  EXPECT_EQ(extraId_, 10000004);
  struct Case {
    int32_t id;
    double x, depth, width;
  } cases[] = {{10000001, 0, 100, 16}, {10000002, 32, -5, 16}, {10000003, 64, 100, 16}, {10000004, 96, 100, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call("tile_exists", {c.id}).real(), 1) << c.id;
    EXPECT_EQ(Call("tile_get_x", {c.id}).real(), c.x) << c.id;
    EXPECT_EQ(Call("tile_get_depth", {c.id}).real(), c.depth) << c.id;
    EXPECT_EQ(Call("tile_get_width", {c.id}).real(), c.width) << c.id;
  }
  // A stored tile without a colour of its own shows white and opaque.
  EXPECT_EQ(Call("tile_get_blend", {10000001}).real(), 0xFFFFFF);
  EXPECT_EQ(Call("tile_get_alpha", {10000001}).real(), 1);
  // tile_find by side: the foreground tile (depth < 0) at 40,4; the background one at 4,4.
  EXPECT_EQ(Call("tile_find", {40, 4, 1}).real(), 10000002);
  EXPECT_EQ(Call("tile_find", {4, 4, 0}).real(), 10000001);
  EXPECT_EQ(Call("tile_find", {40, 4, 0}).real(), -1);
}

TEST_F(RoomTiles, LayersAndEditsChangeOnlyTheRunningRoom) {
  Call("tile_layer_hide", {100});
  EXPECT_EQ(Call("tile_get_visible", {10000001}).real(), 0);
  EXPECT_EQ(Call("tile_get_visible", {10000004}).real(), 0);
  EXPECT_EQ(Call("tile_get_visible", {10000002}).real(), 1);
  Call("tile_layer_shift", {100, 10, 1});
  EXPECT_EQ(Call("tile_get_x", {10000003}).real(), 74);
  EXPECT_EQ(Call("tile_layer_find", {100, 75, 2}).real(), 10000003);
  Call("tile_layer_depth", {-5, 7});
  EXPECT_EQ(Call("tile_get_depth", {10000002}).real(), 7);
  const double added = Call("tile_add", {back_, 0, 0, 4, 4, 200, 200, 3}).real();
  EXPECT_EQ(added, 10000005);
  Call("tile_delete", {10000001});
  EXPECT_EQ(Call("tile_exists", {10000001}).real(), 0);
  Call("tile_layer_delete", {100});
  EXPECT_EQ(room_.tile_count, 2);  // the tile at depth 7 and the added one
  EXPECT_EQ(Call("tile_exists", {added}).real(), 1);

  // The template is untouched: entering again brings every tile back as it was.
  room_.CopyFrom(Room_Template(0), true);
  EXPECT_EQ(room_.tile_count, 4);
  EXPECT_EQ(Call("tile_get_x", {10000003}).real(), 64);
  EXPECT_EQ(Call("tile_get_visible", {10000001}).real(), 1);
  // Clearing the template's run-time tiles keeps its stored ones.
  Room_Template(0)->ClearTiles();
  room_.CopyFrom(Room_Template(0), true);
  EXPECT_EQ(room_.tile_count, 3);
  EXPECT_EQ(Call("tile_exists", {10000004}).real(), 0);
}

}  // namespace
