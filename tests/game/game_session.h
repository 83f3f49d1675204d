// Traitor House running in the test's own process, started the way its executable starts it:
// the real game data (built into the build tree), the real built-ins, a GL window on the test's
// display, the virtual clock. Tests click with the input layer's own entry points, answer
// dialogs from a script, step frames and read the game's slots directly.
//
// The game starts once per test program (SetUpTestSuite); a test that needs a fresh start asks
// the game to restart, as the end rooms do.
// Tests that use it link `traitor_house_logic qv_runner_wiring` and hold the lock `game_ports`
// (the main menu listens on the announcement port).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/sound_hardware.h"
#include "core/core_startup.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/game_header.h"
#include "data/game_prepare.h"
#include "game/logic/frame.h"
#include "game/logic/start.h"
#include "gfx/graphics_startup.h"
#include "gfx/surfaces.h"
#include "lib/ds_tables.h"
#include "main/dialog_wiring.h"
#include "main/runner_wiring.h"
#include "net/net_manager.h"
#include "platform/dialog_backend.h"
#include "platform/test_seams.h"
#include "platform/window_events.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/particles.h"
#include "world/room.h"
#include "world/room_requests.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/run_step.h"

namespace qvtest {

class GameSession : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (started_) return;
    TestSeams& seams = TestSeams_ForTest();
    seams.virtualClock = true;
    seams.hasDialogAnswers = true;  // dialogs never wait for a person
    seams.broadcastAddress = "127.255.255.255";
    seams.hasRandomSeed = true;
    seams.randomSeed = 7;
    Core_Init();
    LoadSave_SetGameDataPath(QV_BINARY_DIR "/game/traitor-house.win");
    Runner_Connect(RunnerOptions());
    Run_EarlyInitWiring();
    game::RegisterWithRunner();
    ASSERT_TRUE(RunnerLoadGame() && Code_Load());
    Runner_ConnectLoadedData();
    const GameHeader& h = GameData_Header();
    ASSERT_TRUE(GR_Startup_OpenWindow(h.windowWidth, h.windowHeight, h.infoFlags, Header_Caption(h)));
    // The tests move the pointer themselves; the shared display's pointer (moved by other test
    // programs' windows and clicks) must not move it between a test's move and its click.
    platform::Window_SetPointerScripted(true);
    Particle_CreateShapeTextures();
    IO_Init();
    Dialogs_AttachToWindow(Header_Caption(h));
    ASSERT_TRUE(LoadGameData());
    ASSERT_TRUE(game::CheckBoundNames());
    ASSERT_TRUE(PrepareGameResources());
    Run_Start();
    started_ = true;
  }
  // Ends the game and shuts the runner down in the executable's order.
  static void TearDownTestSuite() {
    if (!started_) return;
    Run_Finish();
    Dialogs_DetachFromWindow();
    IO_End();
    GR_Startup_Close();
    Sound_Quit();
    GameData_Release();
    Runner_Disconnect();
    Core_Shutdown();
    started_ = false;
  }

 protected:
  // Every test starts in a freshly entered main menu, as after a restart.
  void SetUp() override {
    ASSERT_TRUE(started_);
    Answer("");
    Restart();
    ASSERT_EQ(Room(), game::MainMenu);
  }

  // A network controller's sockets outlive a restart: with one in play the game leaves through
  // an end room, whose click closes them, as a player would.
  static void Restart() {
    if (Count(game::objNetworkController) > 0) {
      Run_SetRoomChangeCode(game::TraitorLose);
      Frames(62);
      Click(500, 300);
    } else {
      Run_RequestGameRestart();
    }
    Frames(2);  // init, then the main menu
  }
  static void Frames(int n = 1) {
    for (int k = 0; k < n; ++k) Run_Frame();
  }
  // The answers the next dialogs take ("ok=Ann;cancel"); a dialog with none left cancels.
  // Every dialog's text is kept in `Asked()`.
  static void Answer(const std::string& answers) {
    Asked().clear();
    Dialog_SetBackend(std::make_unique<Recording>(Dialog_MakeScriptedBackend(answers, [](const char*) {})));
  }
  static std::vector<std::string>& Asked() {
    static std::vector<std::string> texts;
    return texts;
  }

  static void MoveTo(double x, double y) { IO_OnMouseMove(static_cast<int32_t>(x), static_cast<int32_t>(y)); }
  // Left button down in one frame (global left pressed), up in the next (left released).
  static void Click(double x, double y) {
    MoveTo(x, y);
    IO_OnButtonDown(1);
    Frames();
    IO_OnButtonUp(1);
    Frames();
  }
  // Pressed and released within one step.
  static void Tap(double x, double y) {
    MoveTo(x, y);
    IO_OnButtonDown(1);
    IO_OnButtonUp(1);
    Frames();
  }

  static int32_t Room() { return g_RunState.current_room_index; }
  // The k-th instance of the object in the room (instance order), or null.
  static CInstance* Find(int32_t object, int k = 0) {
    for (CInstance* i = Room_Current()->active.first; i; i = i->next)
      if (i->object_index == object && !i->IsMarkedDestroyed() && k-- == 0) return i;
    return nullptr;
  }
  static int Count(int32_t object) {
    int n = 0;
    while (Find(object, n)) ++n;
    return n;
  }
  static double Id(CInstance* i) { return i->id; }

  // What a run leaves behind: used network ids, live surfaces, ds lists and maps.
  struct Leftovers {
    int networkSlots = 0, surfaces = 0, lists = 0, maps = 0;
  };
  static Leftovers Count() {
    Leftovers c;
    for (int32_t id = 0; id < 64; ++id) c.networkSlots += Network_SlotUsed(id) ? 1 : 0;
    for (int id = 0; id < 4096; ++id) c.surfaces += GR_Surface_Exists(id) ? 1 : 0;
    for (int32_t id = 0; id < Ds_ListTable.Length(); ++id) c.lists += Ds_ListTable.Get(id) ? 1 : 0;
    for (int32_t id = 0; id < Ds_MapTable.Length(); ++id) c.maps += Ds_MapTable.Get(id) ? 1 : 0;
    return c;
  }

 private:
  // Answers as the scripted back end does and notes the text of every dialog put up.
  class Recording : public DialogBackend {
   public:
    explicit Recording(std::unique_ptr<DialogBackend> inner) : inner_(std::move(inner)) {}
    DialogAnswer RunModal(const DialogSpec& spec) override {
      Asked().push_back(spec.text);
      return inner_->RunModal(spec);
    }
    void Open(const DialogSpec& spec) override {
      Asked().push_back(spec.text);
      inner_->Open(spec);
    }
    bool Poll(DialogAnswer* out) override { return inner_->Poll(out); }
    bool IsOpen() const override { return inner_->IsOpen(); }

   private:
    std::unique_ptr<DialogBackend> inner_;
  };
  static inline bool started_ = false;
};

}  // namespace qvtest
