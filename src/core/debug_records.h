// The byte forms the remote debugger's replies are made of: counted strings, padded byte blocks,
// one value, one variable store. Written at the position of a growing, alignment-1 buffer;
// numbers little-endian. docs/debugger.md gives the layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/script_value.h"

class IBuffer;
class CVariableList;

// u32 length + 1, then the text and its NUL (a null text is the empty one).
void Debug_WriteString(IBuffer* buffer, const char* text);
// u32 n, the n bytes, zeros up to the next multiple of 4.
void Debug_WriteBytes(IBuffer* buffer, const void* bytes, uint32_t length);
void Debug_WriteF32(IBuffer* buffer, double value);
void Debug_WriteF64(IBuffer* buffer, double value);
// Writes a placeholder word and returns its offset; the patch writes the value there and
// returns to the end.
int32_t Debug_BeginCount(IBuffer* buffer);
void Debug_PatchU32(IBuffer* buffer, int32_t at, uint32_t value);

// The 32-bit number by which a block leaves the process (see Buffer_AddressHandle); 0 for null.
uint32_t Debug_Identity(const void* address, uint32_t length);

// u32 kind word, then the f64 of a real, the string of a string, or the array's identity.
void VM_WriteDebugValue(const ScriptValue* value, IBuffer* buffer);
// u32 count (patched), then per variable u32 id and the value; bucket order. Null: count 0.
void VM_WriteDebugVariables(IBuffer* buffer, const CVariableList* variables);
