// The code and script sections of the remote debugger's game-data reply.
#pragma once

#include <cstdint>

class IBuffer;
class CCode;

// The identity of a code object's bytecode block (0 when it has none).
uint32_t Debug_CodeIdentity(const CCode* code);
// u32 count, then per indexed code object (newest first): u32 index, string name, byte block.
void Debug_WriteCode(IBuffer* buffer);
// u32 count (patched), then per script with a code index: u32 index, u32 identity, string name.
void Debug_WriteScripts(IBuffer* buffer);
