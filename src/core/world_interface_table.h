// The world interface's table and the types it speaks in (core/world_interface.h says what it
// is and how it is registered); apart, so that the core's state can hold the table.
#pragma once

#include <cstdint>

class CInstance;
class CVariableList;
struct ScriptValue;

// Where a walk stands inside an object's instance list; the world decides what it holds.
struct InstanceCursor {
  void* node = nullptr;
};

enum class WorldChangeList : int32_t { Object = 0, Depth = 1, Activation = 2 };

// The event being performed, for framing error reports. Event type -1 means a shader is being
// compiled; 100000 a time-line moment (number is then the moment).
struct WorldEventInfo {
  int32_t type = 0;
  int32_t number = 0;
  int32_t action = 0;         // action index within the event (reports add 1)
  int32_t objectIndex = -1;   // or the time line's index for a time-line moment
};

struct WorldInterface {
  // Instances.
  bool (*isActive)(const CInstance* inst);            // neither marked destroyed nor deactivated
  bool (*isMarkedDestroyed)(const CInstance* inst);
  int32_t (*instanceId)(const CInstance* inst);
  int32_t (*objectIndexOf)(const CInstance* inst);
  // The instance's value slots and their count (null, 0 when it has none).
  ScriptValue* (*valueSlots)(CInstance* inst, int32_t* count);
  // The instance's own variable store (null when it uses value slots).
  CVariableList* (*variableList)(CInstance* inst);
  CInstance* (*findById)(int32_t id);  // active or deactivated; null when none

  // The current room's active list in depth order.
  CInstance* (*roomFirst)();
  CInstance* (*roomNext)(CInstance* inst);

  // An object's instances together with those of its descendants.
  CInstance* (*familyFirst)(int32_t objectIndex, InstanceCursor* cursor);
  CInstance* (*familyNext)(InstanceCursor* cursor);

  // The pending-change lists of the current stage.
  int32_t (*changeCount)(WorldChangeList list);
  CInstance* (*changeAt)(WorldChangeList list, int32_t index);

  // Names and the event being run, for error reports.
  void (*currentEvent)(WorldEventInfo* out);
  const char* (*objectName)(int32_t objectIndex);      // "<undefined>" when none
  const char* (*timelineName)(int32_t timelineIndex);  // "<undefined>" when none

  // What a fatal error asks of the world.
  void (*clearInput)();
  void (*setRoomChangeCode)(int32_t code);
  void (*requestQuit)();

  // Runs an event on an instance through its object's parent chain, as the step does (the
  // event built-ins of the library use it). False when no handler answered.
  bool (*performEvent)(CInstance* self, CInstance* other, int32_t type, int32_t number);
  // The same with the handler looked up from `objectIndex` and its ancestors instead of self's
  // object (event_perform_object, event_inherited).
  bool (*performEventFrom)(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                           int32_t number);
  // The parent of an existing object when that parent exists too; -1 otherwise.
  int32_t (*objectParent)(int32_t objectIndex);

  // The active instances of an object's family in the order familyFirst and familyNext walk
  // them, written to out up to capacity; returns how many there are (more than capacity: ask
  // again with room for all). One call for a whole `with`, where the walk by cursor made two
  // calls per instance. Left null, it is made of familyFirst, familyNext and isActive.
  int32_t (*familyActive)(int32_t objectIndex, CInstance** out, int32_t capacity);
};
