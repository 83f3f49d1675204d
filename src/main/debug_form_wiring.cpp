/*
 * Connects the debug form to the running game. DebugFormWiring_Enable fills the form's hooks with
 * functions that read instances, variables, counters and the mouse, and sets the world hooks
 * through which the game creates, updates, draws and closes the form. Console lines take their own
 * path: QueueMessage stores them under a lock, and DrainMessages passes them to the form on an
 * update or a frame. DebugFormWiring_Disconnect closes the form before it clears the form and
 * console hooks.
 */
#include "main/debug_form_wiring.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/run_globals.h"
#include "core/variables.h"
#include "data/ini_file.h"
#include "data/sprite.h"
#include "gfx/graphics_device.h"
#include "main/debugger_wiring.h"
#include "platform/platform_services.h"
#include "platform/tool_window.h"
#include "script/compiled_code.h"
#include "services/debug_form.h"
#include "services/debug_form_hook_fields.h"
#include "world/instance.h"
#include "world/instance_hash.h"
#include "world/io_input.h"
#include "world/io_mouse.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_flow.h"
#include "world/room_requests.h"
#include "world/run_main.h"
#include "world/run_state.h"
#include "world/run_step.h"
#include "world/world_hooks.h"

namespace {

constexpr int kFormWidth = 560;
constexpr int kFormHeight = 760;
constexpr int32_t kVkControl = 0x11;

struct DebugFormWiringState {
  bool enabled = false;
  // Log lines may come from worker threads: they wait here for the main thread.
  std::mutex pendingLock;
  std::vector<std::string> pending;
  bool accepting = false;  // a form exists (under the lock: read by any thread)
  // The instance the globals' getters read with.
  std::unique_ptr<CInstance> readInstance;
};

DebugFormWiringState& Wiring() {
  static DebugFormWiringState state;
  return state;
}

// Copies the text, so the caller's buffer need not outlive the call. Lines that arrive while no
// form exists are dropped.
void QueueMessage(const char* text) {
  DebugFormWiringState& w = Wiring();
  std::lock_guard<std::mutex> lock(w.pendingLock);
  if (w.accepting) w.pending.emplace_back(text);
}

void DrainMessages() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(Wiring().pendingLock);
    // Swapping keeps the lock short and releases it before DebugForm_AddMessage runs. The mutex is
    // not recursive, so a line logged from in there would deadlock if the lock were still held.
    lines.swap(Wiring().pending);
  }
  for (const std::string& line : lines) DebugForm_AddMessage(line.c_str());
}

bool Usable(const CInstance* i) { return i != nullptr && i->IsActive(); }

// Gives null for an unknown id, for an inactive instance and whenever there is no current room, so
// callers need a single test.
CInstance* ActiveInstance(int32_t id) {
  CInstance* i = InstanceHash::Find(id);
  return Usable(i) && Room_Current() != nullptr ? i : nullptr;
}

bool ReadBuiltin(int32_t instanceId, const char* name, ScriptValue* out) {
  const int32_t position = Variable_LookupBuiltIn(name);
  const BuiltinVariable* v = position >= 0 ? Variable_BuiltIn(position) : nullptr;
  if (v == nullptr || v->getter == nullptr) return false;
  CInstance* self = instanceId != 0 ? ActiveInstance(instanceId) : nullptr;
  if (self == nullptr) {
    DebugFormWiringState& w = Wiring();
    if (!w.readInstance) w.readInstance = std::make_unique<CInstance>(0.0f, 0.0f, 0, 0);
    self = w.readInstance.get();
  }
  return v->getter(self, 0, out);
}

// A slot's registered name, or its number for a game that registers none.
std::string SlotName(const char* name, int32_t slot) { return name ? name : "slot " + std::to_string(slot); }

// Instance 0 selects the global slots. The pointers handed out refer to the live values, not to
// copies, so they must not be kept after the instance's slots are gone.
void SlotVariables(int32_t instanceId, std::vector<std::pair<std::string, const ScriptValue*>>* out) {
  if (instanceId == 0) {
    for (int32_t k = 0; k < Code_GlobalSlotCount(); ++k)
      out->push_back({SlotName(Code_GlobalSlotName(k), k), Code_GlobalSlot(k)});
    return;
  }
  const CInstance* i = ActiveInstance(instanceId);
  if (i == nullptr || i->value_slots == nullptr) return;
  for (int32_t k = 0; k < i->value_slot_count; ++k)
    out->push_back({SlotName(Code_InstanceSlotName(k), k), &i->value_slots[k]});
}

bool InstanceVariables(int32_t id, const CVariableList** out) {
  const CInstance* i = ActiveInstance(id);
  if (i == nullptr) return false;
  *out = i->Variables();
  return true;
}

bool FindInstance(int32_t id, const char* name, int32_t* foundId, std::string* objectName) {
  const CRoom* room = Room_Current();
  if (room == nullptr) return false;
  for (const CInstance* i = room->active.first; i != nullptr; i = i->next) {
    if (!Usable(i)) continue;
    // Either test is enough, and the first match in list order wins: an instance with the right
    // name is taken even if a later one has the id. A null name searches by id only.
    if (i->id == id || (name != nullptr && std::string(Object_Name(i->object_index)) == name)) {
      *foundId = i->id;
      *objectName = Object_Name(i->object_index);
      return true;
    }
  }
  return false;
}

void Instances(std::vector<std::pair<int32_t, std::pair<std::string, std::string>>>* out) {
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  for (const CInstance* i = room->active.first; i != nullptr; i = i->next)
    if (Usable(i)) out->push_back({i->id, {Object_Name(i->object_index), Sprite_Name(i->sprite_index)}});
}

void Counters(int32_t* roomSpeed, double* fpsReal, int32_t* swaps, int32_t* batches, int32_t* instances) {
  *roomSpeed = g_RunState.fps;
  *fpsReal = g_RunState.fps;
  *swaps = g_Graphics.textureChanges;
  *batches = g_Graphics.drawCalls;
  *instances = 0;
  if (const CRoom* room = Room_Current())
    for (const CInstance* i = room->active.first; i != nullptr; i = i->next) *instances += Usable(i) ? 1 : 0;
}

bool MouseInstance(int32_t* id, bool* ctrlClick) {
  const CRoom* room = Room_Current();
  if (room == nullptr) return false;
  const float x = static_cast<float>(IO_MouseRoomX(0)), y = static_cast<float>(IO_MouseRoomY(0));
  for (CInstance* i = room->active.first; i != nullptr; i = i->next) {
    // With overlapping instances the first hit in the active list is returned, whatever their
    // drawing order.
    if (!Usable(i) || !i->CollisionPoint(x, y, true)) continue;
    *id = i->id;
    *ctrlClick = IO_GetMouseButton(0) > 0 && IO_KeyDown(kVkControl);
    return true;
  }
  return false;
}

void CreateForm() {
  if (DebugForm_State().exists) return;
  if (Core_GeneralLog()) Core_GeneralLog()->Output("Create Debug Form\n");
  DebugForm_Create(std::make_unique<IniFile>("Debug.ini", true));
  DebugForm_State().formTop = kDebugFormPanelHeight;  // until the form is drawn
  {
    // Queuing starts only once the form has been created, so every stored line has a form to go
    // to.
    std::lock_guard<std::mutex> lock(Wiring().pendingLock);
    Wiring().accepting = true;
  }
  // A window that fails to open is only logged; the form itself still exists and goes on being
  // updated.
  if (!platform::ToolWindow_Open("Quorvex Debugger", kFormWidth, kFormHeight) && Core_GeneralLog())
    Core_GeneralLog()->Output("The debug form's window could not be opened\n");
}

void CloseForm() {
  if (!DebugForm_State().exists) return;
  DebugForm_Close();
  DebugForm_Destroy();
  platform::ToolWindow_Close();
  std::lock_guard<std::mutex> lock(Wiring().pendingLock);
  // Done under the same lock as the clearing: a worker's line is either cleared here or refused by
  // QueueMessage, and cannot turn up in the next form.
  Wiring().accepting = false;
  Wiring().pending.clear();
}

void UpdateForm() {
  DrainMessages();
  DebugForm_Update();
}

void FormFrame() {
  if (!DebugForm_State().exists) return;
  if (platform::ToolWindow_TakeCloseRequest()) {
    CloseForm();  // made again at the next game start
    return;
  }
  // Takes in lines logged since the last update, so that they show in this frame.
  DrainMessages();
  DebugFormView_DrawFrame();
}

}  // namespace

void DebugFormWiring_Enable() {
  DebugFormWiringState& w = Wiring();
  // Repeated calls change nothing until DebugFormWiring_Disconnect resets the flag.
  if (w.enabled) return;
  w.enabled = true;
  DebugFormHooks h;
  h.readBuiltin = ReadBuiltin;
  h.globals = []() -> const CVariableList* { return Variable_GlobalStore(); };
  h.slotVariables = SlotVariables;
  h.instanceVariables = InstanceVariables;
  h.findInstance = FindInstance;
  h.instances = Instances;
  h.evaluate = Debugger_EvaluateWatch;
  h.setClipboard = [](const char* text) { Platform_ClipboardSetText(text); };
  h.counters = Counters;
  h.mouseInstance = MouseInstance;
  h.runStart = Run_Start;
  h.debugStep = Run_DebugStep;
  h.requestRestart = Run_RequestGameRestart;
  h.runFrame = [] { Run_Frame(); };
  h.endGame = Run_EndGame;
  DebugForm_SetHooks(h);
  // Starts from the current table and replaces four entries, so hooks set by others are kept.
  WorldHooks world = World_Hooks();
  world.debugFormCreate = CreateForm;
  world.debugFormUpdate = UpdateForm;
  world.debugFormFrame = FormFrame;
  world.debugFormClose = CloseForm;
  World_SetHooks(world);
  Console_SetDebugHooks(QueueMessage, nullptr);
}

void DebugFormWiring_Refresh() {
  if (Wiring().enabled && DebugForm_State().exists) UpdateForm();
}

ConsoleTextHook DebugFormWiring_ConsoleHook() { return Wiring().enabled ? QueueMessage : nullptr; }

void DebugFormWiring_Disconnect() {
  DebugFormWiringState& w = Wiring();
  if (!w.enabled) return;
  // The form closes while its hooks are still set; CloseForm does nothing if there is no form.
  CloseForm();
  DebugForm_SetHooks(DebugFormHooks{});
  Console_SetDebugHooks(nullptr, nullptr);
  w.readInstance.reset();
  w.enabled = false;
}

void DebugFormWiring_CollectUnsetHooks(std::vector<std::string>* unset) {
  // A null console hook means the wiring is not enabled; the form's hooks are then not expected to
  // be set, so none are reported.
  if (DebugFormWiring_ConsoleHook() == nullptr) return;
  HookTable_CollectUnset("DebugFormHooks", DebugForm_State().hooks, kDebugFormHookFields, unset);
}
