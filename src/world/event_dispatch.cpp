#include "world/event_dispatch.h"

#include <initializer_list>

#include "core/error_report.h"
#include "core/qv_assert.h"
#include "core/run_globals.h"
#include "core/script_value.h"
#include "script/code_run.h"
#include "script/script_table.h"
#include "world/event_context.h"
#include "world/instance.h"
#include "world/io_input.h"
#include "world/object.h"
#include "world/room.h"
#include "world/run_state.h"
#include "world/timeline.h"
#include "world/world_hooks.h"

// Beside the dispatch, its only caller, so that a pass's call reaches the code in one step. The
// action library's relative flag lasts to the end of the event that set it.
void CEvent::Execute(CInstance* self, CInstance* other) {
  if (!code) return;
  const bool relative = g_RunGlobals.actionRelative;
  g_RunGlobals.actionRelative = false;
  ScriptValue result{};
  Code_RunOrReport(self, other, code, &result);
  if (ScriptValue_Kind(result) != VALUE_REAL) ScriptValue_Free(&result);
  g_RunGlobals.actionRelative = relative;
}

namespace {

bool ChangePending() { return g_RunState.new_room != ROOM_CHANGE_NONE; }

// Raises an event on the served instances of one object's own list. The next node is taken
// before the event runs; nodes are only removed between stages.
template <typename Visit>
void ForServed(const CObject* o, uint64_t mark, Visit visit) {
  for (ObjectInstanceNode* n = o->instances.head; n;) {
    ObjectInstanceNode* next = n->next;
    CInstance* inst = n->instance;
    Instance_PrefetchAhead(inst, 1);
    if (Event_Served(inst, mark)) visit(inst);
    n = next;
  }
}

// Runs a handler already found: the recursion guard and the event context around the call. A
// handler with nothing to run (an empty one, only shadowing its parent's, which a pass may
// raise on every instance) stops after the guard.
bool RunHandler(CInstance* self, CInstance* other, CEvent* e, bool runsNothing, const CObject* found, int32_t type,
                int32_t subtype) {
  if (g_EventContext.depth + 1 > EVENT_MAX_DEPTH) {
    Error_ReportRuntime("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting", true);
    return false;
  }
  if (runsNothing) return true;
  EventContext saved = EventContext_Enter(type, subtype, found->index);
  e->Execute(self, other);
  EventContext_Leave(saved);
  return true;
}

// The handler of (type, subtype) for one listed object during one pass: looked up once, and
// again only when the object table's handlers change meanwhile (a handler relinking parents).
class ListedHandler {
 public:
  ListedHandler(const CObject* o, int32_t type, int32_t subtype) : object_(o), type_(type), subtype_(subtype) {}

  // The event on an instance of the pass, as Instance_PerformEvent raises it: an instance whose
  // object changed earlier in the stage looks its own handler up. Only a change filed for the
  // stage's end leaves an instance on another object's list, so with none filed the instance's
  // object (a cache line the pass otherwise never reads) is not looked at.
  bool Perform(CInstance* i) {
    QV_ASSERT(ObjectChangeList.count > 0 || i->object == object_,
              "an instance on an object's list is of that object unless a change is filed");
    if (ObjectChangeList.count > 0 && i->object != object_) return Instance_PerformEvent(i, i, type_, subtype_);
    if (ChangePending() && !(type_ == 0 && i->persistent)) return false;
    if (!found_ || version_ != Object_HandlersVersion()) {
      version_ = Object_HandlersVersion();
      event_ = object_->HasEvent(type_, subtype_, &found_);
      if (!event_) found_ = object_;  // looked up: none
      runsNothing_ = event_ && Code_RunsNothing(event_->code);
    }
    return event_ ? RunHandler(i, i, event_, runsNothing_, found_, type_, subtype_) : false;
  }

 private:
  const CObject* object_;
  int32_t type_, subtype_;
  uint32_t version_ = 0;
  CEvent* event_ = nullptr;
  bool runsNothing_ = false;
  const CObject* found_ = nullptr;  // null until looked up
};

// Every served instance of every object listed for (type, subtype); visit gets the instance and
// the object's handler for the pass.
template <typename Visit>
void ForListed(int32_t type, int32_t subtype, uint64_t mark, Visit visit) {
  int32_t count = 0;
  const int32_t* objects = ObjectLists_Get(type, subtype, &count);
  for (int32_t k = 0; k < count; ++k) {
    const CObject* o = Object_Data(objects[k]);
    if (!o) continue;
    ListedHandler handler(o, type, subtype);
    ForServed(o, mark, [&](CInstance* i) { visit(i, handler); });
  }
}

bool BoxesOverlap(CInstance* a, CInstance* b) {
  a->EnsureBoundingBox();
  b->EnsureBoundingBox();
  return a->bbox_left <= b->bbox_right && b->bbox_left <= a->bbox_right && a->bbox_top <= b->bbox_bottom &&
         b->bbox_top <= a->bbox_bottom;
}

// Most pairs are apart: the box test turns them away before the full test is called.
bool Collide(CInstance* a, CInstance* b) {
  return BoxesOverlap(a, b) && a->CollisionInstance(b, true);
}

void StepBack(CInstance* i) {
  i->SetPosition(i->xprevious, i->yprevious);
  i->path_position = i->path_positionprevious;
}

}  // namespace

uint64_t Event_TakeMark() { return EventStamp++; }

bool Event_Served(const CInstance* inst, uint64_t mark) {
  return !inst->IsMarkedDestroyed() && !inst->deactivated && inst->creation_stamp <= mark;
}

bool PerformEvent(CInstance* self, CInstance* other, const CObject* object, int32_t type, int32_t subtype) {
  if (!object) return false;
  if (ChangePending() && !(type == 0 && self && self->persistent)) return false;
  const CObject* found = nullptr;
  CEvent* e = object->HasEvent(type, subtype, &found);
  return e ? RunHandler(self, other, e, Code_RunsNothing(e->code), found, type, subtype) : false;
}

bool Instance_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  if (!self) return false;
  return PerformEvent(self, other, self->object, type, subtype);
}

void PerformEventAll(int32_t type, int32_t subtype) {
  CRoom* room = Room_Current();
  if (!room || ChangePending()) return;
  for (CInstance* i = room->active.first; i;) {
    CInstance* next = i->next;
    if (i->IsActive()) Instance_PerformEvent(i, i, type, subtype);
    if (ChangePending()) return;
    i = next;
  }
}

void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
  if (ChangePending()) return;
  CTimeLine* t = TimeLine_Data(timeline);
  const CTimeLine::Moment* m = t ? t->GetMoment(moment) : nullptr;
  if (!m) return;
  EventContext saved = EventContext_Enter(EVENT_TYPE_TIMELINE, m->time, timeline);
  if (m->script >= 0) {
    ScriptValue result{};
    Script_Run(m->script, self, other, 0, &result, ScriptArgs{0, nullptr});
    ScriptValue_Free(&result);
  } else if (m->event) {
    m->event->Execute(self, other);
  }
  EventContext_Leave(saved);
}

void Run_ListedEvent(int32_t type, int32_t subtype) {
  const uint64_t mark = Event_TakeMark();
  ForListed(type, subtype, mark, [](CInstance* i, ListedHandler& handler) { handler.Perform(i); });
}

void Run_StepEvents(int32_t subtype) { Run_ListedEvent(3, subtype); }

void Run_AlarmEvents() {
  for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) {
    const uint64_t mark = Event_TakeMark();
    ForListed(2, a, mark, [&](CInstance* i, ListedHandler& handler) {
      if (i->alarm[a] < 0) return;
      if (--i->alarm[a] == 0) handler.Perform(i);
    });
  }
}

void Run_KeyboardEvents() {
  // No handler of any key: the passes would serve nobody, so the keys are not even read.
  if (!ObjectLists_AnyOfType(5) && !ObjectLists_AnyOfType(9) && !ObjectLists_AnyOfType(10)) return;
  bool anyHeld = false, anyPressed = false, anyReleased = false;
  for (int32_t key = 8; key <= 255; ++key) {
    const bool pressed = IO_KeyPressed(key);
    const bool held = pressed || IO_KeyDown(key);
    const bool released = IO_KeyReleased(key);
    if (held) Run_ListedEvent(5, key);
    if (pressed) Run_ListedEvent(9, key);
    if (released) Run_ListedEvent(10, key);
    anyHeld = anyHeld || held;
    anyPressed = anyPressed || pressed;
    anyReleased = anyReleased || released;
  }
  Run_ListedEvent(5, anyHeld ? 1 : 0);
  Run_ListedEvent(9, anyPressed ? 1 : 0);
  Run_ListedEvent(10, anyReleased ? 1 : 0);
}

void Run_OtherEvents(int32_t subtype) {
  const bool async = (subtype >= 60 && subtype <= 64) || subtype == 67 || (subtype >= 69 && subtype <= 71);
  if (async) Run_ListedEvent(7, subtype);
}

void Run_TimeLines() {
  CRoom* room = Room_Current();
  if (!room) return;
  const uint64_t mark = Event_TakeMark();
  for (CInstance* i = room->active.first; i;) {
    CInstance* next = i->next;
    CTimeLine* t = TimeLine_Data(i->timeline_index);
    if (Event_Served(i, mark) && i->timeline_running && i->timeline_speed != 0 && t && t->GetMomentCount() > 0) {
      const int32_t line = i->timeline_index;
      if (i->timeline_speed > 0) {
        int32_t from = t->FindMomentFrom(i->timeline_position);
        i->timeline_position += i->timeline_speed;
        int32_t to = t->FindMomentFrom(i->timeline_position);
        for (int32_t m = from; m < to; ++m) TimeLine_PerformMoment(i, i, line, m);
        // The moments may have deleted the time line.
        if (CTimeLine* after = TimeLine_Data(line); after && after->GetMomentCount() > 0 && i->timeline_loop &&
            i->timeline_position > after->GetMomentTime(after->GetMomentCount() - 1))
          i->timeline_position = 0;
      } else {
        int32_t from = t->FindMomentUpTo(i->timeline_position);
        i->timeline_position += i->timeline_speed;
        int32_t to = t->FindMomentUpTo(i->timeline_position);
        for (int32_t m = from; m > to; --m) TimeLine_PerformMoment(i, i, line, m);
        if (CTimeLine* after = TimeLine_Data(line); after && after->GetMomentCount() > 0 && i->timeline_loop &&
            i->timeline_position < 0)
          i->timeline_position = static_cast<float>(after->GetMomentTime(after->GetMomentCount() - 1));
      }
    }
    i = next;
  }
}

void Run_BoundaryEvents() {
  CRoom* room = Room_Current();
  if (!room) return;
  const float w = static_cast<float>(room->width), h = static_cast<float>(room->height);
  // Whether the instance's box (or, without a shape, its position) overlaps / lies within a
  // rectangle; edges included.
  auto overlaps = [](CInstance* i, float l, float t, float r, float b) {
    i->EnsureBoundingBox();
    return i->bbox_right >= l && i->bbox_left <= r && i->bbox_bottom >= t && i->bbox_top <= b;
  };
  auto inside = [](CInstance* i, float l, float t, float r, float b) {
    i->EnsureBoundingBox();
    return i->bbox_left >= l && i->bbox_right <= r && i->bbox_top >= t && i->bbox_bottom <= b;
  };
  // Without a sprite or mask the box is the truncated position, so the box tests serve both.
  {
    const uint64_t mark = Event_TakeMark();
    ForListed(7, 0, mark, [&](CInstance* i, ListedHandler& handler) {
      if (overlaps(i, 0, 0, w, h)) {
        i->was_outside = false;
      } else if (!i->was_outside) {
        i->was_outside = true;
        handler.Perform(i);
      }
    });
  }
  {
    const uint64_t mark = Event_TakeMark();
    ForListed(7, 1, mark, [&](CInstance* i, ListedHandler& handler) {
      if (!inside(i, 0, 0, w, h)) handler.Perform(i);
    });
  }
  if (!room->views_enabled) return;
  // Every visible view's event (base + view) for the instances the test does not hold for.
  auto viewEvents = [&](int32_t base, auto holds) {
    for (int32_t v = 0; v < ROOM_VIEWS; ++v) {
      const RoomView& view = room->views[v];
      if (!view.visible) continue;
      const float l = static_cast<float>(view.xview), t = static_cast<float>(view.yview);
      const float r = l + static_cast<float>(view.wview), b = t + static_cast<float>(view.hview);
      const uint64_t mark = Event_TakeMark();
      ForListed(7, base + v, mark, [&](CInstance* i, ListedHandler& handler) {
        if (!holds(i, l, t, r, b)) handler.Perform(i);
      });
    }
  };
  viewEvents(40, overlaps);
  viewEvents(50, inside);
}

void Run_CollisionEvents() {
  int32_t count = 0;
  const ObjectPair* pairs = ObjectLists_Pairs(&count);
  for (int32_t p = 0; p < count; ++p) {
    const CObject* A = Object_Data(pairs[p].first);
    const CObject* B = Object_Data(pairs[p].second);
    if (!A || !B) continue;
    const uint64_t mark = Event_TakeMark();
    ForServed(A, mark, [&](CInstance* a) {
      ForServed(B, mark, [&](CInstance* b) {
        if (a == b || !Event_Served(a, mark) || !Collide(a, b)) return;
        if (a->solid || b->solid) {
          StepBack(a);
          StepBack(b);
        }
        Instance_PerformEvent(a, b, 4, b->object_index);
        Instance_PerformEvent(b, a, 4, a->object_index);
        if (a->solid || b->solid) {
          for (CInstance* i : {a, b}) {
            i->AdvancePath();
            i->SetPosition(static_cast<float>(static_cast<double>(i->x) + i->hspeed),
                           static_cast<float>(static_cast<double>(i->y) + i->vspeed));
          }
          if (Collide(a, b)) {
            StepBack(a);
            StepBack(b);
          }
        }
      });
    });
  }
}
