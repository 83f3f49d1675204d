#include "world/run_step.h"

#include <cstdlib>
#include <vector>

#include "core/clock.h"
#include "core/qv_assert.h"
#include "core/run_globals.h"
#include "data/game_data.h"
#include "gfx/graphics_device.h"
#include "gfx/graphics_window.h"
#include "gfx/vertex_batcher.h"
#include "world/event_dispatch.h"
#include "world/game_save.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/main_window_proc.h"
#include "world/mouse_events.h"
#include "world/object.h"
#include "world/particles.h"
#include "world/profiler.h"
#include "world/room.h"
#include "world/room_draw.h"
#include "world/room_flow.h"
#include "world/run_state.h"
#include "world/world_hooks.h"
#include "world/world_state.h"

namespace {

FrameTiming& Timing() { return World_State().frameTiming; }

bool Pending() { return g_RunState.new_room != ROOM_CHANGE_NONE; }

// Re-file, then check: true when the step must stop here.
bool StageDone() {
  Run_ApplyInstanceChanges();
  return Pending();
}

// An instance activated in this stage still sits in the room's deactivated list: the activation
// changes file it by depth, so the object and depth changes must not take it out of the active
// list it is not in.
bool AwaitsActivation(const CRoom* room, const CInstance* i) {
  if (i->deactivated || !InstanceList_Contains(&ActivationChangeList, i)) return false;
  for (const CInstance* d = room->deactivated.first; d; d = d->next)
    if (d == i) return true;
  return false;
}

// Instances whose place in the active list follows their depth now.
bool Refiled(const CRoom* room, const CInstance* i) { return room && !i->deactivated && !AwaitsActivation(room, i); }

void ApplyObjectChanges(CRoom* room) {
  for (int32_t k = 0; k < ObjectChangeList.count; ++k) {
    CInstance* i = ObjectChangeList.items[k];
    i->ApplyObjectChange();
    if (Refiled(room, i)) {
      room->Unlink(i);
      room->InsertByDepth(i);
    }
  }
  InstanceList_Clear(&ObjectChangeList);
}

void ApplyDepthChanges(CRoom* room) {
  if (room) {
    std::vector<CInstance*> refiled;
    refiled.reserve(static_cast<size_t>(DepthChangeList.count));
    for (int32_t k = 0; k < DepthChangeList.count; ++k) {
      CInstance* i = DepthChangeList.items[k];
      if (!Refiled(room, i)) continue;
      room->Unlink(i);
      refiled.push_back(i);
    }
    room->InsertAllByDepth(refiled.data(), static_cast<int32_t>(refiled.size()));
  }
  InstanceList_Clear(&DepthChangeList);
}

// The list's links agree with its ends and count, and the filed depths never descend: the order
// the draw and every pass rely on. Walks the whole list, so only checked builds call it.
[[maybe_unused]] bool FiledInOrder(const RoomInstanceList& list) {
  int32_t count = 0;
  const CInstance* last = nullptr;
  for (const CInstance* i = list.first; i; last = i, i = i->next, ++count)
    if (i->prev != last || (last && last->filed_depth > i->filed_depth)) return false;
  return last == list.last && count == list.count;
}

void Animate(bool* anyTimeline, bool* anyPath) {
  CRoom* room = Room_Current();
  if (!room) return;
  // Most games handle no animation end: then the wrap raises nothing and no look-up is made.
  int32_t handlers = 0;
  ObjectLists_Get(7, 7, &handlers);
  for (CInstance* i = room->active.first; i;) {
    CInstance* next = i->next;
    Instance_PrefetchAhead(i, 1);
    i->xprevious = i->x;
    i->yprevious = i->y;
    i->path_positionprevious = i->path_position;
    i->image_index += i->image_speed;
    const float frames = static_cast<float>(i->sprite_index < 0 ? 0 : i->GetImageNumber());
    // The frame count is a whole number, so the whole part of the index reaches it exactly when
    // the index does; the one difference (an index in (-1, 0) with no frames) takes the other
    // branch to the same result: the index stays and the event is raised.
    if (i->image_index >= frames) {
      i->image_index -= frames;
      if (handlers > 0) Instance_PerformEvent(i, i, 7, 7);
    } else if (i->image_index < 0) {
      i->image_index += frames;
      if (handlers > 0) Instance_PerformEvent(i, i, 7, 7);
    }
    *anyTimeline = *anyTimeline || i->timeline_running;
    *anyPath = *anyPath || i->path_index >= 0;
    i = next;
  }
}

}  // namespace

void Run_ApplyInstanceChanges() {
  CRoom* room = Room_Current();
  Object_RefileFamilies();
  if (ObjectChangeList.count > 0) ApplyObjectChanges(room);
  if (DepthChangeList.count > 0) ApplyDepthChanges(room);
  if (ActivationChangeList.count > 0) {
    if (room) room->ApplyActivationChanges();
    InstanceList_Clear(&ActivationChangeList);
  }
  QV_ASSERT(!room || FiledInOrder(room->active), "once changes are filed the active list ascends by filed depth");
}

void Run_ClearPendingLists() {
  InstanceList_Clear(&ObjectChangeList);
  InstanceList_Clear(&DepthChangeList);
}

bool Run_UpdateMotion(bool anyPath) {
  CRoom* room = Room_Current();
  if (!room) return false;
  if (room->physics_world && World_Hooks().physicsStep) return World_Hooks().physicsStep(anyPath);
  const uint64_t mark = Event_TakeMark();
  for (CInstance* i = room->active.first; i;) {
    CInstance* next = i->next;
    Instance_PrefetchAhead(i, 1);
    if (i->friction != 0 || i->gravity != 0) i->ApplyFrictionGravity();
    if (anyPath && i->AdvancePath() && i->creation_stamp <= mark) Instance_PerformEvent(i, i, 7, 8);
    i->SetPosition(static_cast<float>(static_cast<double>(i->x) + i->hspeed),
                   static_cast<float>(static_cast<double>(i->y) + i->vspeed));
    i = next;
  }
  return false;
}

namespace {

// A profiler marker open for the rest of the scope, so an early return still closes it.
class ProfilerScope {
 public:
  ProfilerScope(uint32_t colour, const char* name) { Profiler_Begin(colour, name); }
  ~ProfilerScope() { Profiler_End(); }
  ProfilerScope(const ProfilerScope&) = delete;
  ProfilerScope& operator=(const ProfilerScope&) = delete;
};

// Stages 6 to 20: the events, motion and particles. False when a room change ends the step.
bool RunUpdateStages(const WorldHooks& hooks) {
  ProfilerScope marker(0xFF0000FF, "Update");
  bool anyTimeline = false, anyPath = false;
  Animate(&anyTimeline, &anyPath);
  Run_StepEvents(1);
  if (StageDone()) return false;
  if (hooks.networkTick) hooks.networkTick();
  if (hooks.steamTick) hooks.steamTick();
  if (StageDone()) return false;
  if (anyTimeline) {
    Run_TimeLines();
    if (StageDone()) return false;
  }
  Run_AlarmEvents();
  if (StageDone()) return false;
  Run_KeyboardEvents();
  if (StageDone()) return false;
  Run_JoystickEvents();
  if (StageDone()) return false;
  Run_MouseEvents();
  if (StageDone()) return false;
  Run_StepEvents(0);
  if (StageDone()) return false;
  const bool physicsStepped = Run_UpdateMotion(anyPath);
  if (StageDone()) return false;
  Run_BoundaryEvents();
  if (StageDone()) return false;
  if (hooks.asyncEvents) hooks.asyncEvents();
  if (StageDone()) return false;
  if (!physicsStepped) Run_CollisionEvents();
  if (StageDone()) return false;
  Run_StepEvents(2);
  if (StageDone()) return false;
  ParticleSystem_UpdateAll();
  return true;
}

}  // namespace

void Run_Step() {
  const WorldHooks& hooks = World_Hooks();
  const uint64_t now = Clock_Microseconds();
  g_RunState.delta_time = static_cast<int64_t>(now - g_RunState.last_step_time);
  g_RunState.last_step_time = now;
  Game_ApplyQueuedLoad();
  {
    ProfilerScope marker(0xFF00FF00, "IO&Nimbic");
    IO_Update();
    if (hooks.platformTick) hooks.platformTick();
  }
  if (GameData_Options().freezeOnLostFocus && !GR_Window_IsActive()) return;
  if (!RunUpdateStages(hooks)) return;
  {
    ProfilerScope marker(0xFF00FFFF, "Draw");
    if (CRoom* room = Room_Current()) room->PurgeDestroyed();
    if (g_RunGlobals.automaticDraw) {
      Run_DrawRoom();
      Run_ApplyInstanceChanges();
    }
  }
  ProfilerScope marker(0xFF008080, "Scroll");
  if (CRoom* room = Room_Current()) room->ScrollBackgrounds();
  Run_ApplyInstanceChanges();
  ++g_RunState.step_counter;
  if (hooks.debugFormUpdate) hooks.debugFormUpdate();
}

void Run_ResetFrameTiming() {
  FrameTiming& t = Timing();
  t.frameMark = t.fpsMark = static_cast<int64_t>(Clock_Microseconds());
  t.frameCount = 0;
  g_RunState.fps = 0;
  g_RunState.last_step_time = Clock_Microseconds();
}

namespace {

int32_t RoomSpeed() {
  CRoom* room = Room_Current();
  if (!room) return 60;
  if (room->speed <= 0) room->speed = 1;
  return room->speed;
}

// Size, full-screen and display changes ask for a reset; the frame carries it out before it
// begins.
void ApplyPendingReset() {
  if (!g_Graphics.resetRequest) return;
  g_Graphics.resetRequest = false;
  Graphics::Reset();
}

// After the step, over everything the room drew.
void DrawVirtualKeys() {
  Overlay_Begin();
  IO_DrawVirtualKeys();
  GR_D3D_Flush();
  Overlay_End();
}

// Acts on the room-change code left by the step; false when the run ends.
bool ActOnRoomChange() {
  const int32_t code = g_RunState.new_room;
  if (code == ROOM_CHANGE_NONE) return true;
  if (code == ROOM_CHANGE_END_GAME || code == ROOM_CHANGE_FATAL) {
    if (code == ROOM_CHANGE_FATAL) g_RunState.fatal_ended = true;
    g_RunGlobals.running = false;
    return false;
  }
  if (code == ROOM_CHANGE_RESTART) {
    Run_EndGame();
    StartGame();
  } else if (code >= 0) {
    Run_GotoRoom(code);
  } else {
    // An unknown negative code names no room: treated as a fatal end.
    g_RunState.fatal_ended = true;
    g_RunGlobals.running = false;
    return false;
  }
  return true;
}

}  // namespace

int32_t Run_Frame() {
  FrameTiming& t = Timing();
  const WorldHooks& hooks = World_Hooks();
  int64_t now = static_cast<int64_t>(Clock_Microseconds());
  if (now < t.frameMark) t.frameMark = now;
  const int32_t speed = RoomSpeed();
  const int64_t elapsed = now - t.frameMark;
  long double planned = 1000000.0L / speed - static_cast<long double>(elapsed);
  if (planned < 0) planned = 0;
  int64_t wait = static_cast<int64_t>(planned);
  if (wait > 1000000) wait = 1000000;
  Clock_WaitMicroseconds(wait);
  if (g_RunState.quit_requested) g_RunGlobals.running = false;
  if (!g_RunGlobals.running) return 60;

  t.frameMark = now + wait;
  if (t.fpsMark > t.frameMark) t.fpsMark = t.frameMark;
  if (t.frameMark / 1000000 > t.fpsMark / 1000000) {
    g_RunState.fps = t.frameCount;
    t.frameCount = 0;
    t.fpsMark = t.frameMark;
  }
  ++t.frameCount;
  if (hooks.audioTick) hooks.audioTick();

  if (!g_RunGlobals.debugPaused) {
    ApplyPendingReset();
    GR_D3D_StartFrame();
    Run_Step();
    DrawVirtualKeys();
    // No present while a change to another room is pending.
    GR_D3D_EndFrame(g_RunState.new_room < 0 && g_RunGlobals.automaticDraw);
    if (!ActOnRoomChange()) return 60;
  }
  if (hooks.debuggerPoll) hooks.debuggerPoll();
  if (hooks.debugFormFrame) hooks.debugFormFrame();
  return RoomSpeed();
}

void Run_FrameUntimed() {
  ProcessMessages();
  Run_Step();
  if (g_RunState.new_room == ROOM_CHANGE_NONE && g_RunGlobals.automaticDraw) {
    GR_D3D_EndFrame(true);
    GR_D3D_StartFrame();
  }
  const int32_t code = g_RunState.new_room;
  if (code == ROOM_CHANGE_RESTART) {
    Run_EndGame();
    StartGame();
    std::srand(2101988);
  } else {
    ActOnRoomChange();
  }
  ProcessMessages();
}
