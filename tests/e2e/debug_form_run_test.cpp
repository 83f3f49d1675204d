// The runner in debug mode on a display of the test's own: the debug form opens in its own
// window beside the game window and draws its content while the game goes on drawing and
// stepping; at the end its settings are written to "Debug.ini" in the save area, keeping the
// watches and the windows read from the game folder's copy. Traitor House in debug mode lists
// the variables of its compiled code.
// qv-test-link-target: qvpack_writer
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvpack/model.h"
#include "support/game_fixture.h"
#include "support/json_reader.h"
#include "support/own_display.h"
#include "support/run_program.h"
#include "support/text_files.h"
#include "support/window_capture.h"

namespace {

const std::string kRunner = QV_BINARY_DIR "/src/main/quorvex";

bool HaveWindowTools() {
  return std::system("command -v xdotool >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1 && "
                     "command -v xwininfo >/dev/null 2>&1") == 0;
}

// "Absolute upper-left X:" and its kin of xwininfo.
int Geometry(const std::string& info, const std::string& field) {
  const size_t at = info.find(field + ":");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + field.size() + 1);
}

std::string SaveArea() { return std::string(std::getenv("XDG_DATA_HOME")) + "/DebugFormRun"; }

// The game, and no file of an earlier run: the end mark and the settings.
void WriteGame() {
  std::filesystem::remove(SaveArea() + "/shot.done");
  std::filesystem::remove(SaveArea() + "/Debug.ini");
  std::filesystem::remove("Debug.ini");
  qvpack::GameData g;
  g.header.gameName = "DebugFormRun";
  g.header.displayName = "DebugFormRun";
  g.header.windowWidth = 320;
  g.header.windowHeight = 240;
  g.header.roomOrder = {0};
  g.writeCode = false;
  g.objects.resize(1);
  g.objects[0].name = "objProbe";
  qvtest::On(&g.objects[0], 0, 0, "global.ticks = 0; hp = 5;");
  // The test drops "shot.done" into the save area once it has looked at the windows; the game
  // then ends itself.
  qvtest::On(&g.objects[0], 3, 0,
             "global.ticks += 1;"
             "show_debug_message(\"tick \" + string(global.ticks) + \" at \" + string(get_timer() div 1000));"
             "if (file_exists(\"shot.done\")) game_end();");
  qvtest::On(&g.objects[0], 8, 0, "draw_set_colour(c_red); draw_rectangle(10, 10, 200, 150, false);");
  g.rooms.resize(1);
  g.rooms[0].name = "room0";
  g.rooms[0].width = 320;
  g.rooms[0].height = 240;
  g.rooms[0].speed = 30;
  qvpack::RoomInstance probe;
  probe.object = 0;
  probe.id = 100001;
  g.rooms[0].instances = {probe};
  g.header.lastInstanceId = 100010;
  qvtest::WriteGameFile(g, "debugform.win");
}

TEST(DebugFormRun, TheFormDrawsBesideTheGameAndKeepsItsSettings) {
  if (!HaveWindowTools()) GTEST_SKIP() << "xdotool, xwd or xwininfo is not installed";
  qvtest::StartOwnDisplay("1920x1080x24");
  WriteGame();
  std::ofstream("Debug.ini") << "[DebugForm]\nNumWatches=2\nWatch0=global.ticks\nWatch1=1+\n"
                                "[MessagesWindow]\nVisible=true\n";

  const std::string saveArea = SaveArea();
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  setenv("QV_STOP_AFTER_FRAMES", "1800", 1);  // a minute at most
  std::string formInfo, gameInfo;
  qvtest::Capture form, game;
  std::thread looker([&] {
    const std::string id = qvtest::Shell("timeout 30 xdotool search --sync --onlyvisible --name '^Quorvex Debugger$' | head -n 1");
    const std::string gameId = qvtest::Shell("timeout 30 xdotool search --sync --onlyvisible --name '^DebugFormRun$' | head -n 1");
    if (!id.empty() && !gameId.empty()) {
      qvtest::Shell("sleep 2");  // some frames of both windows
      formInfo = qvtest::Shell("xwininfo -id " + id);
      gameInfo = qvtest::Shell("xwininfo -id " + gameId);
      qvtest::Shell("xwd -silent -id " + id + " > form.xwd");
      qvtest::Shell("xwd -silent -id " + gameId + " > game.xwd");
      form = qvtest::ReadXwd("form.xwd");
      game = qvtest::ReadXwd("game.xwd");
    }
    std::filesystem::create_directories(saveArea);
    std::ofstream(saveArea + "/shot.done") << "1";
  });
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "debugform.win", "-debug"});
  looker.join();
  unsetenv("QV_VIRTUAL_CLOCK");
  unsetenv("QV_STOP_AFTER_FRAMES");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Create Debug Form"), std::string::npos) << r.output;

  // Beside the game window, not over it.
  ASSERT_FALSE(formInfo.empty()) << r.output;
  const int formX = Geometry(formInfo, "Absolute upper-left X");
  const int gameX = Geometry(gameInfo, "Absolute upper-left X"), gameWidth = Geometry(gameInfo, "Width");
  EXPECT_GE(formX, gameX + gameWidth) << formInfo << gameInfo;

  // The form drew widgets and text (many colours), the game its red rectangle.
  ASSERT_FALSE(form.pixels.empty());
  std::set<uint32_t> colours(form.pixels.begin(), form.pixels.end());
  EXPECT_GT(colours.size(), 20u);
  ASSERT_FALSE(game.pixels.empty());
  size_t lit = 0;
  for (uint32_t p : game.pixels) lit += p != 0 ? 1 : 0;
  EXPECT_GT(lit, game.pixels.size() / 10);

  // The settings went to the save area at the end, with the watches and the messages window.
  const std::string saved = qvtest::ReadTextFile(saveArea + "/Debug.ini");
  for (const char* line : {"Watch0=global.ticks", "Watch1=1+", "NumWatches=2", "FPSVisible=true"})
    EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
  const size_t messages = saved.find("[MessagesWindow]");
  ASSERT_NE(messages, std::string::npos) << saved;
  const std::string section = saved.substr(messages, saved.find('[', messages + 1) - messages);
  for (const char* key : {"Visible=true", "left=", "top=", "right=", "bottom=", "InstanceID="})
    EXPECT_NE(section.find(key), std::string::npos) << key << "\n" << section;
  EXPECT_NE(saved.find("[GlobalsWindow]\r\nVisible=false"), std::string::npos) << saved;
}

// The form's own buttons take the clicks: Pause holds the game (frames go on, steps do not),
// and Step runs single steps while it is paused.
TEST(DebugFormRun, PauseAndStepFromTheForm) {
  if (!HaveWindowTools()) GTEST_SKIP() << "xdotool, xwd or xwininfo is not installed";
  qvtest::StartOwnDisplay("1920x1080x24");
  WriteGame();
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  setenv("QV_STOP_AFTER_FRAMES", "300", 1);  // ten seconds at the room's speed
  setenv("QV_STATE_DUMP", "paused.json", 1);
  std::thread user([] {
    const std::string id = qvtest::Shell("timeout 30 xdotool search --sync --onlyvisible --name '^Quorvex Debugger$' | head -n 1");
    if (id.empty()) return;
    qvtest::Shell("sleep 1");
    // As a person clicks: the pointer rests on the button for some frames, then the button goes
    // down and up. The toolbar's first row: Run, Pause, Step, ... (the form's coordinates).
    auto click = [&](int x, int y) {
      qvtest::Shell("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y));
      qvtest::Shell("sleep 0.4; xdotool mousedown 1; sleep 0.2; xdotool mouseup 1; sleep 0.4");
    };
    click(70, 58);
    click(117, 58);
  });
  qvtest::RunResult r = qvtest::RunProgram({kRunner, "-game", "debugform.win", "-debug"});
  user.join();
  unsetenv("QV_VIRTUAL_CLOCK");
  unsetenv("QV_STOP_AFTER_FRAMES");
  unsetenv("QV_STATE_DUMP");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::string dump = qvtest::ReadTextFile("paused.json");
  const size_t at = dump.find("\"ticks\":");
  ASSERT_NE(at, std::string::npos) << dump;
  const int ticks = std::atoi(dump.c_str() + at + 8);
  EXPECT_GT(ticks, 5);
  EXPECT_LT(ticks, 200) << "the game was not paused";
  // The last step was the Step button's, well after the step before it (the pause).
  auto stepTime = [&](int tick) {
    const std::string line = "tick " + std::to_string(tick) + " at ";
    const size_t at = r.output.find(line);
    return at == std::string::npos ? -1 : std::atoi(r.output.c_str() + at + line.size());
  };
  const int last = stepTime(ticks), before = stepTime(ticks - 1);
  ASSERT_GE(before, 0) << r.output;
  EXPECT_GT(last - before, 300) << "no single step after the pause: " << before << " ms, then " << last << " ms";
}

// The text QV_DEBUG_FORM_TEXT wrote: per window title, its rows as (first column, rest).
std::map<std::string, std::vector<std::pair<std::string, std::string>>> ShownWindows(const std::string& text) {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> windows;
  std::vector<std::pair<std::string, std::string>>* rows = nullptr;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      rows = &windows[line.substr(1, line.size() - 2)];
    } else if (rows != nullptr) {
      const size_t tab = line.find('\t');
      rows->push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
    }
  }
  return windows;
}

// The text the form shows for a value of the state dump: integers whole, texts as they are;
// "" for the values compared no further (fractions, arrays).
std::string ShownValue(const qvtest::JsonValue& v) {
  if (v.kind == qvtest::JsonValue::Kind::Text) return v.text;
  if (v.kind == qvtest::JsonValue::Kind::Number && v.number == std::nearbyint(v.number))
    return std::to_string(static_cast<long long>(v.number));
  return "";
}

// Traitor House keeps its own variables in value slots of its compiled code. In debug mode the
// globals window lists the 29 of them by name after the built-in globals, each with the value
// the state dump gives it, and Ctrl+click on a menu button opens its locals window with the
// button's slots. The windows' text is read back through QV_DEBUG_FORM_TEXT.
TEST(DebugFormRun, TraitorHousesCompiledVariablesAreListedWithTheirValues) {
  if (!HaveWindowTools()) GTEST_SKIP() << "xdotool, xwd or xwininfo is not installed";
  qvtest::StartOwnDisplay("1920x1080x24");
  const std::string saveArea = std::string(std::getenv("XDG_DATA_HOME")) + "/TraitorHouse";
  std::filesystem::create_directories(saveArea);
  std::ofstream(saveArea + "/Debug.ini") << "[GlobalsWindow]\r\nVisible=true\r\n";
  // Ctrl+click on Browse Servers: its own click asks for a name, which is cancelled.
  std::ofstream("th_debug.txt") << "wait room MainMenu\nwait frames 5\npress ctrl\nclick 738 488\n"
                                   "wait frames 5\nrelease ctrl\nwait frames 10\nquit\n";
  for (const char* f : {"th_debug.json", "th_debug_form.txt"}) std::remove(f);
  const std::vector<std::pair<const char*, const char*>> env = {
      {"QV_INPUT_SCRIPT", "th_debug.txt"}, {"QV_STATE_DUMP", "th_debug.json"},
      {"QV_DEBUG_FORM_TEXT", "th_debug_form.txt"}, {"QV_DIALOG_ANSWERS", "cancel"},
      {"QV_RANDOM_SEED", "1234"}, {"QV_STOP_AFTER_FRAMES", "1800"}};
  for (const auto& [name, value] : env) setenv(name, value, 1);
  qvtest::RunResult r = qvtest::RunProgram({QV_BINARY_DIR "/traitor-house", "-debug"});
  for (const auto& [name, value] : env) unsetenv(name);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  qvtest::JsonValue dump;
  ASSERT_TRUE(qvtest::ParseJson(qvtest::ReadTextFile("th_debug.json"), &dump)) << r.output;
  EXPECT_LT(dump["step"].Number(), 1800) << "the script's quit ended the run";
  const auto windows = ShownWindows(qvtest::ReadTextFile("th_debug_form.txt"));

  // The built-in globals first, then every global of the game's code.
  const auto globals = windows.find("Globals");
  ASSERT_NE(globals, windows.end()) << qvtest::ReadTextFile("th_debug_form.txt");
  const auto& rows = globals->second;
  ASSERT_GT(rows.size(), 24u);
  EXPECT_EQ(rows[0].first, "mouse_x");
  EXPECT_EQ(rows[23].first, "error_last");
  EXPECT_EQ(rows[24].first, "MyNumber");
  std::map<std::string, std::string> shown(rows.begin(), rows.end());
  ASSERT_EQ(dump["globals"].members.size(), 29u) << dump["globals"].Json();
  for (const auto& [name, value] : dump["globals"].members) {
    ASSERT_EQ(shown.count(name), 1u) << name << " is not listed";
    if (!ShownValue(value).empty()) EXPECT_EQ(shown[name], ShownValue(value)) << name;
  }
  EXPECT_EQ(shown["traitorNum"], "-1");

  // The button's locals: its built-in variables, then its slots.
  const qvtest::JsonValue* button = nullptr;
  for (const qvtest::JsonValue& i : dump["instances"].items)
    if (i["object"].text == "btnBrowseServers") button = &i;
  ASSERT_NE(button, nullptr) << dump["instances"].Json();
  const std::string title = "Instance Var: btnBrowseServers (" + ShownValue((*button)["id"]) + ")";
  const auto locals = windows.find(title);
  ASSERT_NE(locals, windows.end()) << title << "\n" << qvtest::ReadTextFile("th_debug_form.txt");
  std::map<std::string, std::string> local(locals->second.begin(), locals->second.end());
  EXPECT_EQ(local["x"], "640");
  EXPECT_EQ(locals->second.size(), 49u + 45u);  // every instance has the game's 45 slots
  // Its create event set the name's slot to -1; the click's question replaced it by its id.
  const qvtest::JsonValue& slot = (*button)["slots"]["myPlayerNameClient"];
  EXPECT_EQ(local["myPlayerNameClient"], slot.IsNull() ? "0" : ShownValue(slot));
  EXPECT_NE(local["myPlayerNameClient"], "-1");
}

}  // namespace
