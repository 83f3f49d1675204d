// The real game in this process: the built traitor-house.win with the game's compiled code,
// started the way traitor-house starts, on a recording device (headless) or on the OpenGL
// device in a window (tests named *_gl_test.cpp). Tests enter rooms directly, set the game's
// globals, create the instances they need and run whole frames through the frame driver on
// the virtual clock.
//
// The game is opened once per program and closed by Close before the program ends (tests:
// tests/support/traitor_house_test.h does it). Tests using it name
//   // qv-test-link-target: traitor_house_logic qv_runner_wiring
// Benchmarks use it too (without the virtual clock, which only test builds have).
#pragma once

#include <cstdlib>
#include <vector>

#include "audio/audio_system.h"
#include "audio/sound_hardware.h"
#include "core/clock.h"
#include "core/core_startup.h"
#include "core/run_globals.h"
#include "data/file_sandbox.h"
#include "data/game_data.h"
#include "data/game_prepare.h"
#include "game/logic/frame.h"
#include "game/logic/round_teardown.h"
#include "game/logic/start.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/graphics_startup.h"
#include "gfx/recording_device.h"
#include "main/runner_wiring.h"
#include "platform/test_seams.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/io_input.h"
#include "world/particles.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_table.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/run_step.h"

namespace qvtest {

class TraitorHouse {
 public:
  // Opens the game once; false (with the reason logged to stdout) when it cannot start.
  static bool Open(bool withWindow) {
    int& state = State();
    if (state != 0) return state > 0;
    state = -1;
    setenv("ALSOFT_DRIVERS", "null", 1);
#ifdef QV_TEST_SEAMS
    TestSeams_ForTest().virtualClock = true;
#endif
    Core_Init();
    Audio_SetNoAudio(true);
    LoadSave_SetGameDataPath(QV_BINARY_DIR "/game/traitor-house.win");
    RunnerOptions options;
    options.noErrorDialogs = true;
    Runner_Connect(options);
    Run_EarlyInitWiring();
    game::RegisterWithRunner();
    if (!RunnerLoadGame() || !Code_Load()) return false;
    Runner_ConnectLoadedData();
    const GameHeader& h = GameData_Header();
    if (withWindow) {
      if (!GR_Startup_OpenWindow(h.windowWidth, h.windowHeight, h.infoFlags, "Traitor House test")) return false;
    } else {
      g_GraphicsHooks.makeDevice = MakeRecordingDevice;
      g_Graphics.screenWidth = h.windowWidth;
      g_Graphics.screenHeight = h.windowHeight;
      if (!GR_D3D_Init(h.windowWidth, h.windowHeight, h.infoFlags)) return false;
    }
    IO_Init();
    Particle_CreateShapeTextures();
    Runner_StartServices();
    if (!LoadGameData() || !game::CheckBoundNames() || !PrepareGameResources()) return false;
    // Rooms are entered by the tests, never the first room's menu (it would open sockets). The
    // first room makes the view surfaces; without it the drawers make them (0 is a surface id).
    for (game::global::Slot s : {game::global::Surface, game::global::SurfaceActive, game::global::View,
                                 game::global::Mask})
      game::G(s) = -1;
    g_RunGlobals.running = true;
    Clock_Init();
    Run_ResetFrameTiming();
    state = 1;
    return true;
  }

  static bool IsOpen() { return State() > 0; }

  // Frees what the round owns when the game room is current, as the game does when it leaves a
  // round.
  static void LeaveRound() {
    if (!Room_Current() || g_RunState.current_room_index != game::rmGame) return;
    CInstance* any = Room_Current()->active.first;
    game::TearDownRound(any, any);
  }

  // Ends the game and shuts the runner down, before the program's statics go.
  static void Close() {
    State() = 0;
    LeaveRound();
    Run_Finish();
    GR_Startup_Close();
    Sound_Quit();
    GameData_Release();
    Runner_Disconnect();
    Core_Shutdown();
  }

  // The recording device of a headless run (null on the OpenGL device).
  static gfx::RecordingDevice*& Recording() {
    static gfx::RecordingDevice* device = nullptr;
    return device;
  }

  // Leaves the current room (no destroy events run, as in the game) and enters `room` afresh:
  // its placed instances' Create events, its creation code, room start, one draw.
  static void Enter(int32_t room) {
    LeaveRound();
    if (Room_Current()) {
      Run_GotoRoom(room);
    } else {
      StartGameIn(room);
    }
    if (Recording()) Recording()->ClearRecords();
  }

  // Runs n whole frames through the frame driver (step, draw, present), paced on the virtual
  // clock of a test build; untimed, they do the same work without pacing.
  static void Frames(int n, bool untimed = false) {
    for (int k = 0; k < n; ++k) {
      if (untimed)
        Run_FrameUntimed();
      else
        Run_Frame();
      if (Recording()) Recording()->ClearRecords();  // a recording grows with every draw
    }
  }

  // Removes the players the room's creation code made, so a test places its own (the first
  // objPlayer is the own player).
  static void RemovePlayers() {
    CInstance* any = Room_Current() ? Room_Current()->active.first : nullptr;
    for (game::Object o : {game::objPlayer, game::objOtherPlayer})
      game::With(any, any, o, [](CInstance* self, CInstance*) { game::InstanceDestroy(self); });
  }

  static CInstance* Find(double id) { return InstanceHash::Find(static_cast<int32_t>(id)); }

 private:
  static int& State() {
    static int state = 0;  // 0 not tried or closed, 1 open, -1 failed
    return state;
  }

  static gfx::IDevice* MakeRecordingDevice(gfx::PresentParameters* pp) {
    Recording() = new gfx::RecordingDevice(pp->backBufferWidth, pp->backBufferHeight);
    return Recording();
  }

  // The first room entered starts the game there, as the room order would.
  static void StartGameIn(int32_t room) {
    const int32_t order[] = {room};
    std::vector<int32_t> saved;
    for (int32_t r = Room_First(); r >= 0; r = Room_Next(r)) saved.push_back(r);
    Room_SetOrder(order, 1);
    StartGame();
    Room_SetOrder(saved.data(), static_cast<int32_t>(saved.size()));
  }
};

}  // namespace qvtest
