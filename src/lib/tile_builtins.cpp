// Tile and tile-layer built-ins over the current room's tile operations.
#include "core/registration_table.h"
#include "lib/tile_builtins.h"

#include "core/builtin_table.h"
#include "core/current_room.h"
#include "core/error_report.h"
#include "core/real_convert.h"

namespace {

using Args = ScriptValue*;

int32_t I(const ScriptValue& v) { return qv::RoundToInt32(v.real); }
// Single precision cannot hold each integer above 16777216, so 16777217 gives 16777216 here and
// 16777217 through I. Which of the two a built-in uses therefore matters for large ids.
int32_t IF(const ScriptValue& v) { return qv::RoundToInt32(double(float(v.real))); }
float R(const ScriptValue& v) { return float(v.real); }
// True from 0.5 upwards after narrowing, so 0.49999999 already counts as true.
bool BF(const ScriptValue& v) { return float(v.real) >= 0.5f; }

// Fetched anew at each use, so no built-in keeps a table from an earlier room. A hook may be null
// and is tested before each call.
const CurrentRoomOps& Room() { return CurrentRoom_Ops(); }

// The index of the tile an id names; reports "Tile does not exist." when there is none.
int32_t TileIndex(int32_t id) {
  // An unset hook counts as no tile, so the script gets the same report as for an unknown id.
  int32_t index = Room().findTileIndex ? Room().findTileIndex(id) : -1;
  if (index < 0) Error_ReportRuntime("Tile does not exist.", false);
  return index;
}

// Reads the tile an id names, or reports and gives false.
bool ReadTile(int32_t id, int32_t* index, RoomTileRecord* tile) {
  *index = TileIndex(id);
  // The index is tested first, so getTile never sees a negative one. Only the missing id has been
  // reported by then; an unset or failing getTile gives false silently.
  return *index >= 0 && Room().getTile && Room().getTile(*index, tile);
}

// Getters: the field of the tile, 0 when there is none.
template <typename Field>
void Get(ScriptValue& r, int32_t id, Field field) {
  // The 0 is stored before the lookup, so it remains as the answer on each failing path. The field
  // argument is a small lambda that picks one member of the record.
  r = ScriptValue_Real(0);
  int32_t index;
  RoomTileRecord t;
  if (ReadTile(id, &index, &t)) r.real = field(t);
}

// Setters: change the tile and write it back.
template <typename Change>
void Set(int32_t id, Change change) {
  // A tile is changed by reading its whole record, altering a copy and storing the copy under the
  // same index. Members the lambda leaves alone keep their values, and nothing is written when the
  // read fails.
  int32_t index;
  RoomTileRecord t;
  if (!ReadTile(id, &index, &t)) return;
  change(t);
  if (Room().setTile) Room().setTile(index, t);
}

// The x and y getters narrow the id to single precision first, while the other getters round it in
// double precision.
void F_TileGetX(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, IF(a[0]), [](auto& t) { return t.x; }); }
void F_TileGetY(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, IF(a[0]), [](auto& t) { return t.y; }); }
void F_TileGetLeft(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.left; }); }
void F_TileGetTop(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.top; }); }
void F_TileGetWidth(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.width; }); }
void F_TileGetHeight(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.height; }); }
void F_TileGetDepth(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.depth; }); }
// Turns the flag into the number 1 or 0 for the script.
void F_TileGetVisible(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  Get(r, I(a[0]), [](auto& t) { return t.visible ? 1 : 0; });
}
void F_TileGetXscale(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.xscale; }); }
void F_TileGetYscale(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.yscale; }); }
void F_TileGetBlend(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.blend; }); }
void F_TileGetAlpha(ScriptValue& r, CInstance*, CInstance*, int, Args a) { Get(r, I(a[0]), [](auto& t) { return t.alpha; }); }
void F_TileGetBackground(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  Get(r, I(a[0]), [](auto& t) { return t.background; });
}

// Asks for the index directly and not through TileIndex, so an unknown id gives 0 without an error
// report.
void F_TileExists(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  r = ScriptValue_Real(Room().findTileIndex && Room().findTileIndex(I(a[0])) >= 0);
}

void F_TileSetPosition(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // The lambda may capture the arguments by reference because Set runs it before returning. Both
  // coordinates go in with one write-back.
  Set(I(a[0]), [&](RoomTileRecord& t) {
    t.x = R(a[1]);
    t.y = R(a[2]);
  });
}
void F_TileSetVisible(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  Set(I(a[0]), [&](RoomTileRecord& t) { t.visible = BF(a[1]); });
}
void F_TileSetBackground(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // The background index is narrowed to single precision before rounding, unlike the one in
  // tile_add.
  Set(I(a[0]), [&](RoomTileRecord& t) { t.background = IF(a[1]); });
}
void F_TileSetRegion(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // The four region values change together in one write-back, so the room never holds a
  // half-changed region.
  Set(I(a[0]), [&](RoomTileRecord& t) {
    t.left = IF(a[1]);
    t.top = IF(a[2]);
    t.width = IF(a[3]);
    t.height = IF(a[4]);
  });
}
void F_TileSetDepth(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  Set(I(a[0]), [&](RoomTileRecord& t) { t.depth = R(a[1]); });
}
void F_TileSetScale(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  Set(I(a[0]), [&](RoomTileRecord& t) {
    t.xscale = R(a[1]);
    t.yscale = R(a[2]);
  });
}
void F_TileSetBlend(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // The colour is rounded as a signed integer and then keeps its bits, so -1 becomes 0xFFFFFFFF.
  Set(I(a[0]), [&](RoomTileRecord& t) { t.blend = uint32_t(I(a[1])); });
}
void F_TileSetAlpha(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  Set(I(a[0]), [&](RoomTileRecord& t) { t.alpha = R(a[1]); });
}
void F_TileDelete(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // Deleting needs only the index, so the record is not read. An unknown id is reported by
  // TileIndex and nothing is deleted.
  int32_t index = TileIndex(I(a[0]));
  if (index >= 0 && Room().deleteTile) Room().deleteTile(index);
}

void F_TileAdd(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  // Set first so that each early exit below answers -1.
  r = ScriptValue_Real(-1);
  int32_t back = I(a[0]);
  // An unset hook is treated like a missing background, so no tile can be added until the room
  // supplies it.
  if (!Room().backgroundExists || !Room().backgroundExists(back)) {
    Error_ReportRuntime("Background does not exist.", false);
    return;
  }
  // Only the members assigned below come from the script; the rest, such as scale and alpha, keep
  // what a new record starts with.
  RoomTileRecord t;
  t.background = back;
  t.left = I(a[1]);
  t.top = I(a[2]);
  t.width = I(a[3]);
  t.height = I(a[4]);
  t.x = R(a[5]);
  t.y = R(a[6]);
  t.depth = R(a[7]);
  // Both hooks are required before anything is added, because without getTile the new tile's id
  // could not be handed back.
  if (!Room().addTile || !Room().getTile) return;
  // addTile answers with an index, while scripts work with ids, so the stored record is read back
  // for its id. If that fails the result stays -1.
  int32_t index = Room().addTile(t);
  RoomTileRecord added;
  if (index >= 0 && Room().getTile(index, &added)) r.real = added.id;
}

// The id of the tile at an index, -1 for none.
double IdAt(int32_t index) {
  RoomTileRecord t;
  // The tests run from left to right, so the record is read only after getTile has filled it.
  return index >= 0 && Room().getTile && Room().getTile(index, &t) ? t.id : -1;
}

void F_TileFind(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  // The point is rounded to whole numbers before the search, so 10.6 looks at 11. The found index
  // is turned into an id, and no tile or no hook gives -1.
  r = ScriptValue_Real(Room().findTileAt ? IdAt(Room().findTileAt(float(I(a[0])), float(I(a[1])), a[2].real >= 0.5)) : -1);
}
void F_TileDeleteAt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // Takes the same rounded point and flag as tile_find, but hands them to the room to delete
  // there; nothing is reported when no tile is found.
  if (Room().deleteTilesAt) Room().deleteTilesAt(float(I(a[0])), float(I(a[1])), a[2].real >= 0.5);
}

void F_TileLayerHide(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // A layer is named by its depth. It is narrowed to single precision just as tile_add and
  // tile_set_depth do when they store a depth, so equal script numbers stay equal. The other layer
  // built-ins follow this too.
  if (Room().layerHide) Room().layerHide(R(a[0]));
}
void F_TileLayerShow(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  if (Room().layerShow) Room().layerShow(R(a[0]));
}
void F_TileLayerShift(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  if (Room().layerShift) Room().layerShift(R(a[0]), R(a[1]), R(a[2]));
}
void F_TileLayerDepth(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  // Both arguments are depths: the layer to change and its new value.
  if (Room().layerDepth) Room().layerDepth(R(a[0]), R(a[1]));
}
void F_TileLayerDelete(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  if (Room().layerDelete) Room().layerDelete(R(a[0]));
}
void F_TileLayerDeleteAt(ScriptValue&, CInstance*, CInstance*, int, Args a) {
  if (Room().layerDeleteAt) Room().layerDeleteAt(R(a[0]), R(a[1]), R(a[2]));
}
void F_TileLayerFind(ScriptValue& r, CInstance*, CInstance*, int, Args a) {
  // layerFind gives an index, which IdAt turns into an id; -1 stands for no tile as well as for an
  // unset hook.
  r = ScriptValue_Real(Room().layerFind ? IdAt(Room().layerFind(R(a[0]), R(a[1]), R(a[2]))) : -1);
}

// Writes the count once and uses it for both the template argument and the entry, so the two
// cannot drift apart.
#define QV_TILE_FN(name, f, n) {name, Builtin_Counted<f, n>, n}
QV_REGISTRATION_TABLE constexpr BuiltinEntry kFunctions[] = {
    QV_TILE_FN("tile_get_x", F_TileGetX, 1),
    QV_TILE_FN("tile_get_y", F_TileGetY, 1),
    QV_TILE_FN("tile_get_left", F_TileGetLeft, 1),
    QV_TILE_FN("tile_get_top", F_TileGetTop, 1),
    QV_TILE_FN("tile_get_width", F_TileGetWidth, 1),
    QV_TILE_FN("tile_get_height", F_TileGetHeight, 1),
    QV_TILE_FN("tile_get_depth", F_TileGetDepth, 1),
    QV_TILE_FN("tile_get_visible", F_TileGetVisible, 1),
    QV_TILE_FN("tile_get_xscale", F_TileGetXscale, 1),
    QV_TILE_FN("tile_get_yscale", F_TileGetYscale, 1),
    QV_TILE_FN("tile_get_blend", F_TileGetBlend, 1),
    QV_TILE_FN("tile_get_alpha", F_TileGetAlpha, 1),
    QV_TILE_FN("tile_get_background", F_TileGetBackground, 1),
    QV_TILE_FN("tile_set_visible", F_TileSetVisible, 2),
    QV_TILE_FN("tile_set_background", F_TileSetBackground, 2),
    QV_TILE_FN("tile_set_region", F_TileSetRegion, 5),
    QV_TILE_FN("tile_set_position", F_TileSetPosition, 3),
    QV_TILE_FN("tile_set_depth", F_TileSetDepth, 2),
    QV_TILE_FN("tile_set_scale", F_TileSetScale, 3),
    QV_TILE_FN("tile_set_blend", F_TileSetBlend, 2),
    QV_TILE_FN("tile_set_alpha", F_TileSetAlpha, 2),
    QV_TILE_FN("tile_add", F_TileAdd, 8),
    QV_TILE_FN("tile_find", F_TileFind, 3),
    QV_TILE_FN("tile_exists", F_TileExists, 1),
    QV_TILE_FN("tile_delete", F_TileDelete, 1),
    QV_TILE_FN("tile_delete_at", F_TileDeleteAt, 3),
    QV_TILE_FN("tile_layer_hide", F_TileLayerHide, 1),
    QV_TILE_FN("tile_layer_show", F_TileLayerShow, 1),
    QV_TILE_FN("tile_layer_delete", F_TileLayerDelete, 1),
    QV_TILE_FN("tile_layer_shift", F_TileLayerShift, 3),
    QV_TILE_FN("tile_layer_find", F_TileLayerFind, 3),
    QV_TILE_FN("tile_layer_delete_at", F_TileLayerDeleteAt, 3),
    QV_TILE_FN("tile_layer_depth", F_TileLayerDepth, 2),
};
#undef QV_TILE_FN

}  // namespace

// Registers the rows in table order. The routines look up the room's hooks only when called, so
// this needs no room to exist yet.
void InitTileFunctions() {
  for (const BuiltinEntry& e : kFunctions) Code_Function_Register(e.name, e.routine, e.argCount);
}
