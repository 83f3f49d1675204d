// The six ds families as the remote debugger's VM-state reply carries them: per family the
// table's slot count, then per slot 0xFFFFFFFF (free) or the structure.
#pragma once

class IBuffer;

void VM_WriteDebugLists(IBuffer* buffer);
void VM_WriteDebugStacks(IBuffer* buffer);
void VM_WriteDebugMaps(IBuffer* buffer);
void VM_WriteDebugQueues(IBuffer* buffer);
void VM_WriteDebugPriorities(IBuffer* buffer);
void VM_WriteDebugGrids(IBuffer* buffer);
// All six in that order.
void VM_WriteDebugDs(IBuffer* buffer);
