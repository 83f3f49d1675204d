// TMLN: a list of time lines, each a name and (time, action list) pairs.
#include "world/timeline.h"

#include <string>

#include "core/console.h"
#include "world/event_context.h"
#include "world/object.h"
#include "world/resource_load.h"
#include "world/world_state.h"

namespace {

TimeLineState& Table() { return World_State().timeLines; }

// Leaves the moment with an empty action. The event pointer moves to the retired list first,
// because a Moment has no destructor and would otherwise lose it.
void DropAction(CTimeLine::Moment& m) {
  if (m.event) Table().retired.push_back(m.event);
  m.event = nullptr;
  m.script = -1;
}

}  // namespace

// Retires the events into the table rather than deleting them, so the table must still exist when
// a time line is destroyed.
CTimeLine::~CTimeLine() { Clear(); }

const CTimeLine::Moment* CTimeLine::GetMoment(int32_t i) const {
  return (i >= 0 && i < GetMomentCount()) ? &moments[static_cast<size_t>(i)] : nullptr;
}

int32_t CTimeLine::GetMomentTime(int32_t i) const {
  const Moment* m = GetMoment(i);
  return m ? m->time : 0;
}

int32_t CTimeLine::FindMoment(int32_t time) const {
  for (int32_t i = 0; i < GetMomentCount(); ++i)
    if (moments[static_cast<size_t>(i)].time == time) return i;
  return -1;
}

// With times 0, 10 and 20, position 10.5 gives index 2 and position 21 gives 3, the count.
int32_t CTimeLine::FindMomentFrom(double position) const {
  for (int32_t i = 0; i < GetMomentCount(); ++i)
    if (moments[static_cast<size_t>(i)].time >= position) return i;
  return GetMomentCount();
}

// Searches from the back. With times 0, 10 and 20, position 10.5 gives index 1 and position -1
// gives -1.
int32_t CTimeLine::FindMomentUpTo(double position) const {
  for (int32_t i = GetMomentCount() - 1; i >= 0; --i)
    if (moments[static_cast<size_t>(i)].time <= position) return i;
  return -1;
}

void CTimeLine::AddMoment(int32_t time, int32_t script) {
  int32_t at = FindMomentUpTo(time);
  // A time that already has a moment keeps its action; SetMomentScript replaces it.
  if (at >= 0 && moments[static_cast<size_t>(at)].time == time) return;
  Moment m;
  m.time = time;
  m.script = script;
  // Inserting behind the last earlier moment keeps the times ascending: 15 into 0, 10, 20 has at =
  // 1 and goes to index 2. With no earlier moment, at is -1 and it goes to the front.
  moments.insert(moments.begin() + (at + 1), m);
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script) {
  int32_t at = FindMoment(time);
  if (at < 0) return;
  // Has to come before the assignment, as it resets the script to -1.
  DropAction(moments[static_cast<size_t>(at)]);
  moments[static_cast<size_t>(at)].script = script;
}

void CTimeLine::DeleteMoment(int32_t time) {
  if (moments.empty()) return;
  int32_t at = FindMomentFrom(time);
  // A time past the end is clamped to the last moment, and the comparison below then rejects it.
  // With times 0, 10 and 20, both 15 and 25 land on 20 and delete nothing.
  if (at >= GetMomentCount()) at = GetMomentCount() - 1;
  if (moments[static_cast<size_t>(at)].time != time) return;
  DropAction(moments[static_cast<size_t>(at)]);
  moments.erase(moments.begin() + at);
}

void CTimeLine::Clear() {
  for (Moment& m : moments) DropAction(m);
  moments.clear();
}

void CTimeLine::AppendEvent(int32_t time, CEvent* event) {
  Moment m;
  m.time = time;
  m.event = event;
  moments.push_back(m);
}

// Compiles the event moments and stops at the first failure; script moments need no work here.
bool CTimeLine::Prepare(int32_t index) {
  for (const Moment& m : moments) {
    if (!m.event) continue;
    EventContext saved = EventContext_Enter(EVENT_TYPE_TIMELINE, m.time, index);
    bool ok = m.event->Compile(TimeLine_Name(index), EVENT_TYPE_TIMELINE, m.time);
    // The saved context is restored before the result is checked, so a failed compile leaves it
    // restored too.
    EventContext_Leave(saved);
    if (!ok) return false;
  }
  return true;
}

void TimeLine_Init() { TimeLine_Free(); }

bool TimeLine_Exists(int32_t index) { return TimeLine_Data(index) != nullptr; }

// Null means either an index out of range or an empty slot.
CTimeLine* TimeLine_Data(int32_t index) {
  const auto& l = Table().lines;
  return (index >= 0 && index < static_cast<int32_t>(l.size())) ? l[static_cast<size_t>(index)] : nullptr;
}

const char* TimeLine_Name(int32_t index) {
  return TimeLine_Exists(index) ? Table().names[static_cast<size_t>(index)].c_str() : "<undefined>";
}

int32_t TimeLine_Find(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < TimeLine_Count(); ++i)
    if (TimeLine_Exists(i) && Table().names[static_cast<size_t>(i)] == name) return i;
  return -1;
}

// Counts empty slots too, so it is a bound for indices and not the number of time lines.
int32_t TimeLine_Count() { return static_cast<int32_t>(Table().lines.size()); }

// The slot stays in the table as null, so the other time lines keep their indices.
bool TimeLine_Delete(int32_t index) {
  CTimeLine* t = TimeLine_Data(index);
  if (!t) return false;
  delete t;
  Table().lines[static_cast<size_t>(index)] = nullptr;
  Table().names[static_cast<size_t>(index)].clear();
  return true;
}

// Takes ownership of the line and deletes the slot's previous one. An index past the end grows the
// table with empty slots: index 5 in a table of 2 leaves 2 to 4 null.
void TimeLine_Insert(int32_t index, CTimeLine* line, const char* name) {
  if (index < 0) return;
  TimeLineState& st = Table();
  if (index >= TimeLine_Count()) {
    st.lines.resize(static_cast<size_t>(index) + 1, nullptr);
    st.names.resize(static_cast<size_t>(index) + 1);
  }
  delete st.lines[static_cast<size_t>(index)];
  st.lines[static_cast<size_t>(index)] = line;
  st.names[static_cast<size_t>(index)] = name ? name : "";
}

bool TimeLine_Prepare() {
  for (int32_t i = 0; i < TimeLine_Count(); ++i)
    if (CTimeLine* t = TimeLine_Data(i); t && !t->Prepare(i)) return false;
  return true;
}

void TimeLine_Free() {
  // Must run before the retired events are freed, because each destructor adds its events to that
  // list.
  for (CTimeLine* t : Table().lines) delete t;
  for (CEvent* e : Table().retired) delete e;
  Table().retired.clear();
  Table().lines.clear();
  Table().names.clear();
}

bool TimeLine_Load(const GameDataView& f, const GameDataChunk& chunk) {
  TimeLine_Free();
  std::vector<uint32_t> entries;
  // Each failure ends here, so a failed load leaves an empty table and not a partial one.
  auto bad = [](const char* what, size_t i) {
    if (Core_GeneralLog()) Core_GeneralLog()->Output("Bad game data: TMLN entry %u: %s\n", unsigned(i), what);
    TimeLine_Free();
    return false;
  };
  if (!f.List(chunk.offset, chunk.offset + chunk.length, &entries)) return bad("list", 0);
  const bool codeIsIndex = World_CodeIsIndex();
  for (size_t i = 0; i < entries.size(); ++i) {
    // A zero entry still takes a slot, so that later time lines keep their index from the file.
    if (entries[i] == 0) {
      TimeLine_Insert(static_cast<int32_t>(i), nullptr, "");
      continue;
    }
    uint32_t nameRef = 0, count = 0;
    const char* name = nullptr;
    // A record is a name reference, a moment count and 8 bytes per moment. The size is computed in
    // 64 bits: a count of 0x20000000 would wrap to 0 in 32.
    if (!f.U32(entries[i], &nameRef) || !f.String(nameRef, &name) || !f.U32(entries[i] + 4, &count) ||
        !f.Contains(entries[i] + 8, uint64_t{count} * 8))
      return bad("record outside the file", i);
    auto* line = new CTimeLine();
    // Inserted before its moments are read, so that the table frees it if one of them fails.
    TimeLine_Insert(static_cast<int32_t>(i), line, name);
    for (uint32_t m = 0; m < count; ++m) {
      int32_t time = 0;
      uint32_t actions = 0;
      // The range check above covers these reads. Moment 2 has its time at offset 24 and its
      // actions at 28.
      f.I32(entries[i] + 8 + 8 * m, &time);
      f.U32(entries[i] + 12 + 8 * m, &actions);
      auto* e = new CEvent();
      line->AppendEvent(time, e);
      // A null return means success; otherwise it is the reason for the log.
      if (const char* why = Event_LoadActions(e, f, actions, codeIsIndex)) {
        const std::string what = std::string("TimeLine.") + name + "." + std::to_string(time) + ": " + why;
        return bad(what.c_str(), i);
      }
    }
  }
  return true;
}
