// The game's resource catalogue: every sprite, background, sound, script, object and room at the
// index the game code uses, with the properties the game relies on. The level's own entries
// (the room pieces' sizes, the house mask's box and the placed instances of the game room) come
// from the level description, so the catalogue is built from a loaded level.
//
// The generator writes the game data from this table (through manifest_text.h, which the level
// check's simulation reads as well) and the catalogue test compares the built file with it, so
// there is one place that says what the game data holds.
#pragma once

#include <string>
#include <vector>

#include "level.h"

namespace th_assets {

// Where a sprite's bounding box comes from.
enum class BoxMode { Automatic = 0, Full = 1, Manual = 2 };

struct SpriteEntry {
  std::string name;
  int width = 0, height = 0;
  int originX = 0, originY = 0;
  int frames = 1;
  BoxMode boxMode = BoxMode::Full;
  int left = 0, top = 0, right = 0, bottom = 0;  // the bounding box, inclusive
  bool precise = false;                          // per-pixel collisions
  bool level = false;                            // drawn from the level description
  bool picture = true;                           // false: never drawn, so no picture on a page
};

struct BackgroundEntry {
  std::string name;
  int width = 0, height = 0;
};

// Every sound is a WAV file of the game data played through the audio system (kind 101), named
// after the resource.
struct SoundEntry {
  std::string name;
  double volume = 1.0;
};

struct EventEntry {
  int type = 0;  // 0 create, 1 destroy, 2 alarm, 3 step, 6 mouse, 7 other, 8 draw, 9 key press, 10 key release
  int subtype = 0;
  int code = -1;  // index in the compiled-code table
};

struct ObjectEntry {
  std::string name;
  int sprite = -1;
  int depth = 0;
  bool visible = true;
  bool persistent = false;
  int parent = -100;  // none
  std::vector<EventEntry> events;
};

struct InstanceEntry {
  int object = 0;
  double x = 0, y = 0;
  double xscale = 1, yscale = 1;
  double rotation = 0;
  int creationCode = -1;
  int id = 0;  // assigned when the catalogue is built, counting across rooms
};

struct RoomBackgroundEntry {
  int background = -1;  // stretched over the room
};

struct RoomViewEntry {
  int viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
  int portX = 0, portY = 0, portWidth = 0, portHeight = 0;
  int hborder = 0, vborder = 0, hspeed = -1, vspeed = -1;
  int follow = -1;  // object index
};

struct RoomEntry {
  std::string name;
  int width = 1024, height = 640, speed = 30;
  int creationCode = -1;
  int colour = 0;
  std::vector<RoomBackgroundEntry> backgrounds;
  std::vector<RoomViewEntry> views;  // views enabled when not empty
  std::vector<InstanceEntry> instances;
};

struct ScriptEntry {
  std::string name;
  int code = -1;
};

// The header and option values the game relies on. The game has no fonts: its texts use the
// runner's built-in font.
struct GameSettings {
  std::string gameName = "TraitorHouse";
  std::string displayName = "Traitor House";
  int windowWidth = 1024, windowHeight = 640;
  bool newAudio = true;            // the sounds play through the OpenAL audio system
  bool freezeOnLostFocus = false;  // a host keeps the round running while its window is in the back
  bool showCursor = true;          // menus and the game are played with the mouse
  int windowColour = 0;
};

struct Catalogue {
  GameSettings settings;
  std::vector<SpriteEntry> sprites;
  std::vector<BackgroundEntry> backgrounds;
  std::vector<SoundEntry> sounds;
  std::vector<ScriptEntry> scripts;
  std::vector<ObjectEntry> objects;
  std::vector<RoomEntry> rooms;
  std::vector<std::string> code;  // the compiled-code names, by code index
  int lastInstanceId = 0;
};

// Indices the level and the generator need by name.
enum : int {
  kSprRm1 = 13,
  kSprHouse = 48,
  kSprHouseMask = 49,
  kObjPlayer = 15,
  kObjHouse = 16,
  kObjRm0 = 18,
  kObjRmParent = 51,
  kObjDoor = 52,
  kObjController = 53,
  kObjRender = 54,
  kObjGui = 55,
  kObjChandTrap = 56,
  kObjFireAxe = 57,
  kObjBlood = 58,
  kObjSound = 60,
  kObjMusic = 61,
  kObjSpawn = 67,
  kRoomGame = 7,
  kCodeCount = 110,
};

Catalogue BuildCatalogue(const Level& level);

// "qvs_Object_objPlayer_Step_0" for an event of an object.
std::string EventCodeName(const std::string& object, const EventEntry& e);

}  // namespace th_assets
