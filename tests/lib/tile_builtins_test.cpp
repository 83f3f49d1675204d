/*
 * Checks the tile built-ins against a fake room held in a global list, so no real room has to be
 * loaded. A script call reaches the room through a table of callbacks, and those read and change
 * the list. Scripts name tiles by id while the callbacks work with list indexes, and much of what
 * is tested rests on that difference. The fixture installs an empty room and the table before each
 * test and unsets the table afterwards; a last test runs with no table at all.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/current_room.h"
#include "core/error_report.h"
#include "lib/tile_builtins.h"
#include "support/builtin_call.h"

using qvtest::CallBuiltin;
using qvtest::Val;

namespace {

// A room of tiles kept in a list, with the operations the world gives the built-ins.
struct FakeRoom {
  std::vector<RoomTileRecord> tiles;
  // Raised before it is used, so the first tile gets 10000001. It does not go down when a tile is
  // deleted, so ids are not reused within a test.
  int32_t lastId = 10000000;
};
// Global because the callbacks capture nothing and have no other way to reach the room.
FakeRoom g_room;

// The left and top edges belong to the tile, the right and bottom ones do not: a 16 wide tile at 0
// covers x from 0 up to but not including 16. The scale stretches the size and leaves the corner
// in place.
bool Covers(const RoomTileRecord& t, float x, float y) {
  return x >= t.x && y >= t.y && x < t.x + t.width * t.xscale && y < t.y + t.height * t.yscale;
}

CurrentRoomOps FakeOps() {
  CurrentRoomOps ops;
  ops.width = [] { return 640; };
  ops.height = [] { return 480; };
  ops.backgroundExists = [](int32_t i) { return i >= 0 && i < 3; };
  ops.findTileIndex = [](int32_t id) {
    for (size_t i = 0; i < g_room.tiles.size(); ++i)
      if (g_room.tiles[i].id == id) return int32_t(i);
    return -1;
  };
  ops.getTile = [](int32_t i, RoomTileRecord* out) {
    if (i < 0 || size_t(i) >= g_room.tiles.size()) return false;
    *out = g_room.tiles[i];
    return true;
  };
  ops.setTile = [](int32_t i, const RoomTileRecord& t) {
    if (i < 0 || size_t(i) >= g_room.tiles.size()) return false;
    g_room.tiles[i] = t;
    return true;
  };
  // The room picks the id and overwrites the one in the record. What it returns is the index, not
  // the id.
  ops.addTile = [](const RoomTileRecord& t) {
    g_room.tiles.push_back(t);
    g_room.tiles.back().id = ++g_room.lastId;
    return int32_t(g_room.tiles.size() - 1);
  };
  // Later tiles move down by one index, so an index found before a delete must be looked up again.
  // The index has to be valid, since it is not checked here.
  ops.deleteTile = [](int32_t i) { g_room.tiles.erase(g_room.tiles.begin() + i); };
  // Depths below 0 are foreground; 0 itself counts as background. Where tiles overlap, the first
  // in the list wins.
  ops.findTileAt = [](float x, float y, bool foreground) {
    for (size_t i = 0; i < g_room.tiles.size(); ++i)
      if ((g_room.tiles[i].depth < 0) == foreground && Covers(g_room.tiles[i], x, y)) return int32_t(i);
    return -1;
  };
  // Layers match by exact equality, so a depth such as 0.1 must be narrowed to float the same way
  // when it is stored and when it is looked up.
  ops.layerHide = [](float d) {
    for (auto& t : g_room.tiles)
      if (t.depth == d) t.visible = false;
  };
  ops.layerShift = [](float d, float dx, float dy) {
    for (auto& t : g_room.tiles)
      if (t.depth == d) t.x += dx, t.y += dy;
  };
  ops.layerFind = [](float d, float x, float y) {
    for (size_t i = 0; i < g_room.tiles.size(); ++i)
      if (g_room.tiles[i].depth == d && Covers(g_room.tiles[i], x, y)) return int32_t(i);
    return -1;
  };
  return ops;
}

class TileBuiltins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("tile_add") < 0) InitTileFunctions();
  }
  void SetUp() override {
    g_room = FakeRoom();
    CurrentRoomOps ops = FakeOps();
    CurrentRoom_SetOps(&ops);
    Error_ResetState();
    Core_ErrorState().dialogs = false;
  }
  void TearDown() override {
    CurrentRoom_SetOps(nullptr);
    Error_ResetState();
  }
  static std::string Error() { return qvtest::LastErrorText(); }
  // Adds a 16 by 16 piece from the top left of the background, which must be 0, 1 or 2 to be
  // accepted.
  static Val Add(double back, double x, double y, double depth) {
    return CallBuiltin("tile_add", {back, 0, 0, 16, 16, x, y, depth});
  }
};

TEST_F(TileBuiltins, AddGivesGrowingIdsAndDeleteForgetsThem) {
  Val a = Add(0, 10, 20, 5), b = Add(1, 0, 0, 5);
  EXPECT_GT(b.real(), a.real());
  EXPECT_EQ(CallBuiltin("tile_get_x", {a}).real(), 10);
  EXPECT_EQ(CallBuiltin("tile_get_blend", {a}).real(), 0xFFFFFF);
  EXPECT_EQ(CallBuiltin("tile_get_xscale", {a}).real(), 1);
  EXPECT_EQ(CallBuiltin("tile_get_visible", {a}).real(), 1);
  CallBuiltin("tile_delete", {a});
  EXPECT_EQ(CallBuiltin("tile_exists", {a}).real(), 0);
  // Asking whether a deleted tile exists is silent; reading one of its fields answers 0 and
  // reports an error.
  EXPECT_TRUE(Error().empty());
  EXPECT_EQ(CallBuiltin("tile_get_x", {a}).real(), 0);
  EXPECT_NE(Error().find("Tile does not exist."), std::string::npos);
  EXPECT_EQ(CallBuiltin("tile_get_background", {b}).real(), 1);  // b's index moved; its id did not

  Error_ResetState();
  // The fake room has backgrounds 0 to 2, so 7 is refused with -1 and an error.
  EXPECT_EQ(Add(7, 0, 0, 0).real(), -1);
  EXPECT_NE(Error().find("Background does not exist."), std::string::npos);
}

TEST_F(TileBuiltins, SettersAndLayers) {
  Val t = Add(0, 0, 0, 5);
  CallBuiltin("tile_set_background", {t, 999});  // not checked
  EXPECT_EQ(CallBuiltin("tile_get_background", {t}).real(), 999);
  // Halves round to the even neighbour: 1.5 and 2.5 both become 2.
  CallBuiltin("tile_set_region", {t, 1.5, 2.5, 3, 4});
  EXPECT_EQ(CallBuiltin("tile_get_left", {t}).real(), 2);
  EXPECT_EQ(CallBuiltin("tile_get_top", {t}).real(), 2);
  CallBuiltin("tile_set_alpha", {t, 3});  // not clamped
  EXPECT_EQ(CallBuiltin("tile_get_alpha", {t}).real(), 3);

  CallBuiltin("tile_set_depth", {t, 0.1});
  CallBuiltin("tile_layer_hide", {0.1});
  EXPECT_EQ(CallBuiltin("tile_get_visible", {t}).real(), 0);

  // No tile lies at this depth, so nothing may move.
  CallBuiltin("tile_layer_shift", {1000000, 5, 0});
  EXPECT_EQ(CallBuiltin("tile_get_x", {t}).real(), 0);
  CallBuiltin("tile_set_position", {t, 100, 100});
  CallBuiltin("tile_layer_shift", {0.1, 5, -5});
  EXPECT_EQ(CallBuiltin("tile_get_x", {t}).real(), 105);
  EXPECT_EQ(CallBuiltin("tile_get_y", {t}).real(), 95);
  // The tile now has its corner at (105, 95), so (106, 96) is just inside it and (0, 0) is empty.
  EXPECT_EQ(CallBuiltin("tile_layer_find", {0.1, 106, 96}).real(), t.real());
  EXPECT_EQ(CallBuiltin("tile_layer_find", {0.1, 0, 0}).real(), -1);

  // Depth -10 makes this a foreground tile. The last argument of tile_find picks the side: 1 finds
  // it, while 0 finds nothing at (1, 1) because the other tile has moved away.
  Val front = Add(0, 0, 0, -10);
  EXPECT_EQ(CallBuiltin("tile_find", {1, 1, 1}).real(), front.real());
  EXPECT_EQ(CallBuiltin("tile_find", {1, 1, 0}).real(), -1);
  EXPECT_TRUE(Error().empty());
}

// Uses no fixture, so it registers the functions and clears the table itself, and it passes when
// run alone or first.
TEST(TileBuiltinsWithoutRoom, AnswerNothingThere) {
  if (qvtest::BuiltinId("tile_add") < 0) InitTileFunctions();
  CurrentRoom_SetOps(nullptr);
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  EXPECT_EQ(CallBuiltin("tile_exists", {1}).real(), 0);
  EXPECT_EQ(CallBuiltin("tile_find", {1, 1, 1}).real(), -1);
  EXPECT_EQ(CallBuiltin("tile_get_x", {1}).real(), 0);
  EXPECT_NE(qvtest::LastErrorText().find("Tile does not exist."), std::string::npos);
  Error_ResetState();
}

}  // namespace
