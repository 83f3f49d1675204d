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
