// Rooms: a template built from the game data keeps its stored record (placed instances and
// tiles); the run-time room copied from it when the room is entered holds the live instances in
// two lists, active (ascending filed depth) and deactivated, plus run-time tiles, eight
// background layers and eight views.
//
// This header is the data model; entering, copying, tiles and saving build on it.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
class IBuffer;
class CPhysicsWorld;

constexpr int32_t ROOM_BACKGROUNDS = 8;
constexpr int32_t ROOM_VIEWS = 8;

struct RoomBackground {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;
  float x = 0, y = 0;
  bool htiled = true, vtiled = true;
  float hspeed = 0, vspeed = 0;
  float xscale = 1, yscale = 1;
  int32_t blend = 0xFFFFFF;
  float alpha = 1;
  bool stretch = false;  // the game data asks for the room's size; scaled once sizes are known
};

struct RoomView {
  bool visible = false;
  int32_t xview = 0, yview = 0;
  int32_t wview = 640, hview = 480;
  int32_t xport = 0, yport = 0;
  int32_t wport = 640, hport = 480;
  float angle = 0;
  int32_t hborder = 32, vborder = 32;
  int32_t hspeed = -1, vspeed = -1;
  int32_t object = -1;   // the object or instance followed
  int32_t surface = -1;  // not touched by a reset
};

struct RoomTile {
  float x = 0, y = 0;
  int32_t background = -1;
  int32_t left = 0, top = 0, width = 0, height = 0;
  float depth = 0;
  int32_t id = 0;
  float xscale = 1, yscale = 1;
  int32_t blend = 0xFFFFFF;
  float alpha = 1;
  bool visible = true;
};

// A placed instance as stored with the template. The creation code is resolved when loaded.
struct RoomStoredInstance {
  int32_t x = 0, y = 0;
  int32_t object = 0;
  int32_t id = 0;
  CCode* creation_code = nullptr;  // shared by the template and its copies
  char* creation_code_text = nullptr;  // owned by the record (text games)
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha in the top byte
  float angle = 0;
};

struct RoomStoredTile {
  int32_t x = 0, y = 0;
  int32_t background = -1;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t depth = 0;
  int32_t id = 0;
  float xscale = 1, yscale = 1;
  uint32_t colour = 0xFFFFFFFF;
};

// The stored record of a template, owned by the template (shared by its run-time copies).
struct RoomData {
  char* name = nullptr;
  char* caption = nullptr;
  int32_t speed = 30;
  RoomStoredInstance* instances = nullptr;
  int32_t instance_count = 0;
  RoomStoredTile* tiles = nullptr;
  int32_t tile_count = 0;
};

// {first, last, count} over the next/prev links of CInstance; an instance is in at most one.
struct RoomInstanceList {
  CInstance* first = nullptr;
  CInstance* last = nullptr;
  int32_t count = 0;
};

class CRoom {
 public:
  CRoom() = default;
  // Resets (deleting the instances of both lists) and frees the room's own texts and arrays.
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  // Every field to its reset value; the instances of both lists are deleted; `data` dropped.
  void Reset();
  void SetName(const char* text);
  void SetCaption(const char* text);
  // Copies a template or another room. Fresh: the placed instances of the stored record are
  // made (their ids kept in to_create) and the tiles rebuilt from it; otherwise the run-time
  // tiles and instances of the source are copied.
  void CopyFrom(const CRoom* source, bool fresh);

  // A new instance with the next id, filed by depth and entered in InstanceHash; no event.
  CInstance* CreateInstance(float x, float y, int32_t objectIndex);
  // Files into `active` before the first instance of greater filed depth.
  void InsertByDepth(CInstance* inst);
  // Files each of these (all out of every list) as InsertByDepth would, one after another: an
  // instance goes after every listed one of equal depth, those filed here in their order.
  void InsertAllByDepth(CInstance* const* items, int32_t count);
  void Unlink(CInstance* inst);
  // Out of InstanceHash and its list, then deleted.
  void DeleteInstance(CInstance* inst);
  // Deletes every marked instance, active or deactivated.
  void PurgeDestroyed();
  void ApplyActivationChanges();
  void FreeActiveInstances();
  void FreeDeactivatedInstances();
  void ScrollBackgrounds();

  // Run-time tiles.
  int32_t AddTile(const RoomTile& tile);
  int32_t FindTileIndex(int32_t id);
  int32_t FindTileAt(int32_t px, int32_t py, bool foreground);
  void DeleteTilesAt(int32_t px, int32_t py, bool foreground);
  void DeleteTile(int32_t index);
  void ClearTiles();
  void SortTiles();

  // Saved-game record (room_save.cpp): settings, tiles and both instance lists. Load reads into
  // a freshly constructed room and leaves it detached: its instances are neither in InstanceHash
  // nor in their objects' lists, and LastTileId is not touched. False on input that is not
  // whole and valid (the room is then only fit for deletion).
  void Save(IBuffer* buffer);
  bool Load(IBuffer* buffer);

  int32_t tile_cache = -1;
  char* caption = nullptr;  // owned
  int32_t speed = 30;
  int32_t width = 640, height = 480;
  bool persistent = false;
  int32_t colour = 0xC0C0C0;
  bool show_colour = true;
  RoomBackground backgrounds[ROOM_BACKGROUNDS];
  bool views_enabled = false;
  bool clear_display = false;
  RoomView views[ROOM_VIEWS];
  char* creation_code_text = nullptr;  // owned
  CCode* creation_code = nullptr;      // shared by a template and its copies
  bool physics = false;
  int32_t gravity_x = 0, gravity_y = 0;
  float pixels_to_metres = 0;
  RoomInstanceList active;
  RoomInstanceList deactivated;
  int32_t* to_create = nullptr;  // ids of placed instances still to be created
  int32_t to_create_count = 0;
  RoomData* data = nullptr;      // the template's stored record
  CPhysicsWorld* physics_world = nullptr;
  RoomTile* tiles = nullptr;
  int32_t tile_count = 0;
  int32_t tile_capacity = 0;
  char* name = nullptr;  // owned (templates)
};

extern int32_t& LastTileId;  // set from the game-data header

// Removes the instance's own node from InstanceHash (a kept room's instance may share an id
// with one of the current room).
void Room_UnhashInstance(CInstance* inst);

// List helpers over the instances' links.
void RoomInstanceList_Append(RoomInstanceList* list, CInstance* inst);
void RoomInstanceList_Unlink(RoomInstanceList* list, CInstance* inst);
