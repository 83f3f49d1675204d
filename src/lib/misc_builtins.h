// The miscellaneous family: raising events from script code, debug output and the runner
// overlay, variables by name, the process priority, the window title and handle, and the
// clipboard.
#pragma once

#include "core/builtin_table.h"

// Registers the "Misc.." group in its fixed order.
void InitMiscFunctions();

// Native form of show_debug_message for compiled game code: the text and a line end to the
// error log.
void Native_ShowDebugMessage(const char* text);
