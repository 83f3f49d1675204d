// How the compiler phases and the tree interpreter record their errors: the first error of a
// compilation (or of a run) is kept as the last compile error, framed with line and position.
#pragma once

#include <cstdint>

class CCode;

void Compiler_ClearError();
void Compiler_Error(CCode* code, int32_t position, const char* message);
// True once an error has been recorded since the last clear.
bool Compiler_ErrorPending();
