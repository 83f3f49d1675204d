// The resource built-ins: scripts inspect and change sprites, backgrounds, sounds, fonts,
// paths, scripts, time lines, objects and rooms, and look resources up by name.
#pragma once

#include <cstdint>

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

// What the built-ins need of the areas above (the world's objects, rooms and time lines, the
// audio tables, the font table, the instances showing a sprite). Registered by the composition
// root; without them those families behave as for missing resources.
struct ResourceBuiltinHooks {
  ResourceTableHooks objects, rooms, timeLines, sounds, audio, fonts;
  ObjectResourceHooks objectFields;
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
