/*
 * Builds the one in-memory description of the game's data: sprites, backgrounds, sounds, scripts,
 * objects, rooms and the names of the compiled code. Constant tables supply the fixed entries, and
 * BuildCatalogue slots in those that depend on the level. Entries refer to one another by
 * position, so the order of rows matters: an object names its sprite by index, an instance its
 * object, and an event its slot in the code list. Sprites and objects are therefore assembled
 * first, then the rooms that place the objects, then the instance ids, and last the code names
 * gathered from scripts and events.
 */
#include "catalogue.h"

#include <algorithm>

namespace th_assets {

namespace {

// Event types. The values double as indices into the kinds table in EventCodeName, where 4 and 5
// are named too although no object here uses them.
enum : int { Create = 0, Destroy = 1, Alarm = 2, Step = 3, Mouse = 6, Other = 7, Draw = 8, KeyPress = 9, KeyRelease = 10 };
// Subtypes.
enum : int {
  // A subtype has meaning only together with its type: the Mouse ones stand on this line, the
  // Draw, Other and Step ones on the next.
  LeftReleased = 7, GlobalLeftPressed = 53, WheelUp = 60, WheelDown = 61,
  DrawGui = 64, AsyncDialog = 63, AsyncNetworking = 68, BeginStep = 1,
};
// Subtypes of Other for user events: User(0) is 10 and User(10) is 20.
constexpr int User(int n) { return 10 + n; }

// Sprites at their index: name, size, origin, frames, bounding box (inclusive). The player's
// sprites carry the boxes their collisions are tuned to; the others collide (when at all) with
// their whole picture. The level's sprites are filled in from the level.
struct SpriteRow {
  // FromRow compares left with kWhole itself, so -1 is the value that asks for the whole picture;
  // the other three box numbers are then ignored.
  const char* name;
  int w, h, ox, oy, frames;
  int left, top, right, bottom;  // left < 0: the whole picture
};
constexpr int kWhole = -1;
// A row's final index is its place here plus whatever is slotted in before it. With 32 rooms, rows
// 0 to 12 keep their place, rows 13 to 15 move up by 32, and later rows by 34 because the house
// and its mask come in as well. Thus sprDoor, row 17, ends at 51, the number objDoor uses. Adding
// or moving a row shifts the sprite numbers in ObjectRows and may shift the two block positions in
// BuildCatalogue.
const SpriteRow kSprites[] = {
    {"sprFatalFront", 601, 567, 283, 275, 32, 15, 21, 600, 499},
    {"sprPlayerKnifeAttack", 512, 512, 256, 256, 20, 175, 27, 451, 503},
    {"sprPlayerAxeAttack", 490, 670, 135, 335, 16, 37, 23, 479, 668},
    {"sprPlayerIdle", 512, 512, 230, 256, 19, 152, 34, 331, 503},
    {"sprPlayerRunning", 512, 512, 256, 256, 20, 8, 37, 450, 510},
    {"sprDamageFront", 512, 512, 256, 256, 12, 71, 27, 376, 509},
    {"sprFatalBack", 732, 535, 366, 267, 23, 23, 15, 717, 510},
    {"sprDamageBack", 512, 512, 256, 256, 21, 123, 26, 438, 510},
    {"sprPlayerCrouch", 540, 589, 270, 294, 12, 98, 246, 391, 588},
    {"sprPlayerJump", 540, 589, 309, 293, 14, 22, 9, 524, 588},
    {"sprTraitor", 477, 283, 238, 270, 1, kWhole, 0, 0, 0},
    {"sprInnocent", 477, 283, 238, 270, 1, kWhole, 0, 0, 0},
    {"sprTimer", 256, 256, 128, 128, 1, kWhole, 0, 0, 0},
    // 13..44: sprRm1 .. sprRm32, from the level
    {"sprAxe", 512, 243, 256, 121, 1, kWhole, 0, 0, 0},
    {"sprKnife", 512, 202, 256, 101, 1, kWhole, 0, 0, 0},
    {"sprHolder", 512, 256, 256, 128, 1, kWhole, 0, 0, 0},
    // 48, 49: sprHouse, sprHouseMask, from the level
    {"sprView", 3072, 1920, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprDoor", 512, 600, 256, 300, 4, kWhole, 0, 0, 0},
    {"sprServerTable", 640, 576, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprRefreshLobby", 128, 32, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprDirectConnect", 128, 32, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprUnready", 128, 32, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprStartGame", 128, 32, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprShowIP", 128, 32, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprReadyUp", 128, 32, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprInfo", 512, 128, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprStartServer", 804, 320, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprBrowseServer", 804, 320, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprBackground", 2048, 2560, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprhelp", 624, 211, 433, 556, 1, kWhole, 0, 0, 0},
    {"sprChand", 512, 512, 256, 256, 11, kWhole, 0, 0, 0},
    {"sprhelpnext", 323, 89, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprhelpscreen", 2048, 2048, 0, 0, 2, kWhole, 0, 0, 0},
    {"sprhelpback", 323, 89, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprhelpmainmenu", 761, 91, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprLogo", 511, 190, 0, 0, 1, kWhole, 0, 0, 0},
    {"sprFireAxe", 512, 512, 256, 256, 2, kWhole, 0, 0, 0},
    {"sprSound", 256, 256, 128, 128, 2, kWhole, 0, 0, 0},
    {"sprMusic", 256, 256, 128, 128, 2, kWhole, 0, 0, 0},
};

// Turns a table row into a catalogue entry. The entry's level flag is not touched, so main draws
// these sprites through the art code.
SpriteEntry FromRow(const SpriteRow& r) {
  SpriteEntry s;
  s.name = r.name;
  s.width = r.w;
  s.height = r.h;
  s.originX = r.ox;
  s.originY = r.oy;
  s.frames = r.frames;
  if (r.left == kWhole) {
    s.boxMode = BoxMode::Full;
    // The box is inclusive, hence the minus one: sprAxe at 512 by 243 ends at 511 and 242. Left
    // and top keep the entry's defaults.
    s.right = r.w - 1;
    s.bottom = r.h - 1;
  } else {
    s.boxMode = BoxMode::Manual;
    s.left = r.left;
    s.top = r.top;
    s.right = r.right;
    s.bottom = r.bottom;
  }
  return s;
}

// The sprite is an index into the finished sprite list, not a row of kSprites, and -1 stands for
// none.
struct ObjectRow {
  const char* name;
  int sprite, depth;
  bool visible, persistent;
  std::vector<EventEntry> events;
};

// Objects 0..69 except the room pieces 18..50 (filled in a loop). Event codes are the indices of
// the compiled-code table: objects in order, within an object by event type ascending and
// subtype descending.
std::vector<ObjectRow> ObjectRows() {
  // Each event is type, subtype and code index. The codes run on without a gap from 8, just after
  // the eight scripts, to 104, just before the room codes. An event added in the middle therefore
  // renumbers all that follow, here and in the room codes of BuildCatalogue.
  return {
      {"objNetworkController", -1, 20, true, true,
       {{Create, 0, 8}, {Destroy, 0, 9}, {Alarm, 0, 10}, {Step, BeginStep, 11}, {Other, AsyncNetworking, 12}}},
      {"objServerTable", 52, 0, true, false, {{Alarm, 0, 13}, {Mouse, LeftReleased, 14}, {Draw, DrawGui, 15}}},
      {"objServerSelectController", -1, 0, true, false, {{Alarm, 0, 16}, {Other, AsyncNetworking, 17}}},
      {"btnDirectConnect", 54, 0, true, false, {{Mouse, LeftReleased, 18}}},
      {"btnStartGame", 56, 0, true, false, {{Mouse, LeftReleased, 19}, {Draw, 0, 20}}},
      {"btnShowIP", 57, 0, true, false, {{Mouse, LeftReleased, 21}, {Draw, 0, 22}}},
      {"objServerPlayerList", 52, 0, true, false, {{Create, 0, 23}, {Draw, DrawGui, 24}}},
      {"btnReadyUp", 58, 0, true, false, {{Create, 0, 25}, {Mouse, LeftReleased, 26}}},
      {"btnRefreshLobby", 53, 0, true, false, {{Mouse, LeftReleased, 27}}},
      {"objInfo", 59, 0, true, false, {{Draw, 0, 28}}},
      {"objMainMenuController", -1, 0, true, false, {{Create, 0, 29}}},
      {"btnBrowseServers", 61, 0, true, false, {{Create, 0, 30}, {Mouse, LeftReleased, 31}, {Other, AsyncDialog, 32}}},
      {"btnStartServer", 60, 0, true, false, {{Create, 0, 33}, {Mouse, LeftReleased, 34}, {Other, AsyncDialog, 35}}},
      {"objBackground", 62, 0, true, false, {}},
      {"objHelp", 63, -1, true, false, {{Mouse, LeftReleased, 36}}},
      {"objPlayer", 3, -15, true, false,
       {{Create, 0, 37}, {Alarm, 0, 38}, {Step, 0, 39}, {Mouse, WheelDown, 40}, {Mouse, WheelUp, 41},
        {Mouse, GlobalLeftPressed, 42}, {Other, User(7), 43}, {Other, User(6), 44}, {Other, User(5), 45},
        {Other, User(4), 46}, {Other, User(3), 47}, {Other, User(2), 48}, {Other, User(1), 49},
        {Other, User(0), 50}, {Draw, 0, 51}, {KeyPress, 87, 52}, {KeyPress, 83, 53}, {KeyPress, 68, 54},
        {KeyPress, 65, 55}, {KeyPress, 32, 56}, {KeyPress, 16, 57}, {KeyRelease, 87, 58},
        {KeyRelease, 83, 59}, {KeyRelease, 68, 60}, {KeyRelease, 65, 61}, {KeyRelease, 16, 62}}},
      {"objHouse", kSprHouse, 15, true, false, {{Create, 0, 63}, {Draw, 0, 64}}},
      {"objOtherPlayer", 3, 13, true, false, {{Create, 0, 65}, {Step, 0, 66}, {Draw, 0, 67}}},
      // 18..50: room pieces, 51: their parent
      {"objDoor", 51, 14, true, false, {{Create, 0, 68}, {Draw, 0, 69}}},
      {"objController", -1, 0, true, false, {{Create, 0, 70}}},
      {"objRender", -1, 10, true, false, {{Draw, 0, 71}}},
      {"objGui", -1, 0, true, false, {{Draw, DrawGui, 72}}},
      {"objChandTrap", 64, 0, true, false, {{Create, 0, 73}, {Step, 0, 74}, {Other, User(10), 75}}},
      {"objFireAxe", 70, 0, true, false, {{Create, 0, 76}, {Other, User(10), 77}}},
      {"objBlood", -1, 12, true, false, {{Create, 0, 78}, {Destroy, 0, 79}, {Draw, 0, 80}}},
      {"objTimer", 12, 0, true, false,
       {{Create, 0, 81}, {Alarm, 0, 82}, {Other, User(0), 83}, {Draw, DrawGui, 84}, {Draw, 0, 85}}},
      {"objSound", 71, 0, true, false,
       {{Create, 0, 86}, {Mouse, GlobalLeftPressed, 87}, {Draw, DrawGui, 88}, {Draw, 0, 89}}},
      {"objMusic", 72, 0, true, false,
       {{Create, 0, 90}, {Mouse, GlobalLeftPressed, 91}, {Draw, DrawGui, 92}, {Draw, 0, 93}}},
      {"objHelpNextBtn", 65, -1, true, false, {{Mouse, LeftReleased, 94}}},
      {"objHelpScreen", 66, 0, true, false, {{Create, 0, 95}}},
      {"objHelpBackBtn", 67, -1, true, false, {{Mouse, LeftReleased, 96}}},
      {"objHelpMainMenuBtn", 68, -1, true, false, {{Mouse, LeftReleased, 97}}},
      {"objMessage", 11, 0, true, false,
       {{Create, 0, 98}, {Alarm, 0, 99}, {Draw, DrawGui, 100}, {Draw, 0, 101}}},
      {"objSpawn", -1, 0, false, false, {}},
      {"objRestart", -1, 0, true, false, {{Create, 0, 102}, {Alarm, 0, 103}, {Mouse, GlobalLeftPressed, 104}}},
      {"objLogo", 69, -1, true, false, {}},
  };
}

// A script's place here is its code index, so these eight fill slots 0 to 7 and must keep their
// order.
const char* const kScripts[] = {"sendLobbyPacket", "ServerRecievedData", "clientRecievedData", "connectDisconnectClient",
                                "clientSendKey",   "SendGameOver",       "spurtBlood",         "play_sound"};

// The music plays under the effects.
const SoundEntry kSounds[] = {{"sndAxe1", 1.0},   {"sndAxe2", 1.0},    {"sndAxe3", 1.0},    {"sndAxe4", 1.0},
                              {"sndAxe5", 1.0},   {"sndMusic1", 0.4},  {"sndMusic2", 0.5},  {"sndMusic3", 0.5},
                              {"sndScream1", 1.0}, {"sndScream2", 1.0}, {"sndScream3", 1.0}};

// Red, green and blue are equal in each of these (0xFFFFFF, 0xC0C0C0 and 0), so the order of the
// channels makes no difference.
enum : int { kWhite = 16777215, kLightGrey = 12632256, kBlack = 0 };

// Sets just the object, position and scale. Rotation and creation code are added by the caller
// where needed, and the id is given at the end of BuildCatalogue.
InstanceEntry At(int object, double x, double y, double xs = 1, double ys = 1) {
  InstanceEntry i;
  i.object = object;
  i.x = x;
  i.y = y;
  i.xscale = xs;
  i.yscale = ys;
  return i;
}

// Finds the first object of that name by a linear search. The room tables hand the result straight
// to At, so a name there must match the object table exactly or the instance carries -1.
int ObjectIndex(const std::vector<ObjectEntry>& objects, const char* name) {
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].name == name) return int(i);
  return -1;
}

// The game room's placed instances, in the order the game relies on: the house; eight doors; the
// blood; the renderer; one door; the room pieces; six doors; the controller (after every door);
// the chandeliers; the fire axe; the spawn points; the GUI; the sound and music toggles.
std::vector<InstanceEntry> GameRoomInstances(const Level& level) {
  std::vector<InstanceEntry> out;
  out.push_back(At(kObjHouse, 0, 0, 1, level.YScale()));
  // Places door k at a quarter of its picture's size, 128 by 150 from 512 by 600. The index is
  // checked by at(), which throws when it is out of range, so the callers below compare with the
  // door count first.
  auto door = [&](size_t k) {
    const Placement& d = level.doors.at(k);
    out.push_back(At(kObjDoor, d.x, d.y, 0.25, 0.25));
  };
  // Carried through all three groups of doors, so each door is placed once and in the level's
  // order. A level with fewer doors just leaves the later groups short or empty.
  size_t nextDoor = 0;
  for (int k = 0; k < 8 && nextDoor < level.doors.size(); ++k) door(nextDoor++);
  out.push_back(At(kObjBlood, 232, -183));
  out.push_back(At(kObjRender, 5, -19));
  if (nextDoor < level.doors.size()) door(nextDoor++);
  for (size_t r = 0; r < level.rooms.size(); ++r) {
    const LevelRoom& room = level.rooms[r];
    // Room r gets object objRm(r + 1), whose sprite is sprRm(r + 1), at the top-left corner of its
    // inside. The object objRm0 has no sprite and is skipped by the + 1.
    out.push_back(At(kObjRm0 + 1 + int(r), room.inside.x0, room.inside.y0, 1, room.pieceYScale));
  }
  while (nextDoor < level.doors.size()) door(nextDoor++);
  out.push_back(At(kObjController, 0, 0));
  for (const Placement& c : level.chandeliers) out.push_back(At(kObjChandTrap, c.x, c.y, c.scale, c.scale));
  out.push_back(At(kObjFireAxe, level.fireAxe.x, level.fireAxe.y, level.fireAxe.scale, level.fireAxe.scale));
  for (const Placement& s : level.spawns) out.push_back(At(kObjSpawn, s.x, s.y));
  out.push_back(At(kObjGui, -39, 22));
  out.push_back(At(kObjSound, 96, 32, 0.25, 0.25));
  out.push_back(At(kObjMusic, 32, 32, 0.25, 0.25));
  return out;
}

}  // namespace

// Gives the handler name for an event: objPlayer with KeyPress 87 becomes
// "qvs_Object_objPlayer_KeyPress_87". The subtype stays a number, so objTimer's GUI drawing ends
// in "Draw_64".
std::string EventCodeName(const std::string& object, const EventEntry& e) {
  static const char* const kKinds[] = {"Create", "Destroy", "Alarm", "Step", "Collision", "Keyboard",
                                       "Mouse",  "Other",   "Draw",  "KeyPress", "KeyRelease"};
  // The range test guards the table lookup; a type outside 0 to 10 is named "Unknown".
  const char* kind = e.type >= 0 && e.type < 11 ? kKinds[e.type] : "Unknown";
  return "qvs_Object_" + object + "_" + kind + "_" + std::to_string(e.subtype);
}

// The level should have 32 rooms, because the objects and the fixed sprite numbers are laid out
// for that many while the sprite loop adds one per room.
Catalogue BuildCatalogue(const Level& level) {
  Catalogue c;
  // Sprites: the table, with the level's pieces and house slotted in at their indices.
  const size_t kBeforePieces = 13, kBeforeHouse = 16;  // rows of kSprites before each level block
  for (size_t i = 0; i < std::size(kSprites); ++i) {
    // The level's block goes in just before the row with this number, which is itself appended at
    // the end of the same turn. Room 0 thus becomes sprRm1 at index 13, and with 32 rooms sprAxe
    // follows at 45.
    if (i == kBeforePieces) {
      for (size_t r = 0; r < level.rooms.size(); ++r) {
        SpriteEntry s;
        s.name = "sprRm" + std::to_string(r + 1);
        PieceSize(level.rooms[r], &s.width, &s.height);
        s.boxMode = BoxMode::Automatic;  // the piece is opaque all over
        s.right = s.width - 1;
        s.bottom = s.height - 1;
        s.precise = true;
        s.level = true;
        c.sprites.push_back(s);
      }
    }
    if (i == kBeforeHouse) {
      SpriteEntry house;
      house.name = "sprHouse";
      house.width = level.pictureWidth;
      house.height = level.pictureHeight;
      house.right = house.width - 1;
      house.bottom = house.height - 1;
      house.level = true;
      c.sprites.push_back(house);
      // Copied once the house is complete, so the mask shares its size and its level flag and only
      // the differences are set.
      SpriteEntry mask = house;
      mask.name = "sprHouseMask";
      mask.boxMode = BoxMode::Automatic;
      mask.precise = true;
      LevelMask solid = RasteriseMask(level);
      // The limits start inside out, so the first solid pixel sets all four. Solid pixels at (3,
      // 5) and (7, 2) give left 3, right 7, top 2 and bottom 5, all inclusive.
      int l = solid.width, t = solid.height, r = -1, b = -1;
      for (int y = 0; y < solid.height; ++y)
        for (int x = 0; x < solid.width; ++x)
          if (solid.At(x, y)) {
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
          }
      // With no solid pixel r is still -1, and the box becomes the single pixel at the origin
      // instead of an inverted one.
      if (r < 0) l = t = r = b = 0;
      mask.left = l;
      mask.top = t;
      mask.right = r;
      mask.bottom = b;
      mask.picture = false;  // only collided with; its picture would cost six million page pixels
      c.sprites.push_back(mask);
    }
    c.sprites.push_back(FromRow(kSprites[i]));
  }

  // Rooms refer to these by position: the browser and lobby use 0, TraitorWin 1 and TraitorLose 2.
  c.backgrounds = {{"background0", 614, 512}, {"background1", 1024, 1024}, {"background2", 1024, 1024}};
  c.sounds.assign(std::begin(kSounds), std::end(kSounds));
  for (int i = 0; i < 8; ++i) c.scripts.push_back({kScripts[i], i});

  // Objects: the table, with the room pieces and their parent slotted in at 18..51.
  std::vector<ObjectRow> rows = ObjectRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    // Tests the length of the output and not the row number, so the block lands at index 18
    // whatever row comes next. It is true just once, as the list has 52 entries after the
    // insertion.
    if (c.objects.size() == size_t(kObjRm0)) {
      for (int n = 0; n <= 32; ++n) {
        ObjectEntry piece;
        piece.name = "objRm" + std::to_string(n);
        // Piece n takes the sprite of the same number: objRm1 gets index 13 and objRm32 gets 13 +
        // 31 = 44.
        piece.sprite = n == 0 ? -1 : kSprRm1 + n - 1;
        piece.visible = false;
        // The parent is named by index before it exists. It is appended right after the 33 pieces,
        // at 18 + 33 = 51, and must stay there.
        piece.parent = kObjRmParent;
        c.objects.push_back(piece);
      }
      ObjectEntry parent;
      parent.name = "objRmParent";
      parent.visible = false;
      c.objects.push_back(parent);
    }
    ObjectEntry o;
    o.name = rows[i].name;
    o.sprite = rows[i].sprite;
    o.depth = rows[i].depth;
    o.visible = rows[i].visible;
    o.persistent = rows[i].persistent;
    o.events = rows[i].events;
    c.objects.push_back(o);
  }
  // Taken when the list is complete, so ObjectIndex can find an object wherever it stands in the
  // table.
  const std::vector<ObjectEntry>& objs = c.objects;

  // A creation code of -1 means the room has none; the others must agree with the names set for
  // slots 105 to 109 at the end.
  auto room = [&](const char* name, int cc, int colour) {
    RoomEntry r;
    r.name = name;
    r.creationCode = cc;
    r.colour = colour;
    return r;
  };
  RoomEntry init = room("init", 105, kLightGrey);
  RoomEntry menu = room("MainMenu", 106, kBlack);
  // Scales apply to the sprite's own size: the 804 by 320 server button at 0.25 covers 201 by 80.
  menu.instances = {At(ObjectIndex(objs, "btnStartServer"), 192, 448, 0.25, 0.25),
                    At(ObjectIndex(objs, "btnBrowseServers"), 640, 448, 0.25, 0.25),
                    At(ObjectIndex(objs, "objMainMenuController"), 0, 0),
                    At(ObjectIndex(objs, "objBackground"), 128, -128, 0.375183, 0.312653),
                    At(ObjectIndex(objs, "objHelp"), 544, 672, 0.25, 0.25),
                    At(ObjectIndex(objs, "objLogo"), 576, 0, 0.627451, 0.505263)};
  RoomEntry help = room("helproom", -1, kBlack);
  // The 2048-pixel square help screen comes out 832 by 640 at these scales.
  help.instances = {At(ObjectIndex(objs, "objHelpScreen"), 96, 0, 0.40625, 0.3125),
                    At(ObjectIndex(objs, "objHelpNextBtn"), 736, 576, 0.596273, 0.727273),
                    At(ObjectIndex(objs, "objHelpBackBtn"), 96, 576, 0.695652, 0.727273),
                    At(ObjectIndex(objs, "objHelpMainMenuBtn"), 416, 576, 0.294737, 0.355556)};
  RoomEntry browser = room("serverBrowser", -1, kWhite);
  browser.backgrounds = {{0}};
  // Built apart from the list because it needs a rotation. Its picture is 640 by 576 with the
  // origin in the top-left corner, so a half turn about (672, 608) covers 32 to 672 across and 32
  // to 608 down.
  InstanceEntry table = At(ObjectIndex(objs, "objServerTable"), 672, 608);
  table.rotation = 180;
  InstanceEntry select = At(ObjectIndex(objs, "objServerSelectController"), 0, 0);
  // This code belongs to the instance and not to the room, which has -1 itself.
  select.creationCode = 107;
  browser.instances = {At(ObjectIndex(objs, "btnRefreshLobby"), 704, 576), table, select,
                       At(ObjectIndex(objs, "btnDirectConnect"), 704, 512)};
  RoomEntry lobby = room("serverLobby", 108, kWhite);
  lobby.backgrounds = {{0}};
  lobby.instances = {At(ObjectIndex(objs, "btnReadyUp"), 704, 576),
                     At(ObjectIndex(objs, "objServerPlayerList"), 32, 32),
                     At(ObjectIndex(objs, "btnStartGame"), 864, 576),
                     At(ObjectIndex(objs, "objInfo"), 688, 448, 0.626223, 0.755906)};
  RoomEntry lose = room("TraitorLose", -1, kLightGrey);
  lose.backgrounds = {{2}};
  lose.instances = {At(ObjectIndex(objs, "objRestart"), 160, 160)};
  RoomEntry win = room("TraitorWin", -1, kLightGrey);
  win.backgrounds = {{1}};
  win.instances = {At(ObjectIndex(objs, "objRestart"), 64, 96)};
  RoomEntry game = room("rmGame", 109, kLightGrey);
  game.width = level.roomWidth;
  game.height = level.roomHeight;
  game.speed = 60;
  // The view shows 1536 by 1024 room units in a port of 1024 by 640, a reduction of 1.5 across and
  // 1.6 down. Two borders of 512 leave 512 units between them across the view and nothing down it.
  RoomViewEntry view;
  view.viewX = 256;
  view.viewY = 1538;
  view.viewWidth = 1536;
  view.viewHeight = 1024;
  view.portWidth = 1024;
  view.portHeight = 640;
  view.hborder = view.vborder = 512;
  view.hspeed = view.vspeed = 30;
  view.follow = kObjPlayer;
  game.views = {view};
  game.instances = GameRoomInstances(level);
  // The rooms are copied in here, so later changes must go through c.rooms, as the numbering below
  // does. This order also decides the ids.
  c.rooms = {init, menu, help, browser, lobby, lose, win, game};

  // Counts up before use, so the first id is 100001. The init room has no instances, so the menu's
  // six take 100001 to 100006 and the help room starts at 100007. Placing another instance shifts
  // the ids of all that come after it.
  int id = 100000;
  for (RoomEntry& r : c.rooms)
    for (InstanceEntry& i : r.instances) i.id = ++id;
  c.lastInstanceId = id;

  // The compiled-code table's names, so the runner binds every index to its handler.
  c.code.assign(kCodeCount, std::string());
  for (const ScriptEntry& s : c.scripts) c.code[size_t(s.code)] = "qvs_Script_" + s.name;
  for (const ObjectEntry& o : c.objects)
    for (const EventEntry& e : o.events) c.code[size_t(e.code)] = EventCodeName(o.name, e);
  // Slots 105 to 109 have no table to come from. Each number is repeated from the room or instance
  // above that carries it, so the two places must change together.
  c.code[105] = "qvs_Room_init_Create";
  c.code[106] = "qvs_Room_MainMenu_Create";
  c.code[107] = "qvs_RoomCC_serverBrowser_107_Create";
  c.code[108] = "qvs_Room_serverLobby_Create";
  c.code[109] = "qvs_Room_rmGame_Create";
  return c;
}

}  // namespace th_assets
