// Running object events: the inherited look-up, the event context, the recursion guard, and the
// stage dispatchers of the game step. Dispatchers walk the per-event object lists and each
// listed object's own instances; an instance is served when it is neither destroyed nor
// deactivated and was created before the pass took its mark.
#pragma once

#include <cstdint>

class CInstance;
class CObject;

// Deepest nesting of performed events before the recursion error.
constexpr int32_t EVENT_MAX_DEPTH = 32;

// Finds the handler through the object's parent chain; false when none answered.
bool PerformEvent(CInstance* self, CInstance* other, const CObject* object, int32_t type, int32_t subtype);
bool Instance_PerformEvent(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// Every live instance of the room's list, in depth order, with itself as other.
void PerformEventAll(int32_t type, int32_t subtype);
// Runs moment `moment` of a time line on the instance.
void TimeLine_PerformMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// Takes the pass mark: the current stamp, then the stamp moves on.
uint64_t Event_TakeMark();
bool Event_Served(const CInstance* inst, uint64_t mark);

void Run_StepEvents(int32_t subtype);
void Run_AlarmEvents();
void Run_KeyboardEvents();
void Run_OtherEvents(int32_t subtype);
void Run_TimeLines();
void Run_BoundaryEvents();
void Run_CollisionEvents();
// Raises (type, subtype) on the served instances of every object listed for it.
void Run_ListedEvent(int32_t type, int32_t subtype);
