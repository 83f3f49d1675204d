// The built game data holds the catalogue: qvdump's listing of traitor-house.win matches the
// listing made from the catalogue table, resource for resource, and the catalogue holds what the
// game code relies on.
// qv-test-link-target: th_catalogue
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "manifest_text.h"

namespace {

using th_assets::Catalogue;

// Builds the catalogue afresh from the level file in the source tree. A failed load is recorded
// but does not stop the caller: the catalogue is then made from whatever the level holds, so the
// load error is the one to read first.
Catalogue Load() {
  th_assets::Level level;
  std::string error;
  EXPECT_TRUE(th_assets::LoadLevel(std::string(QV_SOURCE_DIR) + "/game/assets/level.json", &level, &error)) << error;
  return th_assets::BuildCatalogue(level);
}

// Narrows the value to float before printing six significant digits, so both listings show a
// number at single precision. For example 1.54 prints as 1.54 and 1.0 as 1.
std::string Real(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", static_cast<double>(static_cast<float>(v)));
  return buf;
}

// The catalogue in qvdump's words.
std::vector<std::string> Expected(const Catalogue& c) {
  std::vector<std::string> out;
  // Lines are formatted into this buffer; snprintf cuts a longer one short, so new fields must fit
  // within 511 characters.
  char line[512];
  // Every sound: kind 101, a WAV file named after it, its data in the AUDO entry of its index.
  for (size_t i = 0; i < c.sounds.size(); ++i) {
    const th_assets::SoundEntry& s = c.sounds[i];
    std::snprintf(line, sizeof line, "  sound %zu %s: kind 101, extension .wav, file %s.wav, volume %s, audio %zu", i,
                  s.name.c_str(), s.name.c_str(), Real(s.volume).c_str(), i);
    out.push_back(line);
  }
  for (size_t i = 0; i < c.sprites.size(); ++i) {
    // The flags and the box mode are written as numbers, because the listing is compared as text,
    // character for character.
    const th_assets::SpriteEntry& s = c.sprites[i];
    std::snprintf(line, sizeof line, "  sprite %zu %s: %d x %d, origin %d %d, %d frames, box %d %d %d %d, box mode %d, precise %d", i,
                  s.name.c_str(), s.width, s.height, s.originX, s.originY, s.frames, s.left, s.top, s.right, s.bottom,
                  int(s.boxMode), s.precise ? 1 : 0);
    out.push_back(line);
  }
  for (size_t i = 0; i < c.backgrounds.size(); ++i)
    out.push_back("  background " + std::to_string(i) + " " + c.backgrounds[i].name + ": " + std::to_string(c.backgrounds[i].width) +
                  " x " + std::to_string(c.backgrounds[i].height));
  for (size_t i = 0; i < c.objects.size(); ++i) {
    // The object's line comes first and its event lines follow with deeper indentation. The
    // comparison relies on that order and indentation to keep events with their object.
    const th_assets::ObjectEntry& o = c.objects[i];
    std::snprintf(line, sizeof line, "  object %zu %s: sprite %d, depth %d, visible %d, persistent %d, parent %d", i, o.name.c_str(),
                  o.sprite, o.depth, o.visible ? 1 : 0, o.persistent ? 1 : 0, o.parent);
    out.push_back(line);
    // The file keeps events by type; within a type, in the catalogue's order.
    for (int type = 0; type < 12; ++type)
      for (const th_assets::EventEntry& e : o.events)
        if (e.type == type)
          out.push_back("    event " + std::to_string(e.type) + " " + std::to_string(e.subtype) + ": code " + std::to_string(e.code));
  }
  for (size_t i = 0; i < c.rooms.size(); ++i) {
    // The flags follow from the views: 3 for a room that has some, 2 for a room without.
    const th_assets::RoomEntry& r = c.rooms[i];
    std::snprintf(line, sizeof line, "  room %zu %s: %d x %d, speed %d, creation code %d, colour %d, flags %d", i, r.name.c_str(), r.width,
                  r.height, r.speed, r.creationCode, r.colour, r.views.empty() ? 2 : 3);
    out.push_back(line);
    for (size_t k = 0; k < r.views.size(); ++k) {
      const th_assets::RoomViewEntry& v = r.views[k];
      std::snprintf(line, sizeof line, "    view %zu: %d %d %d %d, port %d %d %d %d, border %d %d, speed %d %d, follows %d", k, v.viewX,
                    v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY, v.portWidth, v.portHeight, v.hborder, v.vborder, v.hspeed,
                    v.vspeed, v.follow);
      out.push_back(line);
    }
    // Positions are rounded to whole pixels, halves away from zero, while scale and rotation keep
    // their fraction through Real.
    for (const th_assets::InstanceEntry& n : r.instances) {
      std::snprintf(line, sizeof line, "    instance %d: object %d at %ld %ld, scale %s %s, rotation %s, creation code %d", n.id, n.object,
                    std::lround(n.x), std::lround(n.y), Real(n.xscale).c_str(), Real(n.yscale).c_str(), Real(n.rotation).c_str(),
                    n.creationCode);
      out.push_back(line);
    }
  }
  // Code lines have no kind word, only two spaces and the index, and each entry is expected to
  // hold 0 bytes. The first one reads "0: qvs_Script_sendLobbyPacket, 0 bytes" after its two
  // spaces.
  for (size_t i = 0; i < c.code.size(); ++i) out.push_back("  " + std::to_string(i) + ": " + c.code[i] + ", 0 bytes");
  return out;
}

// qvdump's lines about resources and code, in file order.
std::vector<std::string> Dumped() {
  // Runs the built dump tool on the built game data, so both must exist before this test runs.
  std::string cmd = std::string(QV_BINARY_DIR) + "/tools/qvdump " + QV_BINARY_DIR + "/game/traitor-house.win";
  FILE* p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::vector<std::string> out;
  // The failure is already recorded; returning here keeps fgets from reading a null stream.
  if (p == nullptr) return out;
  char buf[1024];
  // Code lines can be told from other indented lines only by where they stand, so this remembers
  // whether the current chunk is CODE.
  bool inCode = false;
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    // Each chunk heading sets the state anew: the CODE heading switches it on and the next heading
    // of another chunk switches it off.
    if (l.rfind("chunk ", 0) == 0) inCode = l.rfind("chunk CODE", 0) == 0;
    // The prefixes include indentation and a closing space, so a word that merely starts like a
    // kind does not match.
    static const char* const kKinds[] = {"  sound ", "  sprite ", "  background ", "  object ", "    event ", "  room ", "    view ", "    instance "};
    bool keep = inCode && l.rfind("  ", 0) == 0;
    for (const char* k : kKinds) keep = keep || l.rfind(k, 0) == 0;
    // The room order line also begins with the room prefix but describes no single room, so it is
    // dropped here; the header test checks it.
    if (keep && l.rfind("  room order", 0) != 0) out.push_back(l);
  }
  // pclose waits for the tool and returns its status, so a dump that stopped halfway with an error
  // fails here and not only through missing lines.
  EXPECT_EQ(pclose(p), 0) << "qvdump failed";
  return out;
}

TEST(GameCatalogue, TheBuiltGameDataListsTheCatalogue) {
  Catalogue c = Load();
  std::vector<std::string> want = Expected(c), got = Dumped();
  // File order: sounds, sprites, backgrounds, objects, rooms, code; compare as one sorted-by-kind
  // listing so the chunk order does not matter, but each kind keeps its own order.
  auto byKind = [](const std::vector<std::string>& lines) {
    // Goes over all lines once for each kind and writes out the lines of that kind, in the order
    // they came.
    std::ostringstream s;
    for (const char* kind : {"  sound ", "  sprite ", "  background ", "  object ", "  room ", "  "}) {
      bool inKind = false;
      for (const std::string& l : lines) {
        // A line with exactly two leading spaces starts a new entry. Deeper lines, such as events,
        // views and instances, leave the state as it is and so stay with the object or room above
        // them.
        bool head = l.rfind("  ", 0) == 0 && l[2] != ' ';
        // The last kind, two bare spaces, stands for code. Every entry begins that way, so a digit
        // in the third place is what marks a code line.
        if (head) inKind = std::string(kind) == "  " ? std::isdigit(static_cast<unsigned char>(l[2])) != 0 : l.rfind(kind, 0) == 0;
        if (inKind) s << l << "\n";
      }
    }
    return s.str();
  };
  EXPECT_EQ(byKind(got), byKind(want));
}

// The level check's simulation reads the catalogue's manifest text; the built game was packed
// from the very same text.
TEST(GameCatalogue, TheBuiltGameWasPackedFromTheCataloguesManifestText) {
  // Opened in binary mode so that the comparison is byte for byte. A file that cannot be opened
  // reads as empty text.
  std::ifstream in(std::string(QV_BINARY_DIR) + "/game/assets/manifest.json", std::ios::binary);
  std::ostringstream built;
  built << in.rdbuf();
  EXPECT_EQ(built.str(), th_assets::ManifestText(Load()));
}

TEST(GameCatalogue, TheBuiltGameDataCarriesTheHeaderAndOptions) {
  Catalogue c = Load();
  std::string cmd = std::string(QV_BINARY_DIR) + "/tools/qvdump " + QV_BINARY_DIR + "/game/traitor-house.win";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The whole output is gathered into one string, because the searches below do not care on which
  // line a text stands and one of them includes a line end.
  std::string all;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p) != nullptr) all += buf;
  pclose(p);
  const th_assets::GameSettings& g = c.settings;
  // The line end after the room order is part of the search: it makes 7 the last room, where a
  // list going on to 8 would otherwise match too.
  for (std::string want : {"game \"" + g.gameName + "\"", "caption \"" + g.displayName + "\"",
                           "window " + std::to_string(g.windowWidth) + " x " + std::to_string(g.windowHeight),
                           std::string("new audio 1"), std::string("cursor 1"), std::string("freeze 0"),
                           std::string("room order: 0 1 2 3 4 5 6 7\n")})
    EXPECT_NE(all.find(want), std::string::npos) << want;
  // A file without a FONT chunk passes. If there is one, the search starts at it, and the space
  // before the 0 keeps a count such as 10 from matching.
  size_t font = all.find("chunk FONT at");
  if (font != std::string::npos)
    EXPECT_NE(all.find(" 0 fonts\n", font), std::string::npos) << "the game has no fonts: texts use the built-in font";
}

// What the game code and the other Parts rely on, checked against the table itself.
TEST(GameCatalogue, HoldsTheIndicesAndPropertiesTheGameCodeUses) {
  Catalogue c = Load();
  // The sizes are asserted before anything else because the checks below index the tables at fixed
  // positions, which a shorter table would not have.
  ASSERT_EQ(c.sprites.size(), 73u);
  ASSERT_EQ(c.backgrounds.size(), 3u);
  ASSERT_EQ(c.sounds.size(), 11u);
  // The music plays under the effects.
  for (size_t i = 0; i < c.sounds.size(); ++i)
    EXPECT_EQ(c.sounds[i].volume, i == 5 ? 0.4 : i == 6 || i == 7 ? 0.5 : 1.0) << c.sounds[i].name;
  EXPECT_EQ(c.sounds[5].name, "sndMusic1");
  ASSERT_EQ(c.objects.size(), 70u);
  ASSERT_EQ(c.rooms.size(), 8u);
  // A sample of positions, not the full list. An entry inserted or removed in the middle shifts
  // those after it and shows up as a wrong name at the next sampled index.
  struct Sprite {
    size_t index;
    const char* name;
    int frames;
  } sprites[] = {{0, "sprFatalFront", 32}, {6, "sprFatalBack", 23}, {12, "sprTimer", 1}, {13, "sprRm1", 1}, {44, "sprRm32", 1},
                 {45, "sprAxe", 1},        {48, "sprHouse", 1},     {51, "sprDoor", 4},  {64, "sprChand", 11}, {66, "sprhelpscreen", 2},
                 {70, "sprFireAxe", 2},    {72, "sprMusic", 2}};
  for (const Sprite& s : sprites) {
    EXPECT_EQ(c.sprites[s.index].name, s.name);
    EXPECT_EQ(c.sprites[s.index].frames, s.frames) << s.name;
  }
  EXPECT_EQ(c.sprites[48].width, 2000);
  EXPECT_EQ(c.sprites[49].height, 3000);
  struct Object {
    size_t index;
    // A sprite of -1 means the object has none, and the last number is how many events it handles.
    const char* name;
    int sprite, depth;
    size_t events;
  } objects[] = {{0, "objNetworkController", -1, 20, 5}, {15, "objPlayer", 3, -15, 26}, {16, "objHouse", 48, 15, 2},
                 {18, "objRm0", -1, 0, 0},               {50, "objRm32", 44, 0, 0},     {51, "objRmParent", -1, 0, 0},
                 {52, "objDoor", 51, 14, 2},             {59, "objTimer", 12, 0, 5},    {69, "objLogo", 69, -1, 0}};
  for (const Object& o : objects) {
    EXPECT_EQ(c.objects[o.index].name, o.name);
    EXPECT_EQ(c.objects[o.index].sprite, o.sprite) << o.name;
    EXPECT_EQ(c.objects[o.index].depth, o.depth) << o.name;
    EXPECT_EQ(c.objects[o.index].events.size(), o.events) << o.name;
  }
  // Object 50 is objRm32 and its parent is index 51, objRmParent.
  EXPECT_EQ(c.objects[50].parent, 51);
  // Only the first object, objNetworkController, is persistent.
  for (size_t i = 0; i < c.objects.size(); ++i) EXPECT_EQ(c.objects[i].persistent, i == 0) << c.objects[i].name;

  // Every code index names one handler, in the table's naming.
  std::set<std::string> names(c.code.begin(), c.code.end());
  // The set drops duplicates, so two handlers sharing a name would lower this count.
  EXPECT_EQ(names.size(), 110u);
  EXPECT_EQ(names.count(""), 0u);
  struct Code {
    size_t index;
    const char* name;
  } code[] = {{0, "qvs_Script_sendLobbyPacket"},
              {11, "qvs_Object_objNetworkController_Step_1"},
              {12, "qvs_Object_objNetworkController_Other_68"},
              {40, "qvs_Object_objPlayer_Mouse_61"},
              {43, "qvs_Object_objPlayer_Other_17"},
              {50, "qvs_Object_objPlayer_Other_10"},
              {57, "qvs_Object_objPlayer_KeyPress_16"},
              {75, "qvs_Object_objChandTrap_Other_20"},
              {84, "qvs_Object_objTimer_Draw_64"},
              {104, "qvs_Object_objRestart_Mouse_53"},
              {107, "qvs_RoomCC_serverBrowser_107_Create"},
              {109, "qvs_Room_rmGame_Create"}};
  for (const Code& k : code) EXPECT_EQ(c.code[k.index], k.name);

  // The game room: 66 placed instances in the order the set-up relies on.
  const th_assets::RoomEntry& game = c.rooms[7];
  EXPECT_EQ(game.name, "rmGame");
  ASSERT_EQ(game.instances.size(), 66u);
  std::vector<int> order;
  for (const th_assets::InstanceEntry& n : game.instances) order.push_back(n.object);
  // Object indices in placement order: the house (16) first, then doors (52) and others. These 12,
  // the 32 rooms, 6 more doors and the closing 16 make up the 66.
  std::vector<int> want = {16, 52, 52, 52, 52, 52, 52, 52, 52, 58, 54, 52};
  // Rooms 1 to 32 are objects 19 to 50, so room r is 18 + r.
  for (int r = 1; r <= 32; ++r) want.push_back(18 + r);
  for (int k = 0; k < 6; ++k) want.push_back(52);
  want.insert(want.end(), {53, 56, 56, 56, 57, 67, 67, 67, 67, 67, 67, 67, 67, 55, 60, 61});
  EXPECT_EQ(order, want);
  // The rooms start at instance 12 with objRm1, so objRm28 is 27 places further, at instance 39.
  EXPECT_DOUBLE_EQ(game.instances[12 + 27].yscale, 1.54);  // objRm28
  EXPECT_EQ(game.instances[0].yscale, 1.5);
  // The positions of the eight instances of object 67. They begin at 55: 12 + 32 + 6 instances
  // come before the closing group, and five of that group come before them.
  const double spawns[8][2] = {{944, 1203}, {1387, 1773}, {971, 812}, {169, 3296}, {757, 4314}, {1658, 3963}, {1503, 3649}, {217, 2914}};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(game.instances[size_t(55 + k)].x, spawns[k][0]);
    EXPECT_EQ(game.instances[size_t(55 + k)].y, spawns[k][1]);
  }
}

}  // namespace
