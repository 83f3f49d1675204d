// A small stand-in world for unit tests of the core and the script engine: instances with value
// slots or a variable store, one room list, object families through parents, the pending-change
// lists, the event being run, and a record of what fatal errors asked of the world.
//
// Construct one FakeWorld per test; it registers itself as the world and unregisters when
// destroyed. Instances are handed to the engine as CInstance pointers (ToInstance/FromInstance).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/script_value.h"
#include "core/world_interface.h"

class CVariableList;

struct FakeInstance {
  int32_t id = 0;
  int32_t objectIndex = 0;
  bool markedDestroyed = false;
  bool deactivated = false;
  bool inRoom = true;     // in the room's active list
  bool inFamily = true;   // linked into its object's lists
  int32_t slotCount = 0;
  std::unique_ptr<ScriptValue[]> slots;  // fixed storage: values never move
  CVariableList* variables = nullptr;    // when slotCount is 0
};

class FakeWorld {
 public:
  FakeWorld();
  ~FakeWorld();
  FakeWorld(const FakeWorld&) = delete;
  FakeWorld& operator=(const FakeWorld&) = delete;

  // slotCount > 0 gives value slots (zeroed); 0 gives a variable store of its own.
  FakeInstance* Add(int32_t id, int32_t objectIndex, int32_t slotCount = 0);
  void SetParent(int32_t objectIndex, int32_t parentIndex);
  void SetObjectName(int32_t objectIndex, const std::string& name);
  void SetTimelineName(int32_t index, const std::string& name);
  void AddToChangeList(WorldChangeList list, FakeInstance* inst);
  // Marks the instance with this id destroyed, as instance_destroy would.
  void MarkDestroyed(int32_t id);
  // The world registered now (for test built-ins, which get no context); null when none.
  static FakeWorld* Current();

  static CInstance* ToInstance(FakeInstance* inst) { return reinterpret_cast<CInstance*>(inst); }
  static FakeInstance* FromInstance(CInstance* inst) { return reinterpret_cast<FakeInstance*>(inst); }

  WorldEventInfo event;          // what currentEvent reports
  int32_t roomChangeCode = -1;   // set by a fatal error
  int32_t quitRequests = 0;
  int32_t inputClears = 0;

  // Internals for the registered callbacks.
  bool InFamilyOf(const FakeInstance* inst, int32_t objectIndex) const;
  std::deque<FakeInstance> instances;
  std::vector<FakeInstance*> changeLists[3];
  std::map<int32_t, int32_t> parents;
  std::map<int32_t, std::string> objectNames;
  std::map<int32_t, std::string> timelineNames;
};
