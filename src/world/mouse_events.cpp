/*
 * Turns the input of the current step into events of type 6. Run_MouseEvents sets the last pointer
 * position aside, reads the new one, then raises the held, pressed, released, enter, leave and
 * wheel subtypes in that order. Run_JoystickEvents reads axes and buttons afresh and keeps nothing
 * between steps. Both end in Raise, where a test per event picks the receiving instances.
 */
#include "world/mouse_events.h"

#include "platform/joystick.h"
#include "platform/window.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/io_mouse.h"
#include "world/object.h"
#include "world/world_state.h"

namespace {

MouseStageState& Mouse() { return World_State().mouse; }

// Raises (6, subtype) on every listed object's served instances, a new mark for each object;
// `local` limits it to instances under the pointer.
template <typename Accept>
void Raise(int32_t subtype, Accept accept) {
  int32_t count = 0;
  const int32_t* objects = ObjectLists_Get(6, subtype, &count);
  for (int32_t k = 0; k < count; ++k) {
    const CObject* o = Object_Data(objects[k]);
    if (!o) continue;
    const uint64_t mark = Event_TakeMark();
    for (ObjectInstanceNode* n = o->instances.head; n;) {
      // Taken before the handler runs, since unlinking a node clears its next pointer.
      ObjectInstanceNode* next = n->next;
      CInstance* i = n->instance;
      if (Event_Served(i, mark) && accept(i)) Instance_PerformEvent(i, i, 6, subtype);
      n = next;
    }
  }
}

void Local(int32_t subtype) {
  Raise(subtype, [](CInstance* i) { return Instance_CoversPoint(i, Mouse().x, Mouse().y); });
}

void Global(int32_t subtype) {
  Raise(subtype, [](CInstance*) { return true; });
}

// Joystick events are mouse subtypes: 16..19 directions and 21..28 buttons for the first
// joystick, 31..34 and 36..43 for the second.
constexpr int32_t kJoystickSubtypes[2][2] = {{16, 28}, {31, 43}};

bool AnyJoystickHandler() {
  for (const auto& range : kJoystickSubtypes) {
    for (int32_t subtype = range[0]; subtype <= range[1]; ++subtype) {
      int32_t count = 0;
      ObjectLists_Get(6, subtype, &count);
      if (count > 0) return true;
    }
  }
  return false;
}

}  // namespace

bool Instance_CoversPoint(CInstance* inst, int32_t x, int32_t y) {
  // The box is brought up to date before it is read; its edges count as inside.
  inst->EnsureBoundingBox();
  if (x < inst->bbox_left || x > inst->bbox_right || y < inst->bbox_top || y > inst->bbox_bottom) return false;
  return !inst->precise || inst->CollisionPoint(static_cast<float>(x), static_cast<float>(y), true);
}

void Run_MouseEvents() {
  if (!platform::Window_IsShown()) return;
  MouseStageState& m = Mouse();
  m.previousX = m.x;
  m.previousY = m.y;
  m.x = IO_MouseRoomX(0);
  m.y = IO_MouseRoomY(0);
  bool any = false;
  for (int32_t b = 1; b <= 3; ++b) {
    // A press counts even when the button no longer reads as down. Button 1 gives local 0 and
    // global 50, button 3 local 2 and global 52.
    if (!IO_ButtonDown(b, 0) && !IO_ButtonPressed(b, 0)) continue;
    any = true;
    Local(b - 1);
    Global(49 + b);
  }
  if (!any) Local(3);
  for (int32_t b = 1; b <= 3; ++b) {
    if (!IO_ButtonPressed(b, 0)) continue;
    Local(b + 3);
    // Raised once per pressed button, so two presses in one step raise it twice.
    Global(12);
    Global(52 + b);
  }
  for (int32_t b = 1; b <= 3; ++b) {
    if (!IO_ButtonReleased(b, 0)) continue;
    Local(b + 6);
    Global(13);
    Global(55 + b);
  }
  // Both positions are tested against the shape as it stands now, so an instance moving under a
  // resting pointer gets neither enter nor leave.
  Raise(10, [&](CInstance* i) {
    return Instance_CoversPoint(i, m.x, m.y) && !Instance_CoversPoint(i, m.previousX, m.previousY);
  });
  Raise(11, [&](CInstance* i) {
    return Instance_CoversPoint(i, m.previousX, m.previousY) && !Instance_CoversPoint(i, m.x, m.y);
  });
  if (IO_WheelUp(0)) Global(60);
  if (IO_WheelDown(0)) Global(61);
}

void Run_JoystickEvents() {
  // A game without joystick handlers never wakes the joystick subsystem.
  if (!AnyJoystickHandler()) return;
  const auto read = IO_State().hooks.readJoystick;
  for (int32_t j = 0; j < 2; ++j) {
    platform::JoystickPosition p;
    if (!(read ? read(j, &p) : platform::Joystick_GetPosition(j, &p))) continue;
    const int32_t first = kJoystickSubtypes[j][0];
    // Values from 20000 to 44000 raise no direction.
    if (p.axes[0] < 20000) Global(first);
    if (p.axes[0] > 44000) Global(first + 1);
    if (p.axes[1] < 20000) Global(first + 2);
    if (p.axes[1] > 44000) Global(first + 3);
    for (int32_t n = 1; n <= 8; ++n) {
      // Bit 0 is button 1: 16 + 4 + 1 = 21 on the first joystick, 31 + 4 + 1 = 36 on the second.
      if ((p.buttons & (1u << (n - 1))) != 0) Global(first + 4 + n);
    }
  }
}
