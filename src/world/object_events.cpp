// Event handlers of object types: the table rows, inherited look-up, compiling text handlers,
// and the per-event object lists that let the step visit only objects that handle an event.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "script/code_object.h"
#include "world/event_context.h"
#include "world/object.h"
#include "world/world_state.h"

namespace {

ObjectListsState& Lists() { return World_State().objectLists; }

constexpr int32_t kMaxSubtype = 99999;

}  // namespace

// ---- CEvent ----

bool CEvent::Compile(const char* objectName, int32_t type, int32_t subtype) {
  if (!code || !code->m_fromText || code->m_compiled) return true;
  char name[256];
  std::snprintf(name, sizeof name, "Object.%s.%s.%d", objectName ? objectName : "",
                Event_ShortName(type, subtype), subtype);
  if (code->Compile(name)) return true;
  const char* why = Error_LastCompile();
  std::string text = std::string("COMPILATION ERROR in code action\n") + (why ? why : "");
  Error_ReportRuntime(text.c_str(), true);
  return false;
}

// ---- look-up ----

CEvent* CObject::GetOwnEvent(int32_t type, int32_t subtype) const {
  if (type < 0 || type >= OBJECT_EVENT_TYPES) return nullptr;
  const ObjectEventRow& row = events[type];
  return (subtype >= 0 && subtype < row.count) ? row.events[subtype] : nullptr;
}

namespace {

// Parent links are cut where they would close a cycle, so these walks end.
CEvent* FindInChain(const CObject* o, int32_t type, int32_t subtype, const CObject** found) {
  for (; o; o = o->parent) {
    if (CEvent* e = o->GetOwnEvent(type, subtype)) {
      if (found) *found = o;
      return e;
    }
  }
  return nullptr;
}

}  // namespace

CEvent* CObject::HasEvent(int32_t type, int32_t subtype, const CObject** found) const {
  if (CEvent* e = FindInChain(this, type, subtype, found)) return e;
  if (type != 4) return nullptr;
  // A handler for colliding with an ancestor of the other object serves its descendants too.
  const CObject* other = Object_Data(subtype);
  for (const CObject* a = other ? other->parent : nullptr; a; a = a->parent)
    if (CEvent* e = FindInChain(this, 4, a->index, found)) return e;
  return nullptr;
}

bool CObject::HasAncestor(int32_t index) const {
  for (const CObject* a = parent; a; a = a->parent)
    if (a->index == index) return true;
  return false;
}

CEvent* CObject::AddEvent(int32_t type, int32_t subtype) {
  if (type < 0 || type >= OBJECT_EVENT_TYPES || subtype < 0 || subtype > kMaxSubtype) return nullptr;
  Object_HandlersChanged();
  ObjectEventRow& row = events[type];
  if (subtype >= row.count) {
    const int32_t grown = subtype + 1;
    auto** bigger = static_cast<CEvent**>(QV_ALLOC(sizeof(CEvent*) * static_cast<size_t>(grown)));
    for (int32_t i = 0; i < grown; ++i) bigger[i] = i < row.count ? row.events[i] : nullptr;
    QV_FREE(row.events);
    row.events = bigger;
    row.count = grown;
  }
  if (!row.events[subtype]) row.events[subtype] = new CEvent();
  return row.events[subtype];
}

bool CObject::Prepare() {
  for (int32_t t = 0; t < OBJECT_EVENT_TYPES; ++t)
    for (int32_t s = 0; s < events[t].count; ++s)
      if (CEvent* e = events[t].events[s]) {
        // Reports of a failure name the object and event being compiled.
        EventContext saved = EventContext_Enter(t, s, index);
        const bool ok = e->Compile(name, t, s);
        EventContext_Leave(saved);
        if (!ok) return false;
      }
  return true;
}

// ---- per-event object lists ----

void ObjectLists_Build() {
  ObjectListsState& st = Lists();
  struct Scan {
    int32_t type, last;
  };
  // Keys run to 255 (the left and right modifier keys and the punctuation keys lie above 128).
  // Drawing is listed to the GUI layer (64), so a room whose objects draw no GUI skips that walk.
  constexpr Scan kScans[] = {{0, 0}, {1, 0}, {2, 12}, {3, 16}, {5, 255}, {6, 128},
                             {7, 128}, {8, 64}, {9, 255}, {10, 255}};
  for (auto& row : st.lists)
    for (auto& list : row) list.clear();
  const int32_t count = Object_Count();
  for (const Scan& scan : kScans) {
    for (int32_t s = 0; s <= scan.last; ++s) {
      std::vector<int32_t>& list = st.lists[scan.type][s];
      for (int32_t i = 0; i < count; ++i)
        if (CObject* o = Object_Data(i); o && o->HasEvent(scan.type, s)) list.push_back(i);
    }
  }
  for (int32_t t = 0; t < OBJECT_EVENT_TYPES; ++t) {
    st.anyOfType[t] = false;
    for (const auto& list : st.lists[t]) st.anyOfType[t] = st.anyOfType[t] || !list.empty();
  }
  ObjectLists_BuildCollisionPairs();
}

void ObjectLists_BuildCollisionPairs() {
  ObjectListsState& st = Lists();
  st.pairs.clear();
  const int32_t count = Object_Count();
  for (int32_t i = 0; i < count; ++i) {
    CObject* o = Object_Data(i);
    if (!o) continue;
    for (int32_t j = 0; j < count; ++j) {
      if (!o->HasEvent(4, j)) continue;
      ObjectPair p{i < j ? i : j, i < j ? j : i};
      bool known = false;
      for (const ObjectPair& q : st.pairs) known = known || (q.first == p.first && q.second == p.second);
      if (!known) st.pairs.push_back(p);
    }
  }
}

void ObjectLists_Free() {
  ObjectListsState& st = Lists();
  for (bool& any : st.anyOfType) any = false;
  for (auto& row : st.lists)
    for (auto& list : row) std::vector<int32_t>().swap(list);
  std::vector<ObjectPair>().swap(st.pairs);
}

const int32_t* ObjectLists_Get(int32_t type, int32_t subtype, int32_t* count) {
  *count = 0;
  if (type < 0 || type >= OBJECT_EVENT_TYPES || subtype < 0 || subtype >= OBJECT_LIST_SUBTYPES) return nullptr;
  const std::vector<int32_t>& list = Lists().lists[type][subtype];
  *count = static_cast<int32_t>(list.size());
  return list.data();
}

bool ObjectLists_AnyOfType(int32_t type) {
  return type >= 0 && type < OBJECT_EVENT_TYPES && Lists().anyOfType[type];
}

const ObjectPair* ObjectLists_Pairs(int32_t* count) {
  *count = static_cast<int32_t>(Lists().pairs.size());
  return Lists().pairs.data();
}
