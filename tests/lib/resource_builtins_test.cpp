// The resource built-ins: registration order, the family's conventions and error texts.
// qv-test-link-target: qvpack_writer
#include "lib/resource_builtins.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/core_hooks.h"
#include "core/error_report.h"
#include "data/game_data.h"
#include "data/path.h"
#include "data/resource_loaders.h"
#include "data/sprite.h"
#include "gfx/font_table.h"
#include "qvpack/model.h"
#include "script/compiled_code.h"
#include "script/script_table.h"
#include "support/builtin_call.h"

namespace {

using qvtest::Val;

// Calls the resource built-ins by name, as a script would, and checks their results, error texts
// and effects on the world behind the hooks. The fixture registers the family once, then for each
// test installs hooks backed by global variables, writes a tiny game file in memory and loads it.
// A call therefore runs from the built-in through either the loaded data or a hook, and the test
// reads back the result, the last error or what the hook recorded. Hooks, error state and
// recorders are process-wide, so tests reset them and put empty hooks back when done.
struct Expected {
  const char* name;
  int32_t argCount;
};
// A row's position is its offset from the first registered built-in, so inserting or moving a row
// shifts the ones after it. An argCount of -1 marks a built-in that takes a varying number of
// arguments.
const Expected kOrder[] = {
    {"sprite_name", 1}, {"sprite_exists", 1}, {"sprite_get_name", 1},
    {"sprite_get_number", 1}, {"sprite_get_width", 1}, {"sprite_get_height", 1},
    {"sprite_get_transparent", 1}, {"sprite_get_smooth", 1}, {"sprite_get_preload", 1},
    {"sprite_get_xoffset", 1}, {"sprite_get_yoffset", 1}, {"sprite_get_bbox_mode", 1},
    {"sprite_get_bbox_left", 1}, {"sprite_get_bbox_right", 1}, {"sprite_get_bbox_top", 1},
    {"sprite_get_bbox_bottom", 1}, {"sprite_get_precise", 1}, {"sprite_collision_mask", 9},
    {"sprite_set_cache_size", 2}, {"sprite_set_cache_size_ext", 3}, {"font_set_cache_size", 2},
    {"sprite_get_tpe", 2}, {"sprite_set_offset", 3}, {"sprite_set_bbox_mode", 2},
    {"sprite_set_bbox", 5}, {"sprite_set_precise", 2}, {"sprite_set_alpha_from_sprite", 2},
    {"sprite_add", 6}, {"sprite_create_from_screen", 8}, {"sprite_add_from_screen", 7},
    {"sprite_create_from_surface", 9}, {"sprite_add_from_surface", 8}, {"sprite_replace", 7},
    {"sprite_add_sprite", 1}, {"sprite_replace_sprite", 2}, {"sprite_save_strip", 2},
    {"sprite_delete", 1}, {"sprite_duplicate", 1}, {"sprite_assign", 2},
    {"sprite_merge", 2}, {"sprite_save", 3}, {"background_name", 1},
    {"background_exists", 1}, {"background_get_name", 1}, {"background_get_width", 1},
    {"background_get_height", 1}, {"background_get_transparent", 1}, {"background_get_smooth", 1},
    {"background_get_preload", 1}, {"background_set_alpha_from_background", 2}, {"background_create_color", 3},
    {"background_replace", 4}, {"background_create_from_screen", 6}, {"background_create_from_surface", 7},
    {"background_create_gradient", 5}, {"background_add", 3}, {"background_add_background", 1},
    {"background_replace_background", 2}, {"background_delete", 1}, {"background_duplicate", 1},
    {"background_assign", 2}, {"background_save", 2}, {"sound_name", 1},
    {"sound_exists", 1}, {"sound_get_name", 1}, {"sound_get_kind", 1},
    {"sound_get_preload", 1}, {"sound_discard", 1}, {"sound_restore", 1},
    {"sound_add", 3}, {"sound_replace", 4}, {"sound_delete", 1},
    {"font_name", 1}, {"font_exists", 1}, {"font_get_name", 1},
    {"font_get_fontname", 1}, {"font_get_size", 1}, {"font_get_bold", 1},
    {"font_get_italic", 1}, {"font_get_first", 1}, {"font_get_last", 1},
    {"font_add", 6}, {"font_replace", 7}, {"font_add_sprite", 4},
    {"font_add_sprite_ext", 4}, {"font_replace_sprite", 5}, {"font_replace_sprite_ext", 5},
    {"font_delete", 1}, {"script_name", 1}, {"script_exists", 1},
    {"script_get_name", 1}, {"script_get_text", 1}, {"script_execute", -1},
    {"path_name", 1}, {"path_exists", 1}, {"path_get_name", 1},
    {"path_get_length", 1}, {"path_get_kind", 1}, {"path_get_closed", 1},
    {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2},
    {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2},
    {"path_get_y", 2}, {"path_get_speed", 2}, {"path_set_kind", 2},
    {"path_set_closed", 2}, {"path_set_precision", 2}, {"path_add", 0},
    {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2},
    {"path_delete", 1}, {"path_add_point", 4}, {"path_insert_point", 5},
    {"path_change_point", 5}, {"path_delete_point", 2}, {"path_clear_points", 1},
    {"path_reverse", 1}, {"path_mirror", 1}, {"path_flip", 1},
    {"path_rotate", 2}, {"path_rescale", 3}, {"path_shift", 3},
    {"timeline_name", 1}, {"timeline_exists", 1}, {"timeline_get_name", 1},
    {"timeline_add", 0}, {"timeline_delete", 1}, {"timeline_moment_clear", 2},
    {"timeline_clear", 1}, {"timeline_moment_add", 3}, {"timeline_moment_add_script", 3},
    {"object_name", 1}, {"object_exists", 1}, {"object_get_name", 1},
    {"object_get_sprite", 1}, {"object_get_solid", 1}, {"object_get_visible", 1},
    {"object_get_depth", 1}, {"object_get_persistent", 1}, {"object_get_mask", 1},
    {"object_get_parent", 1}, {"object_get_physics", 1}, {"object_is_ancestor", 2},
    {"object_set_sprite", 2}, {"object_set_solid", 2}, {"object_set_visible", 2},
    {"object_set_depth", 2}, {"object_set_persistent", 2}, {"object_set_mask", 2},
    {"object_set_parent", 2}, {"object_add", 0}, {"object_delete", 1},
    {"object_event_clear", 3}, {"object_event_add", 4}, {"room_name", 1},
    {"room_exists", 1}, {"room_get_name", 1}, {"room_set_width", 2},
    {"room_set_height", 2}, {"room_set_caption", 2}, {"room_set_persistent", 2},
    {"room_set_code", 2}, {"room_set_background_color", 3}, {"room_set_background", 12},
    {"room_set_view", 16}, {"room_set_view_enabled", 2}, {"room_add", 0},
    {"room_duplicate", 1}, {"room_assign", 2}, {"room_instance_add", 4},
    {"room_instance_clear", 1}, {"room_tile_add", 9}, {"room_tile_add_ext", 12},
    {"room_tile_clear", 1}, {"asset_get_index", 1}, {"asset_get_type", 1},
};

// A small object table standing in for the world's.
std::map<int32_t, int32_t> g_parents;
// Counts calls to rebuildLists, so a test can tell accepted parent changes from refused ones.
int32_t g_rebuilds = 0;
// One entry per marking call, in call order and with duplicates kept, so both the number of marks
// and the sprites are checked.
std::vector<int32_t> g_dirty;

// Gives each test the same starting data: sprites 0 and 2 with a hole at 1, one path, and three
// parentless objects that exist only in g_parents.
class ResourceBuiltins : public ::testing::Test {
 protected:
  // Registers the family only if it is not in the function table yet. If something else registered
  // it first, first_ stays -1 and the order test stops at its first assertion.
  static void SetUpTestSuite() {
    if (qvtest::BuiltinId("sprite_name") < 0) {
      // Must be read before registering: the current count is the index the next built-in will
      // get.
      first_ = Code_Function_Count();
      Function_Resource_Init();
    }
  }
  // Old data goes first, then come loaders and hooks, and the game file is written and loaded
  // last, so loading finds the chunk loaders in place.
  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    GameData_Release();
    GameData_SetHooks(GameDataHooks());
    Resources_RegisterChunkLoaders();
    // A parent of -1 means none.
    g_parents = {{0, -1}, {1, -1}, {2, -1}};
    g_rebuilds = 0;
    g_dirty.clear();
    ResourceBuiltinHooks h;
    // Uses count and not operator[], since a lookup through operator[] would add the object it
    // asks about.
    h.objects.exists = [](int32_t i) { return g_parents.count(i) > 0; };
    // The room name equals that of sprite 0 on purpose, so a lookup of "shared" shows which family
    // is searched first.
    h.rooms.find = [](const char* n) { return std::string(n) == "shared" ? 0 : -1; };
    // For an unknown index operator[] inserts an entry with parent 0, and from then on exists
    // would accept it. Existence has to be asked before this getter. Fields other than the parent
    // read as 0.
    h.objectFields.get = [](int32_t i, ObjectField f) { return f == ObjectField::Parent ? g_parents[i] : 0; };
    h.objectFields.set = [](int32_t i, ObjectField f, int32_t v) {
      if (f == ObjectField::Parent) g_parents[i] = v;
    };
    h.objectFields.rebuildLists = [] { ++g_rebuilds; };
    h.markSpriteInstancesDirty = [](int32_t s) { g_dirty.push_back(s); };
    ResourceBuiltins_SetHooks(h);

    qvpack::GameData g;
    qvpack::Sprite a;
    a.name = "shared";
    a.width = 16;
    a.height = 8;
    a.bboxRight = 15;
    a.bboxBottom = 7;
    // The absent middle entry keeps its slot, so the third sprite has index 2 and the next new one
    // gets 3.
    g.sprites = {a, qvpack::Sprite{.absent = true}, a};
    g.sprites[2].name = "spr2";
    qvpack::Path p;
    p.name = "pth";
    // Two points 10 apart on the x axis, which makes the expected length 10.
    p.points = {{0, 0, 100}, {10, 0, 100}};
    g.paths = {p};
    file_ = qvpack::Write(g);
    // Loader output is held back and shown only if loading fails. The capture has to end before
    // the assertion, which may return from SetUp.
    testing::internal::CaptureStdout();
    bool ok = Code_Load(file_.data(), static_cast<uint32_t>(file_.size())) && LoadGameData();
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << log;
  }
  // Runs before the fixture object is destroyed, so the bytes in file_ still exist while the
  // loaded resources are released.
  void TearDown() override {
    ResourceBuiltins_SetHooks(ResourceBuiltinHooks());
    Resources_ReleaseAll();
    GameData_Release();
    Error_ResetState();
  }
  static Val Call(const char* name, std::vector<Val> args = {}) { return qvtest::CallBuiltin(name, std::move(args)); }
  static std::string LastError() { return qvtest::LastErrorText(); }

  static inline int32_t first_ = -1;
  // A member and not a local of SetUp, so the buffer given to Code_Load stays valid for the whole
  // test.
  std::vector<uint8_t> file_;
};

// Walks the function table from first_ and compares it row by row with kOrder, so a built-in that
// is missing, added in the middle or swapped shows up at its index.
TEST_F(ResourceBuiltins, RegisteredInTheContractOrder) {
  ASSERT_GE(first_, 0);
  ASSERT_EQ(std::size(kOrder), 180u);
  for (size_t i = 0; i < std::size(kOrder); ++i) {
    const BuiltinFunction* f = Code_Function_Get(first_ + static_cast<int32_t>(i));
    // Asserted and not just expected, because the next lines dereference the pointer.
    ASSERT_NE(f, nullptr) << i;
    EXPECT_STREQ(f->name, kOrder[i].name) << i;
    EXPECT_EQ(f->argCount, kOrder[i].argCount) << kOrder[i].name;
  }
  // A name and its get_name twin share one routine.
  EXPECT_EQ(Code_Function_Get(qvtest::BuiltinId("path_name"))->routine,
            Code_Function_Get(qvtest::BuiltinId("path_get_name"))->routine);
}

// Pins what a missing sprite answers, how fractional indexes are rounded, and when instances are
// marked.
TEST_F(ResourceBuiltins, SpriteConventions) {
  // A missing sprite answers -1 for numbers and "<undefined>" for its name, without the test
  // having to expect an error.
  EXPECT_EQ(Call("sprite_get_width", {-1}).real(), -1);
  EXPECT_EQ(Call("sprite_get_name", {-1}).text(), "<undefined>");
  EXPECT_EQ(Call("sprite_get_name", {2}).text(), "spr2");
  EXPECT_EQ(Call("sprite_get_width", {0}).real(), 16);
  EXPECT_EQ(Call("sprite_get_bbox_bottom", {2}).real(), 7);
  // Halves go to even: 0.5 tests sprite 0, 1.5 sprite 2 (1 is a hole).
  EXPECT_EQ(Call("sprite_exists", {0.5}).real(), 1);
  EXPECT_EQ(Call("sprite_exists", {1}).real(), 0);
  EXPECT_EQ(Call("sprite_exists", {1.5}).real(), 1);
  // 2.5 goes to 2, which exists. Rounding halves up would ask for sprite 3, which is missing, and
  // give -1.
  EXPECT_EQ(Call("sprite_get_width", {2.5}).real(), 16);
  // The box is taken only in manual mode; every change marks the sprite's instances.
  Call("sprite_set_bbox", {0, 2, 2, 5, 5});
  EXPECT_EQ(Call("sprite_get_bbox_left", {0}).real(), 0);
  // Mode 2 is the manual one: the same box that was ignored above is taken after this call.
  Call("sprite_set_bbox_mode", {0, 2});
  Call("sprite_set_bbox", {0, 2, 2, 5, 5});
  EXPECT_EQ(Call("sprite_get_bbox_left", {0}).real(), 2);
  Call("sprite_set_offset", {0, 8, 4});
  EXPECT_EQ(Call("sprite_get_xoffset", {0}).real(), 8);
  // Four calls, four marks: box, mode, box, offset. The first box call counts too, although it
  // left the box as it was.
  EXPECT_EQ(g_dirty, (std::vector<int32_t>{0, 0, 0, 0}));
  // Sprite 7 does not exist, so nothing is marked and the count stays at 4.
  Call("sprite_set_offset", {7, 8, 4});
  EXPECT_EQ(g_dirty.size(), 4u);
  // Capture creators give a new sprite even when nothing can be read.
  EXPECT_EQ(Call("sprite_create_from_screen", {0, 0, 4, 4, 0, 0, 0, 0}).real(), 3);
  // The new sprite has index 3, not the free slot 1, and holds no frames. Its default name below
  // is built from that index.
  EXPECT_EQ(Call("sprite_get_number", {3}).real(), 0);
  EXPECT_EQ(Call("sprite_get_name", {3}).text(), "__newsprite3");
}

// Runs each failing call on a clean error state and checks both the message and the value the
// script gets back.
TEST_F(ResourceBuiltins, ErrorTexts) {
  // The error is matched as a substring, so text around it does not matter. When a call has
  // several faults, the row also fixes which one is reported.
  struct Case {
    const char* builtin;
    std::vector<Val> args;
    const char* error;
    double result;
  } cases[] = {
      {"sprite_replace", {0, 5, 1, 0, 0, 0, 0}, "sprite_replace: illegal argument type", 0},
      {"sprite_replace", {0, "f.png"}, "sprite_replace: illegal argument count", 0},
      {"sprite_replace", {9, "f.png", 1, 0, 0, 0, 0}, "Trying to replace non-existing sprite.", 0},
      {"sprite_delete", {1}, "Trying to delete non-existing sprite.", 0},
      {"sprite_duplicate", {-1}, "Trying to duplicate non-existing sprite.", 0},
      {"sprite_merge", {9, 0}, "Trying to merge to non-existing sprite.", 0},
      {"sprite_merge", {0, 9}, "Trying to merge from non-existing sprite.", 0},
      {"sprite_save", {0, 0, ""}, "Trying to save sprite bitmap to empty image file name.", 0},
      {"path_delete", {4}, "Trying to delete non-existing path.", 0},
      {"path_duplicate", {4}, "Trying to duplicate non-existing path.", 0},
      {"path_append", {4, 0}, "Appending to non-existing path.", 0},
      {"path_append", {0, 4}, "Appending a non-existing path.", 0},
      {"path_assign", {0, 0}, "Error assigning a path.", 0},  // after "Can not assign a path to itself"
      {"script_execute", {-1}, "Trying to execute non-existing script.", 0},
      {"room_tile_add", {5, 3, 0, 0, 1, 1, 0, 0, 0}, "Background does not exist.", 0},
      {"object_set_parent", {0, 0}, "Creating a cycle in the parent relation.", 0},
      {"object_set_parent", {0, 7}, "Setting a non-existing parent.", 0},
      {"object_delete", {7}, "Trying to delete non-existing object.", 0},
  };
  for (const Case& c : cases) {
    // Without this reset, a message left by the previous row could make a silent call pass.
    Error_ResetState();
    Val r = Call(c.builtin, c.args);
    EXPECT_NE(LastError().find(c.error), std::string::npos) << c.builtin << ": " << LastError();
    EXPECT_EQ(r.real(), c.result) << c.builtin;
  }
}

// Needs DejaVuSans.ttf at the given system path, since the font is read from disk. Fonts come from
// the real font table, reached through hooks and services.
TEST_F(ResourceBuiltins, Fonts) {
  // A fresh set of hooks holding fonts alone: the object and room stubs from SetUp are not part of
  // it.
  ResourceBuiltinHooks h;
  h.fonts = {Font_Exists, Font_GetName, Font_Find};
  ResourceBuiltins_SetHooks(h);
  FontServices s;
  s.readFile = [](const char* name, std::vector<uint8_t>* data, std::string*) {
    FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    // An int, not a char, so that EOF stays distinct from a data byte of 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) data->push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return true;
  };
  s.spriteExists = Sprite_Exists;
  // Dereferences the sprite without a check, so it may be called only for indexes that
  // spriteExists accepts.
  s.spriteFrameCount = [](int32_t i) { return Sprite_Data(i)->frameCount; };
  // The services are set before Font_Init and removed after Font_Shutdown, so they are in place
  // for as long as the font table is in use.
  Font_SetServices(s);
  Font_Init();

  // The range -3 to 400 lies outside the allowed one at both ends; the checks below expect it
  // clamped to 0 and 255.
  const Val added = Call("font_add", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 11, 1, 0, -3, 400});
  EXPECT_EQ(added.real(), 0);
  EXPECT_EQ(Call("font_exists", {0}).real(), 1);
  EXPECT_EQ(Call("font_get_name", {0}).text(), "__newfont0");
  EXPECT_EQ(Call("font_get_fontname", {0}).text(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  EXPECT_EQ(Call("font_get_size", {0}).real(), 11);
  EXPECT_EQ(Call("font_get_bold", {0}).real(), 1);
  EXPECT_EQ(Call("font_get_italic", {0}).real(), 0);
  EXPECT_EQ(Call("font_get_first", {0}).real(), 0);
  EXPECT_EQ(Call("font_get_last", {0}).real(), 255);
  // The font is found under its generated name, so fonts made at run time take part in name
  // lookups like loaded resources.
  EXPECT_EQ(Resource_FindIndexByName("__newfont0"), 0);
  EXPECT_EQ(Call("asset_get_type", {"__newfont0"}).real(), 7);
  // Sprite fonts take an existing sprite.
  EXPECT_EQ(Call("font_add_sprite_ext", {2, "A", 1, 0}).real(), 1);
  // 65 is the character code of "A", yet the font's first character is expected to be 32, below
  // the code passed in.
  EXPECT_EQ(Call("font_replace_sprite", {1, 0, 65, 0, 0}).real(), 1);
  EXPECT_EQ(Call("font_get_first", {1}).real(), 32);  // the space added to "A"
  // Missing fonts answer by convention.
  EXPECT_EQ(Call("font_get_size", {7}).real(), -1);
  // Unlike a missing sprite's name, a missing font's face name is an empty string and not
  // "<undefined>".
  EXPECT_EQ(Call("font_get_fontname", {7}).text(), "");

  // Adding answers -1 on failure, because 0 would be a valid font index; replacing and deleting
  // answer 0. Sprite 1 is the hole and 9 lies past the end, and both count as missing.
  struct Case {
    const char* builtin;
    std::vector<Val> args;
    const char* error;
    double result;
  } cases[] = {
      {"font_add_sprite", {1, 32, 1, 0}, "Trying to create font from non-existing sprite.", -1},
      {"font_add_sprite_ext", {9, "ab", 1, 0}, "Trying to create font from non-existing sprite.", -1},
      {"font_replace", {7, "x.ttf", 12, 0, 0, 32, 127}, "Trying to replace non-existing font.", 0},
      {"font_replace_sprite", {7, 0, 32, 1, 0}, "Trying to replace non-existing font.", 0},
      {"font_replace_sprite_ext", {0, 1, "ab", 1, 0}, "Trying to replace font from non-existing sprite.", 0},
      {"font_delete", {7}, "Trying to delete non-existing font.", 0},
  };
  for (const Case& c : cases) {
    Error_ResetState();
    Val r = Call(c.builtin, c.args);
    EXPECT_NE(LastError().find(c.error), std::string::npos) << c.builtin << ": " << LastError();
    EXPECT_EQ(r.real(), c.result) << c.builtin;
  }
  // Font 0 still exists here: the refused replacement above did not remove it.
  EXPECT_EQ(Call("font_delete", {0}).real(), 1);
  EXPECT_EQ(Call("font_exists", {0}).real(), 0);
  Font_Shutdown();
  Font_SetServices(FontServices{});
}

// Builds the chain 2 to 1 to 0, then tries to close it into a loop and finally cuts it.
TEST_F(ResourceBuiltins, ObjectParents) {
  Call("object_set_parent", {1, 0});
  EXPECT_EQ(g_parents[1], 0);
  Call("object_set_parent", {2, 1});
  // Object 0 is the grandparent of 2, so the search has to follow the chain past the direct
  // parent.
  EXPECT_EQ(Call("object_is_ancestor", {2, 0}).real(), 1);
  // An object is not its own ancestor here, although making it its own parent is refused as a
  // cycle.
  EXPECT_EQ(Call("object_is_ancestor", {0, 0}).real(), 0);
  // A missing object gives -1, which a script can tell from a plain "no".
  EXPECT_EQ(Call("object_is_ancestor", {9, 0}).real(), -1);
  Error_ResetState();
  Call("object_set_parent", {0, 2});  // 0 is an ancestor of 2
  EXPECT_NE(LastError().find("Creating a cycle"), std::string::npos);
  EXPECT_EQ(g_parents[0], -1);
  // A negative parent clears the link and is stored as -1, whatever negative number was passed.
  Call("object_set_parent", {2, -5});
  EXPECT_EQ(g_parents[2], -1);
  EXPECT_EQ(Call("object_get_parent", {2}).real(), -1);
  // Three accepted changes give three rebuilds; the refused cycle must not cause one.
  EXPECT_EQ(g_rebuilds, 3);
}

// Reports what a script sees: argc, argument_count and its last argument.
ScriptValue* SeenByScript(CInstance*, CInstance*, ScriptValue* result, int32_t argc, ScriptValue** args) {
  // Packs three numbers into one result, two decimal digits for each of the lower ones. Reading
  // args[14] requires at least 15 arguments.
  result->real = argc * 10000 + Core_ScriptArgumentCount() * 100 + args[14]->real;
  return result;
}

// Passes 19 arguments to a script and expects it to see 15, with the caller's argument count put
// back afterwards.
TEST_F(ResourceBuiltins, ScriptExecutePassesAtMost15Arguments) {
  // A script table of one script (code words, no text) whose code is the routine above.
  std::vector<uint8_t> form;
  // Appends a word with its low byte first, so 8 becomes 08 00 00 00.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) form.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Offsets count from the start of the buffer: the count is at 0, the record's offset at 4, the
  // record at 8 to 15, the name's length at 16 and its text at 20. A word added or removed means
  // changing the 8 and the 20.
  u32(1);
  u32(8);   // the record
  u32(20);  // its name
  u32(0);   // code index 0
  // The length of "scr" without its closing zero. It sits right before the text that the record
  // points to.
  u32(3);
  form.insert(form.end(), {'s', 'c', 'r', 0});
  ASSERT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), true));
  // Static because the script keeps only a pointer to it.
  static const CompiledCodeEntry entry("scr", SeenByScript);
  Script_Data(0)->m_pEntry = &entry;
  // The first element is the script index, not an argument. The loop adds 1 to 19, so each value
  // equals its position and the fifteenth argument is 15.
  std::vector<Val> args{0};
  for (int i = 1; i < 20; ++i) args.push_back(i);
  // Plays the part of a calling script that had three arguments itself.
  Core_ScriptArgumentCount() = 3;
  Val r = Call("script_execute", args);
  // This is 151515: argc, argument_count and the last argument are each 15. Passing all 19 would
  // make the first part 19.
  EXPECT_EQ(r.real(), 15 * 10000 + 15 * 100 + 15);
  EXPECT_EQ(Core_ScriptArgumentCount(), 3);  // restored
  Core_ScriptArgumentCount() = 0;
  EXPECT_EQ(Call("script_get_name", {0}).text(), "scr");
  EXPECT_EQ(Call("script_get_text", {0}).text(), "");
  // Released while form, the buffer the table was loaded from, still exists.
  Script_ReleaseAll();
}

// Covers path queries and edits first, then finding resources by name.
TEST_F(ResourceBuiltins, PathsAndLookups) {
  // Point -1 is out of range and answers with speed 1, not the 100 of the stored points; its
  // position answers 0.
  EXPECT_EQ(Call("path_get_point_speed", {0, -1}).real(), 1);
  EXPECT_EQ(Call("path_get_point_x", {0, -1}).real(), 0);
  EXPECT_EQ(Call("path_get_point_x", {0, 1}).real(), 10);
  EXPECT_EQ(Call("path_get_length", {0}).real(), 10);
  EXPECT_EQ(Call("path_get_length", {3}).real(), -1);
  int32_t p = static_cast<int32_t>(Call("path_add").real());
  Call("path_add_point", {p, 0, 0, 100});
  Call("path_add_point", {p, 0, 30, 100});
  // Flags do not follow the index rounding: 0.5 counts as set, though as an index it would round
  // to 0.
  Call("path_set_closed", {p, 0.5});
  EXPECT_EQ(Call("path_get_closed", {p}).real(), 1);
  Call("path_set_closed", {p, 0.4});
  // The path was opened again by the 0.4 above, so the length is the single stretch from 0 to 30.
  EXPECT_EQ(Call("path_get_length", {p}).real(), 30);
  // The position is a fraction of the path: half of 30 is 15.
  EXPECT_EQ(Call("path_get_y", {p, 0.5}).real(), 15);
  // Sprites come before rooms; one string is required.
  EXPECT_EQ(Call("asset_get_type", {"shared"}).real(), 1);
  EXPECT_EQ(Call("asset_get_type", {"pth"}).real(), 5);
  EXPECT_EQ(Call("asset_get_type", {"nothing"}).real(), -1);
  // A number is not looked up as a name or an index; it gives -1, like an unknown name.
  EXPECT_EQ(Call("asset_get_type", {3}).real(), -1);
  EXPECT_EQ(Call("asset_get_index", {3}).real(), -1);
  // asset_get_index is given its lookup through this core hook, while asset_get_type above worked
  // without it.
  Core_SetHooks(CoreHooks{.findResource = Resource_FindIndexByName});
  EXPECT_EQ(Call("asset_get_index", {"spr2"}).real(), 2);
  // Indexes count within a family, so 0 here is the path and not sprite 0. A script needs
  // asset_get_type to tell them apart.
  EXPECT_EQ(Call("asset_get_index", {"pth"}).real(), 0);
  // A second argument makes the call answer -1, even though the name exists.
  EXPECT_EQ(Call("asset_get_index", {"spr2", "spr2"}).real(), -1);
  // TearDown does not reset the core hooks, so the test does it itself.
  Core_SetHooks(CoreHooks{});
  EXPECT_EQ(Resource_FindIndexByName("spr2"), 2);
  EXPECT_EQ(Resource_FindIndexByName("pth"), 0);
}

}  // namespace

// What the room and time-line families hand the world: recorded by stand-in hooks.
struct Edits {
  // One line of text per recorded edit, in call order. Adding a tile leaves no line here and only
  // fills the tile record.
  std::vector<std::string> calls;
  RoomBackgroundSetting background;
  RoomViewSetting view;
  RoomTileRecord tile;
} g_edits;

TEST_F(ResourceBuiltins, RoomAndTimeLineEditsFollowTheArgumentRules) {
  ResourceBuiltinHooks h;
  h.rooms.exists = [](int32_t i) { return i == 0; };
  h.timeLines.exists = [](int32_t i) { return i == 1; };
  h.roomEdits.setField = [](int32_t r, RoomField f, int32_t v) {
    g_edits.calls.push_back("field " + std::to_string(r) + " " + std::to_string(int(f)) + " " + std::to_string(v));
  };
  h.roomEdits.setBackground = [](int32_t, int32_t layer, const RoomBackgroundSetting& b) {
    g_edits.calls.push_back("background " + std::to_string(layer));
    g_edits.background = b;
  };
  h.roomEdits.setView = [](int32_t, int32_t v, const RoomViewSetting& s) {
    g_edits.calls.push_back("view " + std::to_string(v));
    g_edits.view = s;
  };
  h.roomEdits.storedTileAdd = [](int32_t, const RoomTileRecord& t) {
    g_edits.tile = t;
    // The identifier has to come back to the script unchanged, which the tile check below relies
    // on.
    return 10000001;
  };
  h.roomEdits.instanceAdd = [](int32_t, float x, float y, int32_t o) {
    // std::to_string prints floats with six decimals, hence the 12.500000 expected further down.
    g_edits.calls.push_back("instance " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(o));
    return 100050;
  };
  h.timeLineEdits.remove = [](int32_t) { return true; };
  h.timeLineEdits.momentSetScript = [](int32_t t, int32_t step, int32_t script) {
    g_edits.calls.push_back("moment " + std::to_string(t) + " " + std::to_string(step) + " " + std::to_string(script));
  };
  ResourceBuiltins_SetHooks(h);
  // SetUp does not clear this recorder, so records from an earlier run are dropped here.
  g_edits = Edits();

  // Sizes round halves to even; flags are set from 0.5.
  Call("room_set_width", {0, 320.5});
  Call("room_set_persistent", {0, 0.5});
  Call("room_set_width", {3, 100});  // a missing room: nothing
  // Layers and views 0..7 only; a background takes single-precision reals, a view rounds.
  Call("room_set_background", {0, 8, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1});
  Call("room_set_view", {0, 8, 1, 0, 0, 10, 10, 0, 0, 10, 10, 0, 0, 0, 0, -1});
  Call("room_set_background", {0, 2, 1, 0, 0, 1.25, 2.5, 1, 0, 0.5, 0, 0.75});
  Call("room_set_view", {0, 7, 0.5, 0, 0, 2.5, 3.5, 0, 0, 100, 100, 32, 32, -1, -1, 4});
  // Comparing the whole list also proves what was dropped: the missing room 3, layer 8 and view 8
  // left no line.
  EXPECT_EQ(g_edits.calls, (std::vector<std::string>{"field 0 0 320", "field 0 2 1", "background 2", "view 7"}));
  // Exact comparison is fine, as 1.25 and 0.75 have exact binary forms.
  EXPECT_EQ(g_edits.background.x, 1.25f);
  EXPECT_TRUE(g_edits.background.htiled);
  EXPECT_FALSE(g_edits.background.vtiled);
  EXPECT_EQ(g_edits.background.alpha, 0.75f);
  EXPECT_TRUE(g_edits.view.visible);
  // 2.5 becomes 2 and 3.5 becomes 4. Cutting off or rounding half up would each give 3 for one of
  // the two.
  EXPECT_EQ(g_edits.view.wview, 2);
  EXPECT_EQ(g_edits.view.hview, 4);
  EXPECT_EQ(g_edits.view.object, 4);

  // room_tile_add tests the background first, then the room; its values are rounded.
  Error_ResetState();
  // Both the background and the room are missing; the background's error wins and the result is 0.
  EXPECT_EQ(Call("room_tile_add", {3, 9, 0, 0, 1, 1, 0, 0, 0}).real(), 0);
  EXPECT_NE(LastError().find("Background does not exist."), std::string::npos);
  const double back = Call("background_create_color", {4, 4, 0}).real();
  // With a real background, the missing room is what stops the call, and the answer is -1 instead
  // of 0.
  EXPECT_EQ(Call("room_tile_add", {3, back, 0, 0, 1, 1, 0, 0, 0}).real(), -1);
  EXPECT_EQ(Call("room_tile_add", {0, back, 0.5, 1.5, 16, 16, 2.5, 3.5, 100}).real(), 10000001);
  // From 0.5, 1.5, 2.5 and 3.5 the tile gets 0, 2, 2 and 4.
  EXPECT_EQ(g_edits.tile.left, 0);
  EXPECT_EQ(g_edits.tile.top, 2);
  EXPECT_EQ(g_edits.tile.x, 2);
  EXPECT_EQ(g_edits.tile.y, 4);
  EXPECT_EQ(Call("room_instance_add", {0, 12.5, 3, 1}).real(), 100050);
  EXPECT_EQ(Call("room_instance_add", {3, 12.5, 3, 1}).real(), -1);
  // The position is handed on unrounded. This is still the first call's line, so the call for
  // missing room 3 never reached the hook.
  EXPECT_EQ(g_edits.calls.back(), "instance 12.500000 3.000000 1");
  Error_ResetState();
  Call("room_duplicate", {3});
  EXPECT_NE(LastError().find("Trying to duplicate non-existing room."), std::string::npos);

  // Time lines: a missing one is an error only for delete; the deprecated form only logs.
  Error_ResetState();
  EXPECT_EQ(Call("timeline_delete", {0}).real(), 0);
  EXPECT_NE(LastError().find("Trying to delete non-existing timeline."), std::string::npos);
  EXPECT_EQ(Call("timeline_delete", {1}).real(), 1);
  Call("timeline_moment_add_script", {1, 4.5, 2});
  Call("timeline_moment_add_script", {0, 5, 2});
  EXPECT_EQ(g_edits.calls.back(), "moment 1 4 2");
  // No hook for creating time lines was installed above, and the built-in answers -1.
  EXPECT_EQ(Call("timeline_add").real(), -1);
}
