// The debugger's dumps of the ds families and the byte forms under them: order of values, free
// slots, the padded byte block, values and variable stores.
#include <gtest/gtest.h>

#include <string>

#include "core/buffer.h"
#include "core/debug_records.h"
#include "core/variable_list.h"
#include "lib/ds_debug.h"
#include "lib/ds_tables.h"

namespace {

// Pins the exact bytes that the debugger's dumps emit. The tests fill the global ds tables or a
// local variable store, run a writer into a growing buffer, and compare what it wrote with a
// string chained together from Bytes, whose methods return the object itself. U32 puts the low
// byte first, so 2 becomes 02 00 00 00. The tables outlive a test, so the fixture empties the ones
// used here.
struct Bytes {
  std::string s;
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  Bytes& Real(double d) {  // a debug value of kind real
    U32(0);
    s.append(reinterpret_cast<const char*>(&d), 8);
    return *this;
  }
  Bytes& F64(double d) {
    s.append(reinterpret_cast<const char*>(&d), 8);
    return *this;
  }
};

std::string Written(void (*write)(IBuffer*)) {
  Buffer_Standard b(16, BUFFER_GROW, 1);
  write(&b);
  return std::string(reinterpret_cast<const char*>(b.Data()), static_cast<size_t>(b.Tell()));
}

class DsDebugTest : public ::testing::Test {
 protected:
  // The map table is not emptied because these tests create no map; the map dump below relies on
  // that, as it expects a count of 0.
  void TearDown() override {
    Ds_StackTable.DestroyAll();
    Ds_ListTable.DestroyAll();
    Ds_QueueTable.DestroyAll();
    Ds_PriorityTable.DestroyAll();
    Ds_GridTable.DestroyAll();
  }
};

TEST_F(DsDebugTest, EachFamilyInItsOrderWithFreeSlots) {
  auto r = [](double d) { return ScriptValue_Real(d); };
  auto* stack = new CDS_Stack();
  for (double d : {1, 2, 3}) {
    ScriptValue v = r(d);
    stack->Push(&v);
  }
  Ds_StackTable.Add(stack);
  // Lists 0 and 2 live, 1 freed between them.
  for (int i = 0; i < 3; ++i) {
    auto* list = new CDS_List();
    ScriptValue v = r(10 + i);
    list->Add(&v);
    Ds_ListTable.Add(list);
  }
  Ds_ListTable.Destroy(1);
  auto* queue = new CDS_Queue();
  for (double d : {4, 5}) {
    ScriptValue v = r(d);
    queue->Enqueue(&v);
  }
  Ds_QueueTable.Add(queue);
  auto* pri = new CDS_Priority();
  ScriptValue pv = r(6), pp = r(0.5);
  pri->Add(&pv, &pp);
  Ds_PriorityTable.Add(pri);
  auto* grid = new CDS_Grid(2, 2);
  *grid->Cell(1, 0) = r(8);  // column 1 comes after column 0
  Ds_GridTable.Add(grid);

  // The slot count comes first, then a length per container. The stack is dumped from its top, so
  // pushes of 1, 2, 3 read 3, 2, 1.
  EXPECT_EQ(Written(VM_WriteDebugStacks), Bytes().U32(1).U32(3).Real(3).Real(2).Real(1).s);
  // A destroyed list keeps its slot in the count of 3 and shows as length 0xFFFFFFFF with no
  // values.
  EXPECT_EQ(Written(VM_WriteDebugLists),
            Bytes().U32(3).U32(1).Real(10).U32(0xFFFFFFFFu).U32(1).Real(12).s);
  EXPECT_EQ(Written(VM_WriteDebugQueues), Bytes().U32(1).U32(2).Real(4).Real(5).s);
  EXPECT_EQ(Written(VM_WriteDebugPriorities), Bytes().U32(1).U32(1).Real(6).F64(0.5).s);
  // Cells run (0,0), (0,1), (1,0), (1,1), which gives 0, 0, 8, 0 since new cells hold real 0.
  EXPECT_EQ(Written(VM_WriteDebugGrids), Bytes().U32(1).U32(2).U32(2).Real(0).Real(0).Real(8).Real(0).s);
  EXPECT_EQ(Written(VM_WriteDebugMaps), Bytes().U32(0).s);
}

TEST_F(DsDebugTest, ByteBlocksArePaddedAndStringsCounted) {
  // The count is the unpadded 6; two zeros then fill the block to a multiple of four.
  EXPECT_EQ(Written([](IBuffer* b) { Debug_WriteBytes(b, "abcdef", 6); }),
            Bytes().U32(6).s + "abcdef" + std::string(2, '\0'));
  EXPECT_EQ(Written([](IBuffer* b) { Debug_WriteBytes(b, "abcd", 4); }), Bytes().U32(4).s + "abcd");
  // Strings count their terminating zero and get no padding, so "hi" is 3 and three bytes.
  EXPECT_EQ(Written([](IBuffer* b) { Debug_WriteString(b, ""); }), Bytes().U32(1).s + std::string(1, '\0'));
  EXPECT_EQ(Written([](IBuffer* b) { Debug_WriteString(b, "hi"); }), Bytes().U32(3).s + std::string("hi\0", 3));
}

TEST_F(DsDebugTest, VariableStoreIsCountedInBucketOrder) {
  CVariableList vars;
  ScriptValue a = ScriptValue_Real(1), s = ScriptValue_String("t");
  vars.Set(100001, -1, &a);
  vars.Set(100000, -1, &s);
  ScriptValue_Free(&s);
  // Written takes a plain function pointer, which a lambda capturing vars cannot become, so the
  // buffer is handled here.
  Buffer_Standard b(16, BUFFER_GROW, 1);
  VM_WriteDebugVariables(&b, &vars);
  std::string got(reinterpret_cast<const char*>(b.Data()), static_cast<size_t>(b.Tell()));
  // Ids 100000 and 100001 fall in buckets 32 and 33 (id mod 64), so 100000 comes first.
  std::string expect = Bytes().U32(2).U32(100000).U32(1).U32(2).s + std::string("t\0", 2);
  Bytes tail = Bytes().U32(100001).Real(1);
  EXPECT_EQ(got, expect + tail.s);
  Buffer_Standard none(16, BUFFER_GROW, 1);
  // A null store still writes its four-byte count.
  VM_WriteDebugVariables(&none, nullptr);
  EXPECT_EQ(none.Tell(), 4);
}

}  // namespace
