/*
 * Serialises the live script data structures into a buffer for a debugger to read. WriteFamily
 * walks one table and handles the slot count and the free slots, while the function for that
 * family supplies a body that writes one structure. VM_WriteDebugDs runs the six in a fixed order.
 * The stream carries no family tags, so the order of the writes is the format.
 */
#include "lib/ds_debug.h"

#include "core/buffer.h"
#include "core/debug_records.h"
#include "lib/ds_tables.h"

namespace {

template <typename T, typename Body>
void WriteFamily(IBuffer* b, const DsTable<T>& table, Body body) {
  b->WriteU32(static_cast<uint32_t>(table.Length()));
  for (int32_t id = 0; id < table.Length(); ++id) {
    const T* c = table.Get(id);
    if (c == nullptr) {
      // Free slots are written too, because a structure's id is given only by its position. The
      // marker cannot be mistaken for a size, which comes from a non-negative int32.
      b->WriteU32(0xFFFFFFFFu);
    } else {
      body(*c);
    }
  }
}

void Values(IBuffer* b, const ScriptValue* first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) VM_WriteDebugValue(&first[i], b);
}

}  // namespace

void VM_WriteDebugLists(IBuffer* b) {
  WriteFamily(b, Ds_ListTable, [b](const CDS_List& l) {
    b->WriteU32(static_cast<uint32_t>(l.Size()));
    Values(b, l.Items(), l.Size());
  });
}

void VM_WriteDebugStacks(IBuffer* b) {
  // From the top (last pushed) down.
  WriteFamily(b, Ds_StackTable, [b](const CDS_Stack& s) {
    b->WriteU32(static_cast<uint32_t>(s.Size()));
    for (int32_t i = s.Size() - 1; i >= 0; --i) VM_WriteDebugValue(&s.Items()[i], b);
  });
}

void VM_WriteDebugMaps(IBuffer* b) {
  WriteFamily(b, Ds_MapTable, [b](const CDS_Map& m) {
    // The pairs are counted while they are written, so a place is reserved first and patched after
    // the walk.
    const int32_t at = Debug_BeginCount(b);
    uint32_t pairs = 0;
    m.ForEach([&](const DsMapEntry& e) {
      VM_WriteDebugValue(&e.key, b);
      VM_WriteDebugValue(&e.value, b);
      ++pairs;
    });
    Debug_PatchU32(b, at, pairs);
  });
}

void VM_WriteDebugQueues(IBuffer* b) {
  WriteFamily(b, Ds_QueueTable, [b](const CDS_Queue& q) {
    b->WriteU32(static_cast<uint32_t>(q.Size()));
    // The live elements lie in one run from the head: with head index 3 and size 2, slots 3 and 4
    // are written.
    Values(b, q.Slots() + q.HeadIndex(), q.Size());
  });
}

void VM_WriteDebugPriorities(IBuffer* b) {
  WriteFamily(b, Ds_PriorityTable, [b](const CDS_Priority& p) {
    b->WriteU32(static_cast<uint32_t>(p.Size()));
    for (int32_t i = 0; i < p.Size(); ++i) {
      VM_WriteDebugValue(&p.Values()[i], b);
      const ScriptValue& pri = p.Priorities()[i];
      // The field has to be a double, so a priority that is not a real is written as 0.
      Debug_WriteF64(b, ScriptValue_Kind(pri) == VALUE_REAL ? pri.real : 0.0);
    }
  });
}

void VM_WriteDebugGrids(IBuffer* b) {
  // Column by column: x from 0, and within a column y from 0.
  WriteFamily(b, Ds_GridTable, [b](const CDS_Grid& g) {
    b->WriteU32(static_cast<uint32_t>(g.Width()));
    b->WriteU32(static_cast<uint32_t>(g.Height()));
    for (int32_t x = 0; x < g.Width(); ++x)
      for (int32_t y = 0; y < g.Height(); ++y) VM_WriteDebugValue(g.Cell(x, y), b);
  });
}

void VM_WriteDebugDs(IBuffer* b) {
  VM_WriteDebugLists(b);
  VM_WriteDebugStacks(b);
  VM_WriteDebugMaps(b);
  VM_WriteDebugQueues(b);
  VM_WriteDebugPriorities(b);
  VM_WriteDebugGrids(b);
}
