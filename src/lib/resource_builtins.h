// The resource built-ins: scripts inspect and change sprites, backgrounds, sounds, fonts,
// paths, scripts, time lines, objects and rooms, and look resources up by name.
#pragma once

#include <cstdint>

#include "core/current_room.h"

// A resource table of another area, seen by index and name. Null entries answer as for a
// missing resource.
struct ResourceTableHooks {
  bool (*exists)(int32_t index) = nullptr;
  const char* (*name)(int32_t index) = nullptr;  // "<undefined>" when missing
  int32_t (*find)(const char* name) = nullptr;   // first index of that name, -1 when none
};

enum class ObjectField : int32_t { Sprite, Solid, Visible, Depth, Persistent, Mask, Parent, Physics };

// The object table of the world, for the object family.
struct ObjectResourceHooks {
  int32_t (*get)(int32_t index, ObjectField field) = nullptr;  // an existing object's field
  void (*set)(int32_t index, ObjectField field, int32_t value) = nullptr;
  int32_t (*add)() = nullptr;               // a new empty object, its index
  bool (*remove)(int32_t index) = nullptr;  // deletes the object
  void (*rebuildLists)() = nullptr;         // the per-event object lists, after a parent change
};

// The time-line table of the world, for the time-line family (existence through `timeLines`).
struct TimeLineResourceHooks {
  bool (*remove)(int32_t index) = nullptr;
  void (*momentClear)(int32_t index, int32_t step) = nullptr;
  void (*clear)(int32_t index) = nullptr;
  // Sets the script of the moment at `step`, adding the moment when there is none.
  void (*momentSetScript)(int32_t index, int32_t step, int32_t script) = nullptr;
};

enum class RoomField : int32_t { Width, Height, Persistent, Colour, ShowColour, ViewsEnabled };

struct RoomBackgroundSetting {
  bool visible = false, foreground = false;
  int32_t background = -1;
  float x = 0, y = 0;
  bool htiled = false, vtiled = false;
  float hspeed = 0, vspeed = 0, alpha = 1;
};

struct RoomViewSetting {
  bool visible = false;
  int32_t xview = 0, yview = 0, wview = 0, hview = 0;
  int32_t xport = 0, yport = 0, wport = 0, hport = 0;
  int32_t hborder = 0, vborder = 0, hspeed = 0, vspeed = 0, object = -1;
};

// The room templates of the world, for the room family. Every operation is called only for an
// existing template (the family tests `rooms.exists` first), except add.
struct RoomResourceHooks {
  void (*setField)(int32_t room, RoomField field, int32_t value) = nullptr;
  void (*setCaption)(int32_t room, const char* text) = nullptr;
  void (*setCode)(int32_t room, const char* text) = nullptr;  // null clears
  void (*setBackground)(int32_t room, int32_t layer, const RoomBackgroundSetting& setting) = nullptr;
  void (*setView)(int32_t room, int32_t view, const RoomViewSetting& setting) = nullptr;
  int32_t (*add)() = nullptr;                       // a new empty template, its index
  int32_t (*duplicate)(int32_t room) = nullptr;     // -1 when nothing was made
  bool (*assign)(int32_t to, int32_t from) = nullptr;
  int32_t (*instanceAdd)(int32_t room, float x, float y, int32_t object) = nullptr;  // the new id
  void (*instanceClear)(int32_t room) = nullptr;
  int32_t (*storedTileAdd)(int32_t room, const RoomTileRecord& tile) = nullptr;  // the new id
  int32_t (*tileAdd)(int32_t room, const RoomTileRecord& tile) = nullptr;  // its place in the array
  void (*tileClear)(int32_t room) = nullptr;
};

// The legacy sound table of the audio area, for the sound family's edits and getters (existence
// and names through `sounds`). Called for any index: a missing sound gives the stated default.
struct SoundResourceHooks {
  int32_t (*add)(const char* file, int32_t kind, bool preload) = nullptr;  // the new index, -1
  bool (*replace)(int32_t index, const char* file, int32_t kind, bool preload) = nullptr;
  bool (*remove)(int32_t index) = nullptr;
  void (*discard)(int32_t index) = nullptr;  // frees what the sound hardware holds of it
  void (*restore)(int32_t index) = nullptr;  // prepares it for the sound hardware again
  int32_t (*kind)(int32_t index) = nullptr;     // -1 when missing
  int32_t (*preload)(int32_t index) = nullptr;  // 0 or 1, -1 when missing
};

// What the built-ins need of the areas above (the world's objects, rooms and time lines, the
// audio tables, the font table, the instances showing a sprite). Registered by the composition
// root; without them those families behave as for missing resources.
struct ResourceBuiltinHooks {
  ResourceTableHooks objects, rooms, timeLines, sounds, audio, fonts;
  ObjectResourceHooks objectFields;
  TimeLineResourceHooks timeLineEdits;
  RoomResourceHooks roomEdits;
  SoundResourceHooks soundEdits;
  // Marks the bounding box of every instance (active or not) showing the sprite as dirty.
  void (*markSpriteInstancesDirty)(int32_t sprite) = nullptr;
};
void ResourceBuiltins_SetHooks(const ResourceBuiltinHooks& hooks);

// Registers the family, in the order of the function-id contract.
void Function_Resource_Init();

// The index of the first resource of that name over every table (objects, sprites, legacy
// sounds, audio sounds, backgrounds, paths, fonts, time lines, scripts, rooms), -1 when none:
// the constant resolver's resource finder.
int32_t Resource_FindIndexByName(const char* name);
// The same look-up with the asset type of the table that held the name (asset_get_type's
// numbers: object 0, sprite 1, sound 2, room 3, background 4, path 5, script 6, font 7, time
// line 8); -1 and type -1 when none does.
int32_t Resource_Resolve(const char* name, int32_t* type);
