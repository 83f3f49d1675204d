// The event being performed: what the built-in variables event_type, event_number,
// event_object and event_action read, and what error reports name.
#pragma once

#include <cstdint>

struct EventContext {
  int32_t type = 0;
  int32_t number = 0;
  int32_t object_index = -1;  // object whose table held the running handler (time line index
                              // for a time-line moment)
  int32_t action = 0;         // action index within the event
  int32_t depth = 0;          // nesting of performed events
};

extern EventContext& g_EventContext;  // the world state's event context

// Event type of a time-line moment and of a shader compilation, as error reports know them.
constexpr int32_t EVENT_TYPE_TIMELINE = 100000;
constexpr int32_t EVENT_TYPE_SHADER = -1;

// Sets the context for a nested event and gives back the one it replaces. Inline: every event
// the step raises passes here.
inline EventContext EventContext_Enter(int32_t type, int32_t number, int32_t objectIndex) {
  EventContext saved = g_EventContext;
  g_EventContext.type = type;
  g_EventContext.number = number;
  g_EventContext.object_index = objectIndex;
  g_EventContext.action = 0;
  g_EventContext.depth = saved.depth + 1;
  return saved;
}
inline void EventContext_Leave(const EventContext& saved) { g_EventContext = saved; }
