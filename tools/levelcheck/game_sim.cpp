#include "game_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "audio/audio_system.h"
#include "core/builtin_table.h"
#include "core/core_startup.h"
#include "core/run_globals.h"
#include "data/game_data.h"
#include "data/game_prepare.h"
#include "game/logic/frame.h"
#include "game/logic/start.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_hooks.h"
#include "gfx/graphics_startup.h"
#include "gfx/recording_device.h"
#include "lib/ds_tables.h"
#include "main/runner_wiring.h"
#include "manifest_text.h"
#include "qvpack/image_pack.h"
#include "qvpack/manifest.h"
#include "qvpack/model.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/object.h"
#include "world/object_instance_node.h"
#include "world/room_draw.h"
#include "world/room_flow.h"
#include "world/run_main.h"
#include "world/run_step.h"

namespace th_sim {

namespace {

// Rows of (width + 7) / 8 bytes, the leftmost pixel in the top bit, and the box of the solid
// pixels (all 0 when none is).
std::vector<uint8_t> PackMask(const th_assets::LevelMask& m, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  const size_t stride = (size_t(m.width) + 7) / 8;
  std::vector<uint8_t> out(stride * size_t(m.height), 0);
  *left = m.width;
  *top = m.height;
  *right = *bottom = -1;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.At(x, y)) {
        out[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        *left = std::min(*left, x);
        *top = std::min(*top, y);
        *right = std::max(*right, x);
        *bottom = std::max(*bottom, y);
      }
  if (*right < 0) *left = *top = *right = *bottom = 0;
  return out;
}

// The simulation's one connection to the runner and its device, kept for every game it runs.
struct SimState {
  bool connected = false;
  bool deviceOpen = false;
};
SimState& Sim() {
  static SimState state;
  return state;
}

// Drawing goes to a device that only records what it is asked: the game's draw events and
// surfaces run without a window.
gfx::IDevice* MakeRecordingDevice(gfx::PresentParameters* pp) {
  return new gfx::RecordingDevice(pp->backBufferWidth, pp->backBufferHeight);
}

bool OpenDevice(Drawing drawing) {
  if (Sim().deviceOpen || drawing == Drawing::None) return true;
  const GameHeader& h = GameData_Header();
  if (drawing == Drawing::Window) {
    Sim().deviceOpen = GR_Startup_OpenWindow(h.windowWidth, h.windowHeight, h.infoFlags, "Traitor House");
    return Sim().deviceOpen;
  }
  g_GraphicsHooks.makeDevice = MakeRecordingDevice;
  g_Graphics.screenWidth = h.windowWidth;
  g_Graphics.screenHeight = h.windowHeight;
  Sim().deviceOpen = GR_D3D_Init(h.windowWidth, h.windowHeight, h.infoFlags);
  return Sim().deviceOpen;
}

}  // namespace

std::vector<uint8_t> SimulationData(const th_assets::Level& level, const th_assets::LevelMask* mask, bool plainPlayers) {
  const th_assets::LevelMask drawn = mask ? th_assets::LevelMask() : th_assets::RasteriseMask(level);
  const th_assets::LevelMask& solid = mask ? *mask : drawn;
  // The game's indices count 32 room pieces; a smaller house gets pieces of one pixel, which
  // nothing collides with.
  th_assets::Level padded = level;
  while (padded.rooms.size() < 32) {
    th_assets::LevelRoom piece;
    piece.name = "unused";
    piece.inside = {0, 0, 1, 1};
    padded.rooms.push_back(piece);
  }
  // The shipped game's own manifest, read without its pictures and sounds.
  qvpack::GameData g;
  std::string error;
  if (!qvpack::ParseManifest(th_assets::ManifestText(th_assets::BuildCatalogue(padded)), "", qvpack::Media::Skip, &g,
                             &error)) {
    std::fprintf(stderr, "the game's manifest: %s\n", error.c_str());
    return {};
  }

  // The house collides through its mask, pixel by pixel.
  qvpack::Sprite& house = g.sprites[size_t(th_assets::kSprHouseMask)];
  house.width = solid.width;
  house.height = solid.height;
  house.precise = true;
  house.masks = {PackMask(solid, &house.bboxLeft, &house.bboxTop, &house.bboxRight, &house.bboxBottom)};
  if (plainPlayers) {
    std::vector<qvpack::Image> pictures;
    for (int i = 0; i <= game::sprPlayerJump; ++i) {
      qvpack::Image white;
      white.width = g.sprites[size_t(i)].width;
      white.height = g.sprites[size_t(i)].height;
      white.rgba.assign(size_t(white.width) * size_t(white.height) * 4, 255);
      pictures.push_back(white);
    }
    const std::vector<int32_t> entries = qvpack::PackImages(pictures, 4096, &g, &error);
    for (int i = 0; i <= game::sprPlayerJump && size_t(i) < entries.size(); ++i)
      for (int32_t& frame : g.sprites[size_t(i)].frames) frame = entries[size_t(i)];
  }
  return qvpack::Write(g);
}

GameSim::GameSim(std::vector<uint8_t> data, Drawing drawing) : data_(std::move(data)) {
  // The runner is connected once per process; each simulation loads its data afresh.
  if (!Sim().connected) {
    Core_Init();
    Audio_SetNoAudio(true);
    RunnerOptions options;
    options.noErrorDialogs = true;
    Runner_Connect(options);
    Run_EarlyInitWiring();
    IO_Init();  // keys pass through the key map, as in a window
    Sim().connected = true;
  } else {
    Code_Function_ReleaseAll();  // the load registers the built-ins again
  }
  game::RegisterWithRunner();
  ok_ = Code_Load(data_.data(), uint32_t(data_.size()));
  if (ok_) Runner_ConnectLoadedData();
  ok_ = ok_ && OpenDevice(drawing) && LoadGameData();
  if (!ok_) log_ = "the game data did not load";
  if (ok_ && !game::CheckBoundNames()) {
    ok_ = false;
    log_ = "the runner lacks built-ins the game calls";
  }
  if (ok_ && !PrepareGameResources()) {
    ok_ = false;
    log_ = "the game's resources could not be prepared";
  }
}

GameSim::~GameSim() {
  World_FreeAll();
  Ds_FreeAll();  // the lists the game made belong to this simulation's game
  GameData_Release();
}

void GameSim::Disconnect() {
  if (!Sim().connected) return;
  Runner_Disconnect();
  GR_Startup_Close();
  GameData_Release();
  Core_Shutdown();
  Sim() = SimState{};
}

std::vector<CInstance*> InstancesOf(int32_t object) {
  std::vector<CInstance*> out;
  if (const CObject* o = Object_Data(object))
    for (ObjectInstanceNode* n = o->instances.head; n; n = n->next)
      if (n->instance && n->instance->IsActive()) out.push_back(n->instance);
  return out;
}

CInstance* GameSim::EnterGameRoomAsHost() {
  using namespace game;
  G(global::haveServer) = 1;
  G(global::playerTotal) = 1;
  G(global::MyNumber) = 0;
  G(global::traitor) = 0;
  G(global::traitorNum) = -1;
  G(global::gameState) = CMD_GAME;
  G(global::soundMute) = 1;
  G(global::musicMute) = 1;
  for (int k = KEY_SHIFT; k >= 0; --k) G(global::Keys).SetAt(0, k, 0);
  g_RunGlobals.running = true;
  g_RunGlobals.automaticDraw = false;
  ObjectLists_Build();
  Run_RoomStart(rmGame, true);
  Run_ResetFrameTiming();

  for (CInstance* house : InstancesOf(objHouse)) Set(house, var::mask_index, sprHouseMask);
  std::vector<CInstance*> players = InstancesOf(objPlayer);
  if (players.empty()) {
    // As the room's creation code does for player 0 on the host, with a colour to take.
    for (CInstance* controller : InstancesOf(objController)) {
      const Value colours = Call(controller, controller, fn::ds_list_create);
      Call(controller, controller, fn::ds_list_add, colours, 0);
      I(controller, inst::mColourList) = colours;
    }
    std::vector<CInstance*> spawns = InstancesOf(objSpawn);
    const double x = spawns.empty() ? 0 : spawns[0]->x, y = spawns.empty() ? 0 : spawns[0]->y;
    const double id = InstanceCreate(x, y, objPlayer);
    SetOn(id, var::image_xscale, 0.25);
    SetOn(id, var::image_yscale, 0.25);
    players = InstancesOf(objPlayer);
  }
  return players.empty() ? nullptr : players[0];
}

void GameSim::Step() {
  Run_Step();
  Run_UpdateViews();
}

}  // namespace th_sim
