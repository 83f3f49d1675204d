// Traitor House's menus as a person meets them: the game on a display of the test's own, clicked
// with xdotool at the buttons' places, dialogs answered from a script. Each room is captured on
// the way (build/test/artefacts/menus/*.png) and the run's end state is read from its dump.
// qv-test-lock: game_ports
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gfx/pixel_readback.h"
#include "support/own_display.h"
#include "support/run_program.h"
#include "support/text_files.h"
#include "support/window_capture.h"

namespace {

const std::string kGame = QV_BINARY_DIR "/traitor-house";
const std::string kArtefacts = QV_BINARY_DIR "/artefacts/menus";

bool HaveWindowTools() {
  return std::system("command -v xdotool >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1") == 0;
}

// A person at the game's window: waits for it, clicks at window positions and keeps pictures.
class Player {
 public:
  bool Wait() {
    window_ = qvtest::Shell("timeout 120 xdotool search --sync --onlyvisible --name . | head -n 1");
    UntilRoom("MainMenu");  // the window shows before the game data has loaded
    Pause(3000);  // the first room is drawn
    return !window_.empty();
  }
  void Click(int x, int y, int settleMs = 1500) {
    qvtest::Shell("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) +
                  " click 1");
    Pause(settleMs);
  }
  // Captures the window as <name>.png among the artefacts.
  void Shot(const std::string& name) {
    const std::string xwd = kArtefacts + "/" + name + ".xwd";
    qvtest::Shell("xwd -silent -id " + window_ + " -out " + xwd);
    qvtest::Capture c = qvtest::ReadXwd(xwd);
    std::filesystem::remove(xwd);
    std::vector<uint8_t> rgba;
    for (uint32_t p : c.pixels) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    if (!rgba.empty()) write_png_file((kArtefacts + "/" + name + ".png").c_str(), rgba.data(), c.width, c.height);
    shots[name] = c;
  }
  // Waits (two minutes at most) until the game's dump says it is in `room`: a loaded machine may
  // take long for a click's consequences.
  void UntilRoom(const std::string& room) {
    for (int i = 0; i < 1200 && qvtest::JsonStringMember(qvtest::ReadTextFile("menus.json"), "room_name") != room; ++i)
      Pause(100);
  }
  // Asks the game to end, as closing its window would: SDL turns SIGINT into a quit request.
  void Quit() { qvtest::Shell("kill -INT $(xdotool getwindowpid " + window_ + ")"); }
  std::map<std::string, qvtest::Capture> shots;

 private:
  static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::string window_;
};

// Runs the game in real time while `person` acts on it, then ends it (after `frames` frames at the
// latest); the state it ended in.
std::string Play(const std::string& answers, int frames, const std::function<void(Player&)>& person, Player* player) {
  std::filesystem::create_directories(kArtefacts);
  std::remove("menus.json");
  setenv("QV_VIRTUAL_CLOCK", "0", 1);
  setenv("QV_STOP_AFTER_FRAMES", std::to_string(frames).c_str(), 1);
  setenv("QV_STATE_DUMP", "menus.json", 1);
  setenv("QV_DIALOG_ANSWERS", answers.c_str(), 1);
  setenv("QV_RANDOM_SEED", "5", 1);
  setenv("QV_BROADCAST_ADDR", "127.255.255.255", 1);
  std::thread t([&] {
    if (!player->Wait()) return;
    person(*player);
    player->Quit();
  });
  qvtest::RunResult r = qvtest::RunProgram({kGame});
  t.join();
  for (const char* v : {"QV_VIRTUAL_CLOCK", "QV_STOP_AFTER_FRAMES", "QV_STATE_DUMP", "QV_DIALOG_ANSWERS",
                        "QV_RANDOM_SEED", "QV_BROADCAST_ADDR"})
    unsetenv(v);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return qvtest::ReadTextFile("menus.json");
}

class MenusRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveWindowTools()) GTEST_SKIP() << "xdotool or xwd is not installed";
    qvtest::StartOwnDisplay();
  }
};

TEST_F(MenusRun, HelpPagesTurnAndLeadBackToTheMenu) {
  Player p;
  const std::string dump = Play("", 1800, [](Player& p) {
    p.Shot("help_0_menu");
    p.Click(513, 560);  // the help button
    p.Shot("help_1_first_page");
    p.Click(830, 608);  // Next
    p.Shot("help_2_second_page");
    p.Click(200, 608);  // Back
    p.Shot("help_3_first_page_again");
    p.Click(528, 592);  // Main Menu
    p.Shot("help_4_menu_again");
  }, &p);
  EXPECT_EQ(qvtest::JsonStringMember(dump, "room_name"), "MainMenu") << dump;
  ASSERT_EQ(p.shots.size(), 5u);
  const long pixels = 1024L * 640;
  // Each click changed the picture; Back shows the first page again, Main Menu the menu.
  EXPECT_GT(qvtest::DifferingPixels(p.shots["help_0_menu"], p.shots["help_1_first_page"]), pixels / 4);
  EXPECT_GT(qvtest::DifferingPixels(p.shots["help_1_first_page"], p.shots["help_2_second_page"]), pixels / 20);
  EXPECT_EQ(qvtest::DifferingPixels(p.shots["help_1_first_page"], p.shots["help_3_first_page_again"]), 0);
  EXPECT_EQ(qvtest::DifferingPixels(p.shots["help_0_menu"], p.shots["help_4_menu_again"]), 0);
}

// Start Server asks for two names and opens the lobby; the player list shows the host, whose
// bar turns green on Ready; Start Game takes the lone host into the round.
TEST_F(MenusRun, AHostReadiesAndStartsARound) {
  Player p;
  const std::string dump = Play("ok=Ann;ok=Ann's House", 1800, [](Player& p) {
    p.Shot("host_0_menu");
    p.Click(290, 488, 2500);  // Start Server, then both dialogs
    p.UntilRoom("serverLobby");
    p.Shot("host_1_lobby");
    p.Click(740, 590);  // Ready Up
    p.Shot("host_2_ready");
    p.Click(900, 590, 3000);  // Start Game
    p.UntilRoom("rmGame");
    p.Shot("host_3_round");
  }, &p);
  EXPECT_EQ(qvtest::JsonStringMember(dump, "room_name"), "rmGame") << dump;
  ASSERT_EQ(p.shots.size(), 4u);
  EXPECT_EQ(p.shots["host_1_lobby"].At(600, 105), 0xFFFFFFu);  // the host's row, not ready
  EXPECT_EQ(p.shots["host_2_ready"].At(600, 105), 0x008000u);  // ready: green
}

}  // namespace
