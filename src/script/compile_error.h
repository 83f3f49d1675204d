// How the compiler phases and the tree interpreter record their errors: the first error of a
// compilation (or of a run) is kept as the last compile error, framed with line and position.
#pragma once

#include <cstdint>

#include "core/error_report.h"

class CCode;

// Inline: every run of a code object clears it first.
inline void Compiler_ClearError() { Core_ErrorState().pending = false; }
void Compiler_Error(CCode* code, int32_t position, const char* message);
// True once an error has been recorded since the last clear.
bool Compiler_ErrorPending();
