// What the remote debugger reads of the world: the object section of the game-data reply, the
// instance record, and the running bytecode call with its self.
#pragma once

#include <cstdint>

class IBuffer;
class CInstance;

// The 64 fixed fields of an instance, then its own variable store (count 0 with value slots).
void VM_WriteDebugInstance(IBuffer* buffer, const CInstance* inst);
// The instance record of the instance with that id; false (nothing written) when none.
bool Debug_WriteInstanceById(IBuffer* buffer, int32_t id);
// u32 count (patched), then per object: index, flags, sprite, mask, depth, parent, name, and for
// event types 0..10 the handlers the object itself defines.
void Debug_WriteObjects(IBuffer* buffer);
// The running call: identity, pc, self id, other id, locals, self's record; else 0xFFFFFFFF.
void VM_WriteDebugCall(IBuffer* buffer);
