// Compiles the code text of a manifest (events, time-line moments, scripts, room and instance
// creation code) with the runner's own compiler into CODE entries, with the VARI and FUNC name
// references and the string operands the runner binds when it loads them. Names of resources,
// the game's constants and built-ins resolve at pack time as the runner resolves them.
#pragma once

#include <string>

#include "qvpack/model.h"

namespace qvpack {

// Starts the compiler: the built-in functions, variables and constants. Once per process.
void StartCompiler();

// With data->writeCode set: every code text becomes a code entry whose index replaces the text,
// keeping the text and its line table for the debug file. Code that compiles to nothing to run
// leaves no entry and no text. False with an error that
// names the code and the compiler's message.
bool CompileCode(GameData* data, std::string* error);

}  // namespace qvpack
