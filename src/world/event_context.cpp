#include "world/event_context.h"

EventContext g_EventContext;

EventContext EventContext_Enter(int32_t type, int32_t number, int32_t objectIndex) {
  EventContext saved = g_EventContext;
  g_EventContext.type = type;
  g_EventContext.number = number;
  g_EventContext.object_index = objectIndex;
  g_EventContext.action = 0;
  g_EventContext.depth = saved.depth + 1;
  return saved;
}

void EventContext_Leave(const EventContext& saved) { g_EventContext = saved; }
