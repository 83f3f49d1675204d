// What the running program does once start-up has connected every area: small games run by the
// real runner, checked through their state dump, their log and pixels read back from the screen
// they drew. Each test proves an effect a player would see, not a flag.
// qv-test-link-target: qvpack_writer
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/own_display.h"
#include "support/run_program.h"
#include "support/text_files.h"
#include "support/window_capture.h"

namespace {

using qvtest::On;

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

constexpr int kCreate = 0, kStep = 3, kDraw = 8;
constexpr int kBeginStep = 1, kDrawGui = 64;

// A game of one room (width x height) holding one instance of each object, in order.
qvpack::GameData Game(const std::string& name, int width, int height, size_t objects) {
  qvpack::GameData g;
  g.header.gameName = name;
  g.header.windowWidth = width;
  g.header.windowHeight = height;
  g.writeCode = false;
  g.objects.resize(objects);
  for (size_t i = 0; i < objects; ++i) g.objects[i].name = "o" + std::to_string(i);
  g.rooms.resize(1);
  g.rooms[0].name = "r0";
  g.rooms[0].width = width;
  g.rooms[0].height = height;
  for (size_t i = 0; i < objects; ++i) {
    qvpack::RoomInstance inst;
    inst.object = static_cast<int32_t>(i);
    inst.id = 100001 + static_cast<int32_t>(i);
    g.rooms[0].instances.push_back(inst);
  }
  g.header.lastInstanceId = 100100;
  return g;
}

struct Outcome {
  int exitCode;
  std::string output;
  std::string dump;
  // The number a global holds in the dump ("" when it has none).
  std::string Global(const std::string& name) const {
    const std::string key = "\"" + name + "\":";
    size_t at = dump.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    size_t end = dump.find_first_of(",}", at);
    return dump.substr(at, end - at);
  }
};

Outcome RunGame(const qvpack::GameData& g, const std::string& stem, const std::vector<std::string>& extra = {},
            int frames = 2) {
  qvtest::WriteGameFile(g, stem + ".win");
  std::remove((stem + ".json").c_str());
  setenv("QV_STATE_DUMP", (stem + ".json").c_str(), 1);
  setenv("QV_STOP_AFTER_FRAMES", std::to_string(frames).c_str(), 1);
  std::vector<std::string> args{kRunner, "-game", stem + ".win"};
  args.insert(args.end(), extra.begin(), extra.end());
  qvtest::RunResult r = qvtest::RunProgram(args);
  unsetenv("QV_STATE_DUMP");
  unsetenv("QV_STOP_AFTER_FRAMES");
  return {r.exitCode, r.output, qvtest::ReadTextFile(stem + ".json")};
}

// The window shows while the game data still loads, and input sent then is not the game's yet:
// waits (up to 20 seconds) for the first state dump RunGame asks for, written once steps run.
void WaitForSteps(const std::string& stem) {
  for (int i = 0; i < 200 && !std::filesystem::exists(stem + ".json"); ++i) qvtest::Shell("sleep 0.1");
}

// Waits (two minutes at most: a loaded machine is slow) for the file a game writes into its save
// area to mark the frame a test is to read; false when it never came.
bool WaitForMark(const std::string& game, const std::string& name) {
  const std::filesystem::path mark = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / game / name;
  for (int i = 0; i < 1200; ++i) {
    if (std::filesystem::exists(mark)) return true;
    qvtest::Shell("sleep 0.1");
  }
  return false;
}

void RemoveMark(const std::string& game, const std::string& name) {
  std::filesystem::remove(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / game / name);
}

// Positions of the lines in the output, in the order given; false when one is missing or out
// of order.
bool InOrder(const std::string& output, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& l : lines) {
    size_t found = output.find(l, at);
    if (found == std::string::npos) return false;
    at = found + l.size();
  }
  return true;
}

TEST(RunnerWiringRun, StartUpLogsItsStepsInOrderReadsItsSwitchesAndLeavesNoHookUnset) {
  qvpack::GameData g = Game("StartUp", 200, 150, 1);
  On(&g.objects[0], kCreate, 0,
     "show_debug_message(\"hello\"); global.bw = browser_width; global.bh = browser_height;"
     "global.gw = display_get_gui_width(); global.gh = display_get_gui_height();");
  Outcome r = RunGame(g, "startup", {"-trace", "-software"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("Hook left unset"), std::string::npos) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Get Resolution\n", "Create Window\n", "Init Graphics\n", "IO Init\n",
                                 "Process Messages\n", "Start Frame\n", "Part Create Textures\n",
                                 "Debug Init Remote Interface\n", "VM Init\n", "Create Score Form\n",
                                 "Create Load Form\n", "Create Error Form\n", "Do The Work\n", "PrepareGame()\n",
                                 "Run_Start\n", "Entering main loop."}))
      << r.output;
  EXPECT_NE(r.output.find("Software vertex processing"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("func call = show_debug_message"), std::string::npos) << r.output;
  // The first room's create events already know the window's size.
  EXPECT_EQ(r.Global("bw"), "200") << r.dump;
  EXPECT_EQ(r.Global("bh"), "150") << r.dump;
  EXPECT_EQ(r.Global("gw"), "200") << r.dump;
  EXPECT_EQ(r.Global("gh"), "150") << r.dump;
}

// The game data hides the cursor and names a red window colour; two views leave a gap that only
// the window colour fills.
TEST(RunnerWiringRun, TheWindowTakesTheGameDatasCursorAndColour) {
  qvpack::GameData g = Game("Window", 200, 150, 1);
  g.options->words[8] = 0x0000FF;  // window colour, BGR: red
  qvpack::Room& room = g.rooms[0];
  room.flags = 1 | 2;  // views on, clear the display
  room.views[0] = {true, 0, 0, 50, 50, 0, 0, 50, 50};
  room.views[1] = {true, 0, 0, 50, 50, 150, 100, 50, 50};
  On(&g.objects[0], kCreate, 0, "global.cursor = window_get_cursor(); frames = 0;");
  On(&g.objects[0], kStep, kBeginStep, "frames += 1; if (frames == 3) global.gap = draw_getpixel(100, 75);");
  Outcome r = RunGame(g, "window", {}, 4);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("cursor"), "-1") << r.dump;  // cr_none
  EXPECT_EQ(r.Global("gap"), "255") << r.dump;
}

// window_set_size, entering a room of another size, and full screen and back: the window's own
// size as the window system reports it.
TEST(RunnerWiringRun, SizeChangesAndFullScreenReachTheWindow) {
  qvpack::GameData g = Game("Sizes", 200, 150, 1);
  g.objects[0].persistent = true;
  g.rooms.push_back(g.rooms[0]);
  g.rooms[1].name = "r1";
  g.rooms[1].width = 320;
  g.rooms[1].height = 240;
  g.rooms[1].instances.clear();
  g.header.roomOrder = {0, 1};
  On(&g.objects[0], kCreate, 0, "frames = 0;");
  On(&g.objects[0], kStep, 0,
     "frames += 1;"
     "if (frames == 1) window_set_size(300, 200);"
     "if (frames == 3) { global.w1 = window_get_width(); global.h1 = window_get_height(); room_goto(r1); }"
     "if (frames == 6) { global.w2 = window_get_width(); global.h2 = window_get_height(); window_set_fullscreen(true); }"
     "if (frames == 9) { global.w3 = window_get_width(); global.full = window_get_fullscreen(); window_set_fullscreen(false); }"
     "if (frames == 12) { global.w4 = window_get_width(); global.h4 = window_get_height(); game_end(); }");
  Outcome r = RunGame(g, "sizes", {}, 20);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("w1") + "x" + r.Global("h1"), "300x200") << r.dump;
  EXPECT_EQ(r.Global("w2") + "x" + r.Global("h2"), "320x240") << r.dump;
  EXPECT_EQ(r.Global("full"), "1") << r.dump;
  EXPECT_EQ(r.Global("w3"), "1920") << r.dump;  // the display with-display starts
  EXPECT_EQ(r.Global("w4") + "x" + r.Global("h4"), "320x240") << r.dump;
}

// Full screen on a display of the test's own: a game that keeps its aspect is letterboxed in the
// window colour. The screen is read with xwd.
TEST(RunnerWiringRun, FullScreenLetterboxesInTheWindowColour) {
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or xwd is not installed";
  qvtest::StartOwnDisplay("1280x720x24");
  qvpack::GameData g = Game("Letterbox", 320, 240, 1);
  g.header.infoFlags = 0x10;      // keep the aspect
  g.options->words[8] = 0x0000FF;  // window colour, BGR: red
  On(&g.objects[0], kCreate, 0, "frames = 0; full = 0;");
  // Full screen from the second step. Once three steps ran at the screen's size (two frames of
  // it shown), the game marks it for the test; it ends once the test has its picture.
  On(&g.objects[0], kStep, 0,
     "frames += 1; if (frames == 2) window_set_fullscreen(true);"
     "if (window_get_width() == 1280) { full += 1; if (full == 3) file_text_close(file_text_open_write(\"shown.mark\")); }"
     "if (file_exists(\"shot.done\")) game_end();");
  std::remove("shot.done");
  RemoveMark("Letterbox", "shown.mark");
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  qvtest::Capture screen;
  std::thread viewer([&] {
    if (WaitForMark("Letterbox", "shown.mark")) {
      qvtest::Shell("xwd -silent -root > letterbox.xwd");
      screen = qvtest::ReadXwd("letterbox.xwd");
    }
    qvtest::Shell("touch shot.done");
  });
  Outcome r = RunGame(g, "letterbox", {}, 1800);  // a minute at most
  viewer.join();
  unsetenv("QV_VIRTUAL_CLOCK");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(screen.width, 1280);
  ASSERT_EQ(screen.height, 720);
  // 4:3 in 16:9: the picture is 960 wide in the middle, bars of 160 on either side.
  auto at = [&](int x, int y) { return screen.pixels[static_cast<size_t>(y) * 1280 + x]; };
  EXPECT_EQ(at(80, 360), 0xFF0000u);
  EXPECT_EQ(at(1200, 360), 0xFF0000u);
  EXPECT_EQ(at(640, 360), 0x000000u);  // the room's black
}

// The window shows, black, while the game still loads: here the first room's creation code
// marks that it runs and waits until the test has its picture, so no frame has been drawn yet.
// Not the window colour (red here) and nothing left in the buffers: plain black.
TEST(RunnerWiringRun, TheWindowShowsBlackBeforeTheFirstFrame) {
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xdotool or xwd is not installed";
  qvtest::StartOwnDisplay();
  qvpack::GameData g = Game("Early", 200, 150, 1);
  g.options->words[8] = 0x0000FF;  // window colour, BGR: red
  On(&g.objects[0], kCreate, 0,
     "file_text_close(file_text_open_write(\"waiting.mark\")); while (!file_exists(\"early.done\")) {}"
     "global.waited = 1;");
  std::remove("early.done");
  RemoveMark("Early", "waiting.mark");
  qvtest::Capture window;
  std::thread viewer([&] {
    const std::string id = WaitForMark("Early", "waiting.mark") ? qvtest::WaitForWindow() : "";
    if (!id.empty()) {
      qvtest::Shell("xwd -silent -id " + id + " > early.xwd");
      window = qvtest::ReadXwd("early.xwd");
    }
    qvtest::Shell("touch early.done");
  });
  Outcome r = RunGame(g, "early");
  viewer.join();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("waited"), "1") << r.dump;
  ASSERT_EQ(window.width, 200);
  ASSERT_EQ(window.height, 150);
  long notBlack = 0;
  for (uint32_t p : window.pixels) notBlack += p != 0 ? 1 : 0;
  EXPECT_EQ(notBlack, 0);
}

// The game data asks to freeze while the window is inactive: with the focus taken away the
// steps stand still while the frames go on (the dump, written every few frames, is rewritten),
// and they run again once the focus is back. Each stage waits for what it needs to see rather
// than for a fixed time, so a loaded machine only makes it slower.
TEST(RunnerWiringRun, AnInactiveWindowFreezesTheGame) {
  if (!qvtest::HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  qvtest::StartOwnDisplay();
  qvpack::GameData g = Game("Freeze", 100, 100, 1);
  g.options->words[22] = 1;  // freeze when the window loses the focus
  On(&g.objects[0], kStep, 0, "if (keyboard_check_pressed(vk_escape)) game_end();");
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  // The step of the latest dump and when it was written; -1 while there is none to read.
  auto latest = [] {
    std::error_code ec;
    const auto when = std::filesystem::last_write_time("freeze.json", ec);
    const std::string d = qvtest::ReadTextFile("freeze.json");
    const size_t at = d.find("\"step\":");
    const bool whole = !ec && at != std::string::npos && d.find("\"globals\"") != std::string::npos;
    return std::make_pair(whole ? std::atoi(d.c_str() + at + 7) : -1, when);
  };
  int frozenAt = -1;
  bool rewrittenWhileFrozen = false;
  std::thread player([&] {
    const std::string id = qvtest::WaitForWindow();
    if (id.empty()) return;
    WaitForSteps("freeze");
    qvtest::Shell("xdotool windowfocus --sync " + id + "; sleep 0.3");
    const std::string root = qvtest::Shell("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    qvtest::Shell("xdotool windowfocus " + root);
    // Frozen: two reads a second apart give the same step, from dumps written apart.
    auto before = latest();
    for (int i = 0; i < 30 && frozenAt < 0; ++i) {
      qvtest::Shell("sleep 1");
      const auto now = latest();
      if (now.first >= 0 && now.first == before.first) {
        frozenAt = now.first;
        rewrittenWhileFrozen = now.second != before.second;
      }
      before = now;
    }
    qvtest::Shell("xdotool windowfocus --sync " + id + "; sleep 0.3; xdotool key Escape");
  });
  Outcome r = RunGame(g, "freeze", {}, 1800);  // a minute at most; the Escape ends it sooner
  player.join();
  unsetenv("QV_VIRTUAL_CLOCK");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_GT(frozenAt, 0) << r.dump;
  EXPECT_TRUE(rewrittenWhileFrozen);
  const size_t at = r.dump.find("\"step\":");
  ASSERT_NE(at, std::string::npos) << r.dump;
  EXPECT_GT(std::atoi(r.dump.c_str() + at + 7), frozenAt) << r.dump;  // the steps ran again
}

TEST(RunnerWiringRun, ObjectsAddedDeletedAndReparentedChangeWhatRuns) {
  // o0 controls; o1 is the parent to be; o2 is placed and gets o1 as its parent; o3 is deleted.
  qvpack::GameData g = Game("Objects", 100, 100, 3);
  g.objects.push_back(qvpack::Object{});
  g.objects[3].name = "o3";
  On(&g.objects[0], kCreate, 0,
     "global.childSteps = 0;"
     "global.added = object_add(); global.addedExists = object_exists(global.added);"
     "global.addedInstance = instance_exists(instance_create(0, 0, global.added));"
     "object_delete(o3); global.deletedExists = object_exists(o3);"
     "object_set_parent(o2, o1);");
  On(&g.objects[1], kStep, 0, "if (object_index == o2) global.childSteps += 1;");
  Outcome r = RunGame(g, "objects", {}, 3);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("added"), "4") << r.dump;
  EXPECT_EQ(r.Global("addedExists"), "1") << r.dump;
  EXPECT_EQ(r.Global("addedInstance"), "1") << r.dump;
  EXPECT_EQ(r.Global("deletedExists"), "0") << r.dump;
  EXPECT_EQ(r.Global("childSteps"), "3") << r.dump;  // the child runs its new parent's step
}

// A parent set or cleared while instances live: counts over the parent's family follow once the
// stage's changes are applied, and the child's instance, out of the lists, is destroyed cleanly.
TEST(RunnerWiringRun, AParentsInstanceCountFollowsItsChildrenWhenRelinked) {
  qvpack::GameData g = Game("Family", 100, 100, 3);
  On(&g.objects[0], kCreate, 0, "global.f = 0;");
  On(&g.objects[0], kStep, kBeginStep,
     "global.f += 1;"
     "if (global.f == 1) { global.c1 = instance_number(o1); object_set_parent(o2, o1);"
     "  global.c1now = instance_number(o1); }"
     "if (global.f == 2) { global.c2 = instance_number(o1); object_set_parent(o2, -1); }"
     "if (global.f == 3) { global.c3 = instance_number(o1); object_set_parent(o2, o1); with (o2) instance_destroy(); }"
     "if (global.f == 4) global.c4 = instance_number(o1) + 10 * instance_number(o2);");
  Outcome r = RunGame(g, "family", {}, 5);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"c1", "1"}, {"c1now", "1"}, {"c2", "2"}, {"c3", "1"}, {"c4", "1"}})
    EXPECT_EQ(r.Global(name), want) << name << "\n" << r.dump;
}

// An instance's own position written and read by its step's code each frame: x and y land on
// the instance (the state dump shows them) and read back as written, fractions kept as singles.
TEST(RunnerWiringRun, AStepsCodeMovesItsInstanceThroughXAndY) {
  qvpack::GameData g = Game("Mover", 100, 100, 1);
  On(&g.objects[0], kCreate, 0, "x = 10; frames = 0;");
  On(&g.objects[0], kStep, 0,
     "frames += 1; x += 2.5; y = x * 2;"
     "if (frames == 4) { global.seen = string(x) + \"|\" + string(y) + \"|\" + string(xprevious); game_end(); }");
  Outcome r = RunGame(g, "mover", {}, 10);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("seen"), "\"20|40|17.50\"") << r.dump;
  EXPECT_NE(r.dump.find("\"x\":20,\"y\":40,"), std::string::npos) << r.dump;
}

// Runs the game as bytecode and on the tree interpreter: each ends well with global.seen the
// text `seen`.
void ExpectSeenInBothModes(const qvpack::GameData& g, const std::string& stem, const std::string& seen) {
  for (const char* mode : {"", "-oldexec"}) {
    const std::vector<std::string> extra = *mode ? std::vector<std::string>{mode} : std::vector<std::string>{};
    Outcome r = RunGame(g, stem + mode, extra);
    EXPECT_EQ(r.exitCode, 0) << mode << r.output;
    EXPECT_EQ(r.Global("seen"), "\"" + seen + "\"") << mode << r.dump;
  }
}

// Statements over built-ins' values, scripts called in loops (one handing a text back part way,
// one called for its effect, one returning a value of its arguments), ds_map look-ups by a
// local's text and a built-in variable built on itself: the same answers whether the code runs
// as bytecode or on the tree interpreter.
TEST(RunnerWiringRun, LoopsOverBuiltInsAndScriptsGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("Loops", 100, 100, 1);
  qvpack::Script label;
  label.name = "label";
  label.source = "var s; s = string(argument0) + \"|\"; return s;";
  g.scripts.push_back(label);
  qvpack::Script tally;
  tally.name = "tally";
  tally.source = "global.total += ds_grid_get(argument0, argument1, argument1) * 2 - 1;";
  g.scripts.push_back(tally);
  qvpack::Script mix;  // a value of its arguments alone, computed at its calls
  mix.name = "mix";
  mix.source = "return argument0 + (argument1 - argument0) * argument2;";
  g.scripts.push_back(mix);
  On(&g.objects[0], kCreate, 0,
     "var gr, m, i, n, k, s, t, v; gr = ds_grid_create(4, 4); global.total = 0;"
     "for (i = 0; i < 4; i += 1) ds_grid_set(gr, i, i, i + 1);"
     "n = 0; for (i = 0; i < 4; i += 1) n += ds_grid_get(gr, i, i) * 2 + ds_grid_get(gr, 0, 0);"
     "k = 0; for (i = 0; i < 4; i += 1) if (ds_grid_get(gr, i, i) > 2 || (i == 0 && ds_grid_get(gr, 0, 0) == 1)) k += 1;"
     "m = ds_map_create(); t = \"key\"; ds_map_add(m, t, 5);"
     "s = \"\"; for (i = 0; i < 3; i += 1) { s += label(i); tally(gr, i); }"
     "x = 1; for (i = 0; i < 3; i += 1) x += x * 2;"
     "v = 0; for (i = 0; i < 5; i += 1) v += mix(i, v + 1, 3) + mix(i);"
     "global.seen = string(n) + \"/\" + string(k) + \"/\" + s + \"/\" + string(ds_map_find_value(m, t))"
     " + \"/\" + string(global.total) + \"/\" + string(x) + \"/\" + string(v); game_end();");
  ExpectSeenInBothModes(g, "loops", "24/3/0|1|2|/5/9/27/911");
}

// A sort's partition of a list (scans, swaps) and a grid's neighbour counts: loops whose every
// statement is over the containers' accesses, each run whole by the machine without leaving it.
// The same answers whether the code runs as bytecode or on the tree interpreter.
TEST(RunnerWiringRun, LoopsOfContainerAccessesGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("Partition", 100, 100, 1);
  On(&g.objects[0], kCreate, 0,
     "var l, i, j, p, t, n, seed, ok, gr, c, live, xl, xr, qi, qj;"
     "l = ds_list_create(); seed = 7;"
     "for (i = 0; i < 50; i += 1) { seed = (seed * 16807) mod 2147483647; ds_list_add(l, seed mod 100); }"
     "p = ds_list_find_value(l, 25); i = 0; j = 49;"
     "while (i <= j) { while (ds_list_find_value(l, i) < p) i += 1; while (ds_list_find_value(l, j) > p) j -= 1;"
     " if (i <= j) { t = ds_list_find_value(l, i); ds_list_replace(l, i, ds_list_find_value(l, j));"
     " ds_list_replace(l, j, t); i += 1; j -= 1; } }"
     "ok = 1; for (n = 0; n < i; n += 1) if (ds_list_find_value(l, n) > p) ok = 0;"
     "for (n = j + 1; n < 50; n += 1) if (ds_list_find_value(l, n) < p) ok = 0;"
     "qi = i; qj = j;"
     "gr = ds_grid_create(6, 6);"
     "for (i = 0; i < 6; i += 1) for (j = 0; j < 6; j += 1) ds_grid_set(gr, i, j, (i * 7 + j * 3) mod 4 == 0);"
     "live = 0; for (i = 0; i < 6; i += 1) { xl = (i + 5) mod 6; xr = (i + 1) mod 6; for (j = 0; j < 6; j += 1) {"
     " n = ds_grid_get(gr, xl, j) + ds_grid_get(gr, xr, j); c = ds_grid_get(gr, i, j);"
     " live += n == 2 || (c && n == 1); } }"
     "global.seen = string(qi) + \"/\" + string(qj) + \"/\" + string(ok) + \"/\" + string(live) + \"/\""
     " + string(t) + \"/\" + string(p); game_end();");
  ExpectSeenInBothModes(g, "partition", "45/44/1/3/97/90");
}

// Containers read and written in loops through the common accesses: a list sorted by a
// recursive script, a text stored in it and replaced, grid cells at rounded positions around a
// text cell, a queue of reals drained down to a text at its end. The same answers whether the
// code runs as bytecode or on the tree interpreter.
TEST(RunnerWiringRun, ContainersInLoopsGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("Containers", 100, 100, 1);
  qvpack::Script sort;
  sort.name = "sort";
  sort.source =
      "var l, lo, hi, i, j, p, t; l = argument0; lo = argument1; hi = argument2;"
      "while (lo < hi) { p = ds_list_find_value(l, (lo + hi) div 2); i = lo; j = hi;"
      "  while (i <= j) { while (ds_list_find_value(l, i) < p) i += 1; while (ds_list_find_value(l, j) > p) j -= 1;"
      "    if (i <= j) { t = ds_list_find_value(l, i); ds_list_replace(l, i, ds_list_find_value(l, j));"
      "      ds_list_replace(l, j, t); i += 1; j -= 1; } }"
      "  if (j - lo < hi - i) { sort(l, lo, j); lo = i; } else { sort(l, i, hi); hi = j; } }";
  g.scripts.push_back(sort);
  On(&g.objects[0], kCreate, 0,
     "var l, i, seed, s, n, gr, k, q, v; l = ds_list_create(); seed = 5;"
     "for (i = 0; i < 200; i += 1) { seed = (seed * 16807) mod 2147483647; ds_list_add(l, seed mod 1000); }"
     "sort(l, 0, 199);"
     "s = 0; for (i = 1; i < 200; i += 1) if (ds_list_find_value(l, i - 1) > ds_list_find_value(l, i)) s += 1000;"
     "for (i = 0; i < 200; i += 7) s += ds_list_find_value(l, i);"
     "ds_list_replace(l, 3, \"x\"); n = ds_list_find_value(l, 3) + \"y\"; ds_list_replace(l, 3, 7);"
     "s += ds_list_find_value(l, 3) * 2 + ds_list_size(l);"
     "gr = ds_grid_create(5, 5); for (i = 0; i < 5; i += 1) ds_grid_set(gr, i, 4 - i, i + 1);"
     "ds_grid_set(gr, 2, 2, \"c\"); n += ds_grid_get(gr, 2, 2);"
     "k = 0; for (i = 0; i < 5; i += 1) if (i != 2) k += ds_grid_get(gr, i + 0.4, 4.4 - i) * 10 + ds_grid_get(gr, i, i);"
     "q = ds_queue_create(); for (i = 0; i < 5; i += 1) ds_queue_enqueue(q, i * i); ds_queue_enqueue(q, \"z\");"
     "v = 0; while (ds_queue_size(q) > 1) v += ds_queue_dequeue(q); n += ds_queue_dequeue(q);"
     "global.seen = string(s) + \"/\" + n + \"/\" + string(k) + \"/\" + string(v); game_end();");
  ExpectSeenInBothModes(g, "containers", "13431/xycz/120/30");
}

// Elements read and written in loops where the common access does not hold: a text element read
// and written over, positions outside and fractional, a list that grows and shrinks inside the
// loop, a grid resized part way and one destroyed and made anew under its id. The same answers
// whether the code runs as bytecode or on the tree interpreter.
TEST(RunnerWiringRun, ElementsOutsideTheCommonAccessGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("Elements", 100, 100, 1);
  On(&g.objects[0], kCreate, 0,
     "var l, gr, i, j, s, t, n; l = ds_list_create(); for (i = 0; i < 6; i += 1) ds_list_add(l, i * 10 + 1);"
     "ds_list_replace(l, 2, \"two\"); t = \"\"; s = 0;"
     "for (i = -2; i < 8; i += 1) { n = ds_list_find_value(l, i / 2); if (is_string(n)) t += n; else s += n;"
     " if (i == 3) ds_list_replace(l, 2, 5); }"
     "for (i = 0; i < 20; i += 1) { ds_list_add(l, i); s += ds_list_find_value(l, i + 3);"
     " if (i mod 5 == 4) ds_list_delete(l, 0); }"
     "gr = ds_grid_create(4, 4); for (i = 0; i < 4; i += 1) for (j = 0; j < 4; j += 1) ds_grid_set(gr, i, j, i + j * 4);"
     "ds_grid_set(gr, 1, 2, \"c\");"
     "for (i = 0; i < 4; i += 1) { for (j = -1; j < 5; j += 1) { n = ds_grid_get(gr, i + 0.4, j);"
     " if (is_string(n)) t += n; else { s += n; ds_grid_set(gr, j, i, s mod 7); } } if (i == 1) ds_grid_resize(gr, 3, 3); }"
     "for (i = 0; i < 3; i += 1) { s += ds_grid_get(gr, i, i) * (i + 1); if (i == 0) { ds_grid_destroy(gr);"
     " ds_grid_create(2, 2); ds_grid_set(gr, 1, 1, 100); } }"
     "global.seen = string(s) + \"/\" + t; game_end();");
  ExpectSeenInBothModes(g, "elements", "652/twoc");
}

// A text scanned a character at a time (each character's text handed from one built-in to the
// next, a ds_map keyed by them) and instances' variables reached through ids held in a local:
// the same answers whether the code runs as bytecode or on the tree interpreter.
TEST(RunnerWiringRun, TextScansAndVariablesThroughIdsGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("Scans", 100, 100, 2);
  On(&g.objects[0], kCreate, 0,
     "var line, j, len, c, m, sum, ids, i, o, r, s; line = \"ab1 cd22 ab1 x9\"; len = string_length(line);"
     "sum = 0; for (j = 1; j <= len; j += 1) { c = ord(string_char_at(line, j)); if (c >= 48 && c <= 57) sum += c - 48; }"
     "m = ds_map_create(); for (j = 1; j <= len; j += 1) if (ds_map_exists(m, string_char_at(line, j)))"
     " ds_map_replace(m, string_char_at(line, j), ds_map_find_value(m, string_char_at(line, j)) + 1);"
     " else ds_map_add(m, string_char_at(line, j), 1);"
     "for (i = 0; i < 5; i += 1) { o = instance_create(0, 0, 1); o.px = i; o.vx = i + 1; ids[i] = o; }"
     "for (r = 0; r < 3; r += 1) for (i = 0; i < 5; i += 1) { o = ids[i]; o.px += o.vx; if (o.px > 6) o.vx = -o.vx; }"
     "s = 0; for (i = 0; i < 5; i += 1) { o = ids[i]; s += o.px * 10 + o.vx; }"
     "global.seen = string(sum) + \"/\" + string(ds_map_find_value(m, \"a\")) + string(ds_map_find_value(m, \" \"))"
     " + \"/\" + string(s); game_end();");
  ExpectSeenInBothModes(g, "scans", "15/23/117");
}

// Instances' variables written in with bodies (self's and other's) and through an id by
// compound assignments, sums and products of container reads turning to texts midway, and a
// loop's condition over them: the same answers whether the code runs as bytecode or on the tree
// interpreter.
TEST(RunnerWiringRun, InstanceWritesAndSumsOfCallsGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("Writes", 100, 100, 2);
  On(&g.objects[0], kCreate, 0,
     "var k, r, o, l, i, s; with (1) v = 100; for (k = 0; k < 5; k += 1) with (instance_create(k, 0, 1)) v = k;"
     "total = 0; for (r = 0; r < 3; r += 1) with (1) { v = (v * 3 + 1) mod 1000; other.total += v; }"
     "o = instance_create(0, 0, 1); o.hp = 12; o.hp |= 3; o.hp ^= 5; o.hp -= 0.5;"
     "l = ds_list_create(); ds_list_add(l, 3); ds_list_add(l, 4); ds_list_add(l, \"z\");"
     "s = ds_list_find_value(l, 0) * ds_list_find_value(l, 2) + ds_list_find_value(l, 2)"
     " + string(ds_list_find_value(l, 1) - ds_list_find_value(l, 0) - 1);"
     "i = 0; while (ds_list_find_value(l, i) < 4 && i < 2) i += 1;"
     "global.seen = string(total) + \"/\" + string(o.hp) + \"/\" + s + \"/\" + string(i); game_end();");
  ExpectSeenInBothModes(g, "writes", "2398/9.50/zzzz0/1");
}

// Scripts that keep their values in locals (computed at their calls without a frame), one that
// branches and calls min and max, called in a loop with fewer arguments than they read: the
// same answers whether the code runs as bytecode or on the tree interpreter.
TEST(RunnerWiringRun, ScriptsWithLocalsGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("Locals", 100, 100, 1);
  const char* const scripts[][2] = {
      {"wrap", "var span; span = argument2 - argument1; return argument1 + (argument0 - argument1) mod span;"},
      {"dist2", "var dx, dy; dx = argument2 - argument0; dy = argument3 - argument1; return dx * dx + dy * dy;"},
      {"approach",
       "if (argument0 < argument1) return min(argument0 + argument2, argument1); return max(argument0 - argument2, argument1);"},
      {"steps", "var t, u; t = argument0 * 2; u = t + 1; return u - argument1;"},
  };
  for (const auto& [name, source] : scripts) {
    qvpack::Script script;
    script.name = name;
    script.source = source;
    g.scripts.push_back(script);
  }
  On(&g.objects[0], kCreate, 0,
     "var i, s, v; s = 0; v = 0;"
     "for (i = 0; i < 40; i += 1) { v = approach(v, i mod 7, 2);"
     " s += wrap(i + v, 0, 9) + dist2(i mod 5, v, 3, 1) + steps(i, v); }"
     "global.seen = string(s) + \"/\" + string(dist2(1, 2)) + \"/\" + string(steps(2)) + \"/\""
     " + string(max(3, 8, 1) - min(4, -2)); game_end();");
  ExpectSeenInBothModes(g, "locals", "2075/5/5/10");
}

// A text scanned a character at a time, with characters of two and three bytes: codes, words
// copied out and counted in a map, a position found; the text is lengthened part way.
TEST(RunnerWiringRun, ATextScanOverLongCharactersGivesTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("WideScan", 100, 100, 1);
  On(&g.objects[0], kCreate, 0,
     "var line, j, len, c, wide, start, w, m, words; line = \"h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC" "5 h\xC3\xA9llo\";"
     "m = ds_map_create(); wide = \"\"; words = 0; len = string_length(line); j = 1;"
     "while (j <= len) { c = ord(string_char_at(line, j));"
     "  if (c == 32) { j += 1; continue; }"
     "  if (c > 127) wide += string(c) + \";\";"
     "  start = j; while (j <= len && ord(string_char_at(line, j)) != 32) j += 1;"
     "  w = string_copy(line, start, j - start); words += 1;"
     "  if (ds_map_exists(m, w)) ds_map_replace(m, w, ds_map_find_value(m, w) + 1); else ds_map_add(m, w, 1);"
     "  if (words == 2) { line += \" x\"; len = string_length(line); } }"
     "global.seen = string(len) + \"/\" + wide + \"/\" + string(words) + \"/\""
     " + string(ds_map_find_value(m, \"h\xC3\xA9llo\")) + \"/\" + string(string_pos(\"\xC3\xB6\", line))"
     " + \"/\" + string(ord(string_char_at(line, 99))) + string(ord(string_char_at(line, 0))); game_end();");
  ExpectSeenInBothModes(g, "widescan", "22/8364;/5/2/8/0104");
}

// Loops that scan a text a character at a time and pass texts between built-ins (a character's
// code, words copied out short and long and measured), each carried whole, and one whose word a
// map keeps: the same answers whether the code runs as bytecode or on the tree interpreter.
TEST(RunnerWiringRun, TextScanningLoopsGiveTheSameAnswersInBothModes) {
  qvpack::GameData g = Game("TextLoops", 100, 100, 1);
  On(&g.objects[0], kCreate, 0,
     "var line, j, len, c, start, n, total, letters, longest, m, w;"
     "line = \"ab12 \xC3\xA9t\xC3\xA9 345 abcdefghijklmnopqrstu \xE2\x82\xAC" "7 ab12\"; len = string_length(line);"
     "total = 0; letters = 0; longest = 0; m = ds_map_create(); j = 1;"
     "while (j <= len) { c = ord(string_char_at(line, j));"
     "  if (c >= 48 && c <= 57) { n = 0; while (j <= len) { c = ord(string_char_at(line, j));"
     "    if (c < 48 || c > 57) break; n = n * 10 + c - 48; j += 1; } total += n; continue; }"
     "  if (c == 32) { j += 1; continue; }"
     "  start = j; while (j <= len && ord(string_char_at(line, j)) != 32) { letters += 1; j += 1; }"
     "  longest = max(longest, string_length(string_copy(line, start, j - start)));"
     "  w = string_copy(line, start, j - start);"
     "  if (ds_map_exists(m, w)) ds_map_replace(m, w, ds_map_find_value(m, w) + 1); else ds_map_add(m, w, 1); }"
     "global.seen = string(total) + \"/\" + string(letters) + \"/\" + string(longest) + \"/\""
     " + string(ds_map_find_value(m, \"ab12\")) + string(ord(string_char_at(line, 6))); game_end();");
  ExpectSeenInBothModes(g, "textloops", "345/34/21/2233");
}

// Ignore lets the game go on; Abort ends it before its first step, with the exit code of a fatal
// error.
TEST(RunnerWiringRun, TheErrorFormAsksAndItsAnswerDecides) {
  qvpack::GameData g = Game("ErrorForm", 100, 100, 1);
  On(&g.objects[0], kCreate, 0, "show_error(\"boom\", false);");
  for (const char* answer : {"no", "yes"}) {
    setenv("QV_DIALOG_ANSWERS", answer, 1);
    Outcome r = RunGame(g, std::string("error_") + answer);
    unsetenv("QV_DIALOG_ANSWERS");
    const bool ignored = std::string(answer) == "no";
    EXPECT_EQ(r.exitCode == 0, ignored) << answer << r.output;
    EXPECT_NE(r.dump.find(ignored ? "\"step\":2," : "\"step\":0,"), std::string::npos) << answer << r.dump;
  }
}

// A visible virtual key is drawn over the game and goes at the room's end; the GUI layer is laid
// out at its GUI size, in 3-D mode too.
TEST(RunnerWiringRun, VirtualKeysAndTheGuiLayerAreDrawn) {
  qvpack::GameData g = Game("Overlay", 200, 150, 1);
  g.objects[0].persistent = true;
  g.rooms.push_back(g.rooms[0]);
  g.rooms[1].name = "r1";
  g.rooms[1].instances.clear();
  g.header.roomOrder = {0, 1};
  On(&g.objects[0], kCreate, 0,
     "frames = 0; virtual_key_show(virtual_key_add(10, 10, 20, 20, ord(\"A\"))); display_set_gui_size(100, 75);");
  // A red square at 60..70 of the half-size GUI: 120..140 of the window.
  On(&g.objects[0], kDraw, kDrawGui, "draw_set_color(c_red); draw_rectangle(60, 10, 70, 20, false);");
  On(&g.objects[0], kStep, kBeginStep,
     "frames += 1;"
     "if (frames == 3) { global.key = draw_getpixel(20, 20); global.gui = draw_getpixel(130, 30);"
     "  global.outside = draw_getpixel(100, 30); d3d_start(); }"
     "if (frames == 6) { global.gui3d = draw_getpixel(130, 30); room_goto(r1); }"
     "if (frames == 9) { global.keyAfter = draw_getpixel(20, 20); game_end(); }");
  Outcome r = RunGame(g, "overlay", {}, 20);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("key"), "16777215") << r.dump;  // white
  EXPECT_EQ(r.Global("gui"), "255") << r.dump;       // red
  EXPECT_EQ(r.Global("outside"), "0") << r.dump;     // the room's black
  EXPECT_EQ(r.Global("gui3d"), "255") << r.dump;
  EXPECT_EQ(r.Global("keyAfter"), "0") << r.dump;
}

TEST(RunnerWiringRun, AKeyPressedByTheGameTypesAndIsDown) {
  qvpack::GameData g = Game("KeyPress", 100, 100, 1);
  On(&g.objects[0], kCreate, 0, "frames = 0;");
  On(&g.objects[0], kStep, 0,
     "frames += 1;"
     "if (frames == 1) keyboard_key_press(ord(\"Q\"));"
     "if (frames == 2) { global.typed = keyboard_string; global.held = keyboard_check(ord(\"Q\"));"
     "  global.direct = keyboard_check_direct(ord(\"Q\")); keyboard_key_release(ord(\"Q\")); }"
     "if (frames == 4) global.directAfter = keyboard_check_direct(ord(\"Q\"));");
  Outcome r = RunGame(g, "keypress", {}, 5);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(qvtest::JsonStringMember(r.dump, "typed"), "q") << r.dump;
  EXPECT_EQ(r.Global("held"), "1") << r.dump;
  EXPECT_EQ(r.Global("direct"), "1") << r.dump;
  EXPECT_EQ(r.Global("directAfter"), "0") << r.dump;
}

// Ten instant taps of a key, each pressed and released between two steps as often as not: each
// still counts as one press.
TEST(RunnerWiringRun, EveryInstantTapCountsAsOnePress) {
  if (!qvtest::HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  qvtest::StartOwnDisplay();
  qvpack::GameData g = Game("Taps", 100, 100, 1);
  On(&g.objects[0], kCreate, 0, "global.presses = 0; global.releases = 0;");
  On(&g.objects[0], kStep, 0,
     "if (keyboard_check_pressed(ord(\"T\"))) global.presses += 1;"
     "if (keyboard_check_released(ord(\"T\"))) global.releases += 1;"
     "if (keyboard_check_pressed(vk_escape)) game_end();");
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  std::thread player([] {
    const std::string id = qvtest::WaitForWindow();
    if (id.empty()) return;
    WaitForSteps("taps");
    qvtest::Shell("xdotool windowfocus --sync " + id);
    // Far enough apart that a step stalled by a loaded machine never takes two taps at once.
    for (int i = 0; i < 10; ++i) qvtest::Shell("xdotool key --delay 0 t && sleep 0.25");
    qvtest::Shell("sleep 0.2 && xdotool key Escape");
  });
  Outcome r = RunGame(g, "taps", {}, 900);
  player.join();
  unsetenv("QV_VIRTUAL_CLOCK");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("presses"), "10") << r.dump;
  EXPECT_EQ(r.Global("releases"), "10") << r.dump;
}

// Still instances among many (several slabs, holes from destroyed ones refilled, depths
// shuffled so the room's order is not the memory's) are given motion, an animation speed, an
// alarm and visibility in a later step: each takes effect on its own frame, as for one
// instance alone.
TEST(RunnerWiringRun, StillInstancesGivenWorkLaterActOnTheirFrame) {
  qvpack::GameData g = Game("Crowd", 200, 150, 1);
  g.objects.resize(4);
  g.objects[1].name = "still";
  g.objects[1].visible = false;
  g.objects[2].name = "waker";
  g.objects[2].visible = false;
  g.objects[3].name = "shown";
  g.objects[3].visible = false;
  On(&g.objects[0], kCreate, 0,
     "global.frames = 0; global.rang = -1; global.draws = 0;"
     "repeat (1500) instance_create(0, 0, still);"
     "with (still) { if (id mod 3 == 0) instance_destroy(); else depth = (id * 7919) mod 97; }");
  On(&g.objects[0], kStep, kBeginStep,
     "global.frames += 1;"
     "if (global.frames == 2) repeat (400) instance_create(0, 0, still);"
     "if (global.frames == 3) {"
     "  mover = instance_create(0, 0, still); mover.depth = 50; mover.hspeed = 2; mover.image_speed = 0.5;"
     "  w = instance_create(0, 0, waker); w.alarm[0] = 2;"
     "  s = instance_create(0, 0, shown); s.visible = true;"
     "}");
  On(&g.objects[0], kStep, 2,
     "if (global.frames == 6) { global.mx = mover.x; global.mi = mover.image_index; global.n = instance_number(still); }");
  On(&g.objects[2], 2, 0, "global.rang = global.frames;");
  On(&g.objects[3], kDraw, 0, "global.draws += 1;");
  Outcome r = RunGame(g, "crowd", {}, 6);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.Global("n"), "1401") << r.dump;  // 1000 kept, 400 more, the mover
  EXPECT_EQ(r.Global("mx"), "8") << r.dump;    // moved in frames 3 to 6
  EXPECT_EQ(r.Global("mi"), "1.5") << r.dump;  // made after frame 3's animation: 0.5 in each of 4 to 6
  EXPECT_EQ(r.Global("rang"), "4") << r.dump;
  EXPECT_EQ(r.Global("draws"), "4") << r.dump;  // drawn in frames 3 to 6
}

// On a desktop (a display already there) the sound goes to the machine's own output; only the
// virtual display that with-display starts itself gets OpenAL's null driver.
TEST(RunnerWiringRun, WithDisplayLeavesTheSoundDriverAloneOnADesktop) {
  const std::string script = QV_SOURCE_DIR "/scripts/with-display";
  const std::string show = " sh -c 'echo \"[${ALSOFT_DRIVERS:-}]\"'";
  EXPECT_EQ(qvtest::Shell("env -u ALSOFT_DRIVERS DISPLAY=:99 " + script + show), "[]");
  EXPECT_EQ(qvtest::Shell("env -u ALSOFT_DRIVERS -u DISPLAY " + script + show), "[null]");
}

}  // namespace
