// The code generator: turns a folded parse tree into verified bytecode for the virtual machine.
#pragma once

#include <cstdint>

struct CodeNode;
class VMBuffer;

// Compiles a program (a block root) or an expression (its value left as a .v for the caller).
// Returns the verified bytecode, or null when the tree produced no code (an empty program).
// The buffer owns its bytes and a pool of copies of its string constants. On a verifier
// failure (an internal fault) an error message is written and null returned.
VMBuffer* CodeGen_Compile(const CodeNode* root, bool expression, char* error = nullptr,
                          int32_t errorSize = 0);

// Line information for the debugger's step by line: while on, each compile records one pair
// (code offset, source position) per statement, which CodeGen_TakeLineInfo hands out once as an
// owned buffer (null when off or when nothing was recorded). Off by default.
void CodeGen_SetLineInfo(bool on);
VMBuffer* CodeGen_TakeLineInfo();
