#include "game_sim.h"

#include <cmath>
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
#include "gfx/graphics_startup.h"
#include "gfx/recording_device.h"
#include "lib/ds_tables.h"
#include "main/runner_wiring.h"
#include "qvpack/image_pack.h"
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

using th_assets::Catalogue;

namespace {

// Rows of (width + 7) / 8 bytes, the leftmost pixel in the top bit.
std::vector<uint8_t> PackMask(const th_assets::LevelMask& m) {
  const size_t stride = (size_t(m.width) + 7) / 8;
  std::vector<uint8_t> out(stride * size_t(m.height), 0);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x)
      if (m.At(x, y)) out[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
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
  GR_D3D_SetDeviceFactory(MakeRecordingDevice);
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
  const Catalogue c = th_assets::BuildCatalogue(padded);

  qvpack::GameData g;
  g.header.gameName = c.settings.gameName;
  g.header.displayName = c.settings.displayName;
  g.header.windowWidth = c.settings.windowWidth;
  g.header.windowHeight = c.settings.windowHeight;
  g.header.lastInstanceId = c.lastInstanceId;
  g.header.roomOrder.clear();
  for (size_t r = 0; r < c.rooms.size(); ++r) g.header.roomOrder.push_back(int32_t(r));

  for (size_t i = 0; i < c.sprites.size(); ++i) {
    const th_assets::SpriteEntry& s = c.sprites[i];
    qvpack::Sprite sp;
    sp.name = s.name;
    sp.width = s.width;
    sp.height = s.height;
    sp.originX = s.originX;
    sp.originY = s.originY;
    sp.bboxMode = int32_t(s.boxMode);
    sp.bboxLeft = s.left;
    sp.bboxTop = s.top;
    sp.bboxRight = s.right;
    sp.bboxBottom = s.bottom;
    sp.frames.assign(size_t(s.frames), -1);  // no pictures
    sp.precise = false;                      // boxes, but for the house's mask
    if (int(i) == th_assets::kSprHouseMask) {
      sp.width = solid.width;
      sp.height = solid.height;
      sp.precise = true;
      sp.masks = {PackMask(solid)};
    }
    g.sprites.push_back(sp);
  }
  if (plainPlayers) {
    std::vector<qvpack::Image> pictures;
    for (int i = 0; i <= game::sprPlayerJump; ++i) {
      qvpack::Image white;
      white.width = g.sprites[size_t(i)].width;
      white.height = g.sprites[size_t(i)].height;
      white.rgba.assign(size_t(white.width) * size_t(white.height) * 4, 255);
      pictures.push_back(white);
    }
    std::string error;
    const std::vector<int32_t> entries = qvpack::PackImages(pictures, 4096, &g, &error);
    for (int i = 0; i <= game::sprPlayerJump && size_t(i) < entries.size(); ++i)
      for (int32_t& frame : g.sprites[size_t(i)].frames) frame = entries[size_t(i)];
  }
  for (const th_assets::ScriptEntry& s : c.scripts) g.scripts.push_back({false, s.name, s.code, std::nullopt});
  for (const th_assets::ObjectEntry& o : c.objects) {
    qvpack::Object obj;
    obj.name = o.name;
    obj.sprite = o.sprite;
    obj.depth = o.depth;
    obj.visible = o.visible;
    obj.persistent = o.persistent;
    obj.parent = o.parent;
    for (const th_assets::EventEntry& e : o.events) {
      qvpack::Action a;
      a.codeIndex = e.code;
      obj.events[size_t(e.type)].push_back({uint32_t(e.subtype), {a}});
    }
    g.objects.push_back(obj);
  }
  for (const th_assets::RoomEntry& r : c.rooms) {
    qvpack::Room room;
    room.name = r.name;
    room.width = r.width;
    room.height = r.height;
    room.speed = r.speed;
    room.colour = uint32_t(r.colour);
    room.creationCode = r.creationCode;
    room.flags = r.views.empty() ? 2 : 3;
    for (size_t k = 0; k < r.views.size() && k < room.views.size(); ++k) {
      const th_assets::RoomViewEntry& v = r.views[k];
      qvpack::RoomView& w = room.views[k];
      w.visible = true;
      w.viewX = v.viewX;
      w.viewY = v.viewY;
      w.viewWidth = v.viewWidth;
      w.viewHeight = v.viewHeight;
      w.portX = v.portX;
      w.portY = v.portY;
      w.portWidth = v.portWidth;
      w.portHeight = v.portHeight;
      w.hborder = v.hborder;
      w.vborder = v.vborder;
      w.hspeed = v.hspeed;
      w.vspeed = v.vspeed;
      w.object = v.follow;
    }
    for (const th_assets::InstanceEntry& n : r.instances) {
      qvpack::RoomInstance ri;
      ri.x = int32_t(std::lround(n.x));
      ri.y = int32_t(std::lround(n.y));
      ri.object = n.object;
      ri.id = n.id;
      ri.creationCode = n.creationCode;
      ri.scaleX = float(n.xscale);
      ri.scaleY = float(n.yscale);
      ri.rotation = float(n.rotation);
      room.instances.push_back(ri);
    }
    g.rooms.push_back(room);
  }
  for (const std::string& name : c.code) g.code.push_back({name, {}});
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
