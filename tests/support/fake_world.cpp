/*
 * Serves the engine's world interface from an in-memory list of fake instances. Constructing a
 * FakeWorld sets g_Fake and registers the function table; the table's functions get no context, so
 * they reach instances, names and change lists through g_Fake. A CInstance pointer here is a
 * FakeInstance pointer under another type, cast in both directions and never used as a real
 * CInstance. A family walk keeps its state in the cursor, while a room walk finds its place again
 * from the last instance. As g_Fake and the registration are shared by the process, one world may
 * exist at a time.
 */
#include "support/fake_world.h"

#include "core/variable_list.h"

namespace {

FakeWorld* g_Fake = nullptr;

FakeInstance* F(const CInstance* i) { return reinterpret_cast<FakeInstance*>(const_cast<CInstance*>(i)); }

// A family walk's cursor packs the object index and the next position to look at.
void* PackCursor(int32_t objectIndex, size_t position) {
  // The index takes the high 32 bits and the position the low 32: object 5 at position 2 packs to
  // 0x500000002. This needs 64-bit pointers; the result is a number and must not be dereferenced.
  return reinterpret_cast<void*>((static_cast<uintptr_t>(static_cast<uint32_t>(objectIndex)) << 32) |
                                 static_cast<uintptr_t>(position));
}

// Instances marked destroyed or deactivated are returned too, as long as they are linked into the
// family; telling them apart is left to isActive.
CInstance* FamilyScan(InstanceCursor* cursor) {
  auto packed = reinterpret_cast<uintptr_t>(cursor->node);
  auto objectIndex = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
  size_t position = packed & 0xffffffffu;
  for (; position < g_Fake->instances.size(); ++position) {
    FakeInstance* i = &g_Fake->instances[position];
    if (i->inFamily && g_Fake->InFamilyOf(i, objectIndex)) {
      // Storing the position after the match makes the next call go on from there. The size is
      // read afresh on each pass, so instances added during a walk are still met.
      cursor->node = PackCursor(objectIndex, position + 1);
      return FakeWorld::ToInstance(i);
    }
  }
  cursor->node = PackCursor(objectIndex, position);
  return nullptr;
}

CInstance* RoomFrom(size_t position) {
  for (; position < g_Fake->instances.size(); ++position)
    if (g_Fake->instances[position].inRoom) return FakeWorld::ToInstance(&g_Fake->instances[position]);
  return nullptr;
}

// An unknown instance gives the list's size, from which roomNext goes one further and ends the
// walk with null.
size_t PositionOf(const FakeInstance* inst) {
  for (size_t p = 0; p < g_Fake->instances.size(); ++p)
    if (&g_Fake->instances[p] == inst) return p;
  return g_Fake->instances.size();
}

// The initialisers are matched by position, so their order must follow the fields of
// WorldInterface.
const WorldInterface kFakeTable = {
    /*isActive*/ [](const CInstance* i) { return !F(i)->markedDestroyed && !F(i)->deactivated; },
    /*isMarkedDestroyed*/ [](const CInstance* i) { return F(i)->markedDestroyed; },
    /*instanceId*/ [](const CInstance* i) { return F(i)->id; },
    /*objectIndexOf*/ [](const CInstance* i) { return F(i)->objectIndex; },
    /*valueSlots*/
    [](CInstance* i, int32_t* count) -> ScriptValue* {
      *count = F(i)->slotCount;
      return F(i)->slots.get();
    },
    /*variableList*/ [](CInstance* i) { return F(i)->variables; },
    /*findById*/
    [](int32_t id) -> CInstance* {
      for (FakeInstance& i : g_Fake->instances)
        if (i.id == id) return FakeWorld::ToInstance(&i);
      return nullptr;
    },
    /*roomFirst*/ []() { return RoomFrom(0); },
    /*roomNext*/ [](CInstance* i) { return RoomFrom(PositionOf(F(i)) + 1); },
    /*familyFirst*/
    [](int32_t objectIndex, InstanceCursor* cursor) {
      cursor->node = PackCursor(objectIndex, 0);
      return FamilyScan(cursor);
    },
    /*familyNext*/ [](InstanceCursor* cursor) { return FamilyScan(cursor); },
    /*changeCount*/
    [](WorldChangeList l) { return static_cast<int32_t>(g_Fake->changeLists[static_cast<int>(l)].size()); },
    /*changeAt*/
    [](WorldChangeList l, int32_t k) { return FakeWorld::ToInstance(g_Fake->changeLists[static_cast<int>(l)][k]); },
    /*currentEvent*/ [](WorldEventInfo* out) { *out = g_Fake->event; },
    /*objectName*/
    [](int32_t index) {
      auto it = g_Fake->objectNames.find(index);
      // The text belongs to the map entry and stays valid until that name is set again or the
      // world goes.
      return it == g_Fake->objectNames.end() ? "<undefined>" : it->second.c_str();
    },
    /*timelineName*/
    [](int32_t index) {
      auto it = g_Fake->timelineNames.find(index);
      return it == g_Fake->timelineNames.end() ? "<undefined>" : it->second.c_str();
    },
    /*clearInput*/ []() { ++g_Fake->inputClears; },
    /*setRoomChangeCode*/ [](int32_t code) { g_Fake->roomChangeCode = code; },
    /*requestQuit*/ []() { ++g_Fake->quitRequests; },
    /*performEvent*/ [](CInstance*, CInstance*, int32_t, int32_t) { return false; },
    /*performEventFrom*/ [](CInstance*, CInstance*, int32_t, int32_t, int32_t) { return false; },
    /*objectParent*/ [](int32_t) { return int32_t{-1}; },
    /*familyActive*/ nullptr,  // made of the walk by cursor
};

}  // namespace

FakeWorld::FakeWorld() {
  g_Fake = this;
  World_RegisterInterface(&kFakeTable);
}

FakeWorld::~FakeWorld() {
  // The interface is withdrawn before the instances are freed, so the engine cannot reach them
  // through it meanwhile.
  World_RegisterInterface(nullptr);
  for (FakeInstance& i : instances) {
    for (int32_t s = 0; s < i.slotCount; ++s) ScriptValue_Free(&i.slots[s]);
    delete i.variables;
  }
  g_Fake = nullptr;
}

FakeWorld* FakeWorld::Current() { return g_Fake; }

// Sets the flag and nothing more: the instance stays in the room, in its family and findable by
// id, and joins no change list.
void FakeWorld::MarkDestroyed(int32_t id) {
  for (FakeInstance& i : instances)
    if (i.id == id) i.markedDestroyed = true;
}

FakeInstance* FakeWorld::Add(int32_t id, int32_t objectIndex, int32_t slotCount) {
  // A deque does not move its elements when it grows at the end, so pointers from earlier calls
  // stay valid.
  FakeInstance& i = instances.emplace_back();
  i.id = id;
  i.objectIndex = objectIndex;
  if (slotCount > 0) {
    i.slotCount = slotCount;
    i.slots.reset(new ScriptValue[slotCount]());
  } else {
    i.variables = new CVariableList();
  }
  return &i;
}

void FakeWorld::SetParent(int32_t objectIndex, int32_t parentIndex) { parents[objectIndex] = parentIndex; }
void FakeWorld::SetObjectName(int32_t objectIndex, const std::string& name) { objectNames[objectIndex] = name; }
void FakeWorld::SetTimelineName(int32_t index, const std::string& name) { timelineNames[index] = name; }

void FakeWorld::AddToChangeList(WorldChangeList list, FakeInstance* inst) {
  changeLists[static_cast<int>(list)].push_back(inst);
}

bool FakeWorld::InFamilyOf(const FakeInstance* inst, int32_t objectIndex) const {
  int32_t o = inst->objectIndex;
  // Climbs from the instance's own object, which counts as family. With parents 3 to 2 and 2 to 1,
  // an instance of 3 belongs to 1. The limit ends a circular parent chain with false.
  for (int guard = 0; guard < 1000; ++guard) {
    if (o == objectIndex) return true;
    auto it = parents.find(o);
    if (it == parents.end()) return false;
    o = it->second;
  }
  return false;
}
