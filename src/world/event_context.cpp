/*
 * Defines the shared event context, which starts at depth 0 with object_index -1.
 */
#include "world/event_context.h"

EventContext g_EventContext;
