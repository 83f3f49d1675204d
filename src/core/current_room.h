// What the built-in library may ask of the current run-time room without knowing the world's
// types: its size and its tiles. The world fills the operations at start-up (runner wiring);
// while they are unset, there is no room: queries answer "nothing there".
#pragma once

#include <cstdint>

// One tile as the built-ins read and write it.
struct RoomTileRecord {
  float x = 0, y = 0;
  int32_t background = 0;
  int32_t left = 0, top = 0, width = 0, height = 0;
  float depth = 0;
  int32_t id = 0;
  float xscale = 1, yscale = 1;
  uint32_t blend = 0xFFFFFF;
  float alpha = 1;
  bool visible = true;
};

struct CurrentRoomOps {
  int32_t (*width)() = nullptr;
  int32_t (*height)() = nullptr;
  bool (*backgroundExists)(int32_t index) = nullptr;
  // Tiles by index in the room's list; ids are stable, indices shift on deletion.
  int32_t (*findTileIndex)(int32_t id) = nullptr;  // -1 when none
  bool (*getTile)(int32_t index, RoomTileRecord* out) = nullptr;
  bool (*setTile)(int32_t index, const RoomTileRecord& tile) = nullptr;
  // Appends a copy with the next tile id; returns its index (-1 when there is no room).
  int32_t (*addTile)(const RoomTileRecord& tile) = nullptr;
  void (*deleteTile)(int32_t index) = nullptr;
  void (*deleteTilesAt)(float x, float y, bool foreground) = nullptr;
  int32_t (*findTileAt)(float x, float y, bool foreground) = nullptr;
  // Layers: the tiles whose depth equals the given one in single precision.
  void (*layerHide)(float depth) = nullptr;
  void (*layerShow)(float depth) = nullptr;
  void (*layerShift)(float depth, float dx, float dy) = nullptr;
  void (*layerDelete)(float depth) = nullptr;
  void (*layerDeleteAt)(float depth, float x, float y) = nullptr;
  int32_t (*layerFind)(float depth, float x, float y) = nullptr;  // index or -1
  void (*layerDepth)(float depth, float newDepth) = nullptr;
};

// Null clears. The table is copied.
void CurrentRoom_SetOps(const CurrentRoomOps* ops);
const CurrentRoomOps& CurrentRoom_Ops();
