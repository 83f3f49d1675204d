/*
 * Serves tile queries and edits on the current room through a table of functions that the core
 * calls. Each operation looks up Room_Current() anew, so the table stays valid across room changes
 * and answers with 0, -1, false or no effect when there is no room. Tiles cross the boundary as
 * RoomTileRecord copies, converted in both directions. Layer operations select tiles by depth and
 * work directly on the room's array.
 */
#include "world/room_tile_ops.h"

#include "core/current_room.h"
#include "data/background.h"
#include "world/room.h"
#include "world/run_state.h"

namespace {

RoomTileRecord ToRecord(const RoomTile& t) {
  RoomTileRecord r;
  r.x = t.x, r.y = t.y;
  r.background = t.background;
  r.left = t.left, r.top = t.top, r.width = t.width, r.height = t.height;
  r.depth = t.depth;
  r.id = t.id;
  r.xscale = t.xscale, r.yscale = t.yscale;
  r.blend = static_cast<uint32_t>(t.blend);
  r.alpha = t.alpha;
  r.visible = t.visible;
  return r;
}

// The id comes from the caller and the one in the record is ignored, so writing a record back
// cannot change a tile's identity.
RoomTile FromRecord(const RoomTileRecord& r, int32_t id) {
  RoomTile t;
  t.x = r.x, t.y = r.y;
  t.background = r.background;
  t.left = r.left, t.top = r.top, t.width = r.width, t.height = r.height;
  t.depth = r.depth;
  t.id = id;
  t.xscale = r.xscale, t.yscale = r.yscale;
  t.blend = static_cast<int32_t>(r.blend);
  t.alpha = r.alpha;
  t.visible = r.visible;
  return t;
}

// The pointer leads into the room's own array, so it is good only until tiles are added, removed
// or sorted.
RoomTile* TileAt(int32_t index) {
  CRoom* room = Room_Current();
  return room != nullptr && index >= 0 && index < room->tile_count ? &room->tiles[index] : nullptr;
}

// Visits the tiles whose depth equals the given one in single precision.
template <typename F>
void ForLayer(float depth, F f) {
  // Walks forward by index, so the callback must not remove or reorder tiles; the deleting
  // operations below have their own loops.
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  for (int32_t i = 0; i < room->tile_count; ++i)
    if (static_cast<float>(room->tiles[i].depth) == depth) f(room, i);
}

// The left and top edges belong to the tile, the right and bottom ones do not: at x 32 with width
// 16 and scale 2 it covers 32 up to, but not including, 64. A zero or negative scale covers
// nothing.
bool Covers(const RoomTile& t, float x, float y) {
  return x >= t.x && y >= t.y && x < t.x + t.width * t.xscale && y < t.y + t.height * t.yscale;
}

const CurrentRoomOps kOps = [] {
  CurrentRoomOps o;
  o.width = [] { return Room_Current() != nullptr ? Room_Current()->width : 0; };
  o.height = [] { return Room_Current() != nullptr ? Room_Current()->height : 0; };
  o.backgroundExists = Background_Exists;
  o.findTileIndex = [](int32_t id) { return Room_Current() != nullptr ? Room_Current()->FindTileIndex(id) : -1; };
  o.getTile = [](int32_t index, RoomTileRecord* out) {
    const RoomTile* t = TileAt(index);
    if (t != nullptr) *out = ToRecord(*t);
    return t != nullptr;
  };
  o.setTile = [](int32_t index, const RoomTileRecord& r) {
    RoomTile* t = TileAt(index);
    // Every field but the id is replaced.
    if (t != nullptr) *t = FromRecord(r, t->id);
    return t != nullptr;
  };
  o.addTile = [](const RoomTileRecord& r) {
    return Room_Current() != nullptr ? Room_Current()->AddTile(FromRecord(r, 0)) : -1;
  };
  o.deleteTile = [](int32_t index) {
    if (TileAt(index) != nullptr) Room_Current()->DeleteTile(index);
  };
  // Coordinates lose their fraction towards zero before the room sees them: 10.9 becomes 10 and
  // -0.5 becomes 0.
  o.deleteTilesAt = [](float x, float y, bool foreground) {
    if (Room_Current() != nullptr)
      Room_Current()->DeleteTilesAt(static_cast<int32_t>(x), static_cast<int32_t>(y), foreground);
  };
  o.findTileAt = [](float x, float y, bool foreground) {
    return Room_Current() != nullptr
               ? Room_Current()->FindTileAt(static_cast<int32_t>(x), static_cast<int32_t>(y), foreground)
               : -1;
  };
  o.layerHide = [](float depth) { ForLayer(depth, [](CRoom* r, int32_t i) { r->tiles[i].visible = false; }); };
  o.layerShow = [](float depth) { ForLayer(depth, [](CRoom* r, int32_t i) { r->tiles[i].visible = true; }); };
  o.layerShift = [](float depth, float dx, float dy) {
    ForLayer(depth, [&](CRoom* r, int32_t i) {
      r->tiles[i].x += dx;
      r->tiles[i].y += dy;
    });
  };
  o.layerDelete = [](float depth) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    // Counts down so that closing the gap of a deleted tile does not move one still to be visited.
    for (int32_t i = room->tile_count - 1; i >= 0; --i)
      if (static_cast<float>(room->tiles[i].depth) == depth) room->DeleteTile(i);
  };
  o.layerDeleteAt = [](float depth, float x, float y) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (int32_t i = room->tile_count - 1; i >= 0; --i)
      if (static_cast<float>(room->tiles[i].depth) == depth && Covers(room->tiles[i], x, y)) room->DeleteTile(i);
  };
  // The visit runs on to the end; the test on `found` keeps the first match, the one with the
  // lowest index.
  o.layerFind = [](float depth, float x, float y) {
    int32_t found = -1;
    ForLayer(depth, [&](CRoom* r, int32_t i) {
      if (found < 0 && Covers(r->tiles[i], x, y)) found = i;
    });
    return found;
  };
  // Sorting waits until the whole layer has its new depth, because reordering during the walk
  // would upset its indices. Tile indices fetched earlier may be stale afterwards.
  o.layerDepth = [](float depth, float newDepth) {
    ForLayer(depth, [&](CRoom* r, int32_t i) { r->tiles[i].depth = newDepth; });
    if (Room_Current() != nullptr) Room_Current()->SortTiles();
  };
  return o;
}();

}  // namespace

void RoomTileOps_Connect() { CurrentRoom_SetOps(&kOps); }
void RoomTileOps_Disconnect() { CurrentRoom_SetOps(nullptr); }
