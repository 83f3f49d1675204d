// The one entry through which the runner executes a code object: the compiled native function,
// the virtual machine, the stored constant, or (with "-oldexec") the tree interpreter.
#pragma once

#include "core/script_value.h"

class CCode;
class CInstance;

// Bytecode mode: on unless the runner was started with "-oldexec"; set before any code runs.
void Code_SetBytecodeMode(bool on);
bool Code_BytecodeMode();

// Clears the compile-error state, then runs the code. In bytecode mode it always succeeds
// (errors there are fatal where they happen); in tree mode it fails when the run recorded an
// error.
bool Code_Run(CInstance* self, CInstance* other, CCode* code, ScriptValue* result);
// True when Code_Run would run nothing (no code; no native function and no bytecode, except
// text code in tree mode, which always runs), so a caller may leave it out: an event raised
// on every instance whose handler is empty, only there to shadow its parent's.
bool Code_RunsNothing(const CCode* code);
// On failure shows the recorded error as a non-fatal run-time error.
bool Code_RunOrReport(CInstance* self, CInstance* other, CCode* code, ScriptValue* result);
// On failure leaves the string "ERROR" in the result.
bool Code_RunOrErrorString(CInstance* self, CInstance* other, CCode* code, ScriptValue* result);
