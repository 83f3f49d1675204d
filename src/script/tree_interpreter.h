// Runs the parse tree of code compiled from text directly (the "-oldexec" mode of Code_Run).
// Run-time errors are recorded like compile errors (first one wins) and make the run fail.
#pragma once

#include <cstdint>

#include "core/script_value.h"

class CCode;
class CInstance;

// Tree mode of Code_Run: false exactly when the run ended with an error.
bool Tree_Run(CInstance* self, CInstance* other, CCode* code, ScriptValue* result);


// The message recorded when the machine stack is nearly used up (deep script recursion).
constexpr const char* TREE_STACK_OVERFLOW = "Stack overflow...";
// Room kept free on the machine stack below which the interpreter refuses to go deeper.
constexpr size_t TREE_STACK_RESERVE = 512 * 1024;
