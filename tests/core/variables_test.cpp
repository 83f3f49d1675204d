/*
 * Checks script variables from name to value: resolving names to ids, built-in variables behind
 * getter and setter functions, globals, per-instance stores and slots, and saving and loading. The
 * name table, the globals and the unset option are shared by the whole process, so the fixture
 * resets them around each test, and FakeWorld supplies the instances that targets are looked up
 * in. Reads and writes report differently: a write that finds nobody to change can still return
 * true, while the matching read fails.
 */
#include "core/variables.h"

#include <gtest/gtest.h>

#include "support/capture_console.h"

#include <string>

#include "core/buffer.h"
#include "core/builtin_table.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/variable_list.h"
#include "support/fake_world.h"

namespace {

// Captures the general log for the duration of a test.
struct LogCapture : qvtest::CaptureConsole {
  LogCapture() : CaptureConsole(&Core_GeneralLog()) {}
};

double RealOf(const ScriptValue& v) { return v.real; }

ScriptValue R(double d) { return ScriptValue_Real(d); }

// A built-in variable "bx" backed by a number per instance id.
double g_bx[4];
// The instance id picks the cell, so ids 100000 to 100003 use cells 0 to 3 without overlap. The
// array index is ignored, and the cells are not reset between tests.
bool GetBx(CInstance* inst, int32_t, ScriptValue* out) {
  *out = R(g_bx[FakeWorld::FromInstance(inst)->id % 4]);
  return true;
}
bool SetBx(CInstance* inst, int32_t, const ScriptValue* v) {
  g_bx[FakeWorld::FromInstance(inst)->id % 4] = v->real;
  return true;
}

class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
    Variable_CreateGlobals();
    // Set here because TearDown does not restore it; a test that left it on would change what
    // later tests get for unset variables.
    Core_VariableUnsetIsError() = false;
  }
  void TearDown() override {
    Variable_ReleaseAll();
    Code_Variable_ReleaseNames();
  }
  FakeWorld world;
};

}  // namespace

TEST_F(VariablesTest, NamesAndIds) {
  ASSERT_TRUE(Variable_RegisterBuiltIn("x", GetBx, SetBx));
  // A built-in resolves to its place in registration order, so the first one registered is 0.
  // Other names get ids from VARIABLE_ID_USER_BASE up.
  EXPECT_EQ(Code_Variable_Resolve("x"), 0);
  int32_t id = Code_Variable_Resolve("score_of_mine");
  EXPECT_GE(id, VARIABLE_ID_USER_BASE);
  EXPECT_EQ(Code_Variable_Resolve("score_of_mine"), id);
  // Looking up a user name does not create it, unlike resolving, which hands out a new id.
  EXPECT_EQ(Code_Variable_FindUser("nobody"), -1);
  EXPECT_STREQ(Code_Variable_NameOf(id), "score_of_mine");
  // The two messages tell the ranges apart: 99999 counts as a built-in id, id + 1 as a user id
  // that has not been handed out.
  EXPECT_STREQ(Code_Variable_NameOf(99999), "<unknown built-in variable>");
  EXPECT_STREQ(Code_Variable_NameOf(id + 1), "<unknown variable>");
}

TEST_F(VariablesTest, BuiltInTableRefusesThe501st) {
  LogCapture log;
  for (int i = 0; i < BUILTIN_VARIABLE_MAX; ++i)
    ASSERT_TRUE(Variable_RegisterBuiltIn(("v" + std::to_string(i)).c_str(), GetBx, nullptr));
  EXPECT_FALSE(Variable_RegisterBuiltIn("one_too_many", GetBx, nullptr));
  EXPECT_EQ(Variable_BuiltInCount(), BUILTIN_VARIABLE_MAX);
  EXPECT_NE(log.text.find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
  // Read-only variables refuse writes.
  FakeInstance* a = world.Add(100001, 0);
  ScriptValue v = R(3);
  EXPECT_FALSE(Variable_SetOnInstance(FakeWorld::ToInstance(a), 0, -1, &v));
}

// Only the names the formatter writes for 0 .. limit - 1 are argument names.
TEST_F(VariablesTest, ArgumentNumbers) {
  // With a limit of 16, "argument15" is the last accepted name. "argument01" is refused although
  // its digits amount to 1, because the formatter would write "argument1"; case matters, and a
  // null name is allowed.
  struct Case { const char* name; int32_t number; } cases[] = {
      {"argument0", 0}, {"argument9", 9}, {"argument15", 15}, {"argument16", -1},
      {"argument01", -1}, {"argument", -1}, {"argument1x", -1}, {"argument1000", -1},
      {"Argument1", -1}, {"x", -1}, {"", -1}, {nullptr, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(Variable_ArgumentNumber(c.name, 16), c.number) << (c.name ? c.name : "null");
}

// Emptying the table is seen even when the same number of variables is registered again.
TEST_F(VariablesTest, GenerationChangesWhenTheTableIsEmptied) {
  ASSERT_TRUE(Variable_RegisterBuiltIn("argument0", GetBx, nullptr));
  const uint32_t before = Variable_BuiltInGeneration();
  ASSERT_TRUE(Variable_RegisterBuiltIn("argument1", GetBx, nullptr));
  // Adding a variable leaves the indexes already handed out valid, so the generation stays.
  EXPECT_EQ(Variable_BuiltInGeneration(), before);
  Variable_ReleaseBuiltIns();
  ASSERT_TRUE(Variable_RegisterBuiltIn("argument1", GetBx, nullptr));
  ASSERT_TRUE(Variable_RegisterBuiltIn("argument0", GetBx, nullptr));
  // The count is 2 again but the order is swapped, so index 0 now means "argument1". An index
  // remembered from before would name the wrong variable, and only the generation shows it.
  EXPECT_NE(Variable_BuiltInGeneration(), before);
  EXPECT_STREQ(Variable_BuiltInName(0), "argument1");
}

TEST_F(VariablesTest, DeclaredGlobalsGrowInSteps) {
  EXPECT_EQ(Variable_DeclaredGlobalCapacity(), 10000);
  // An id below the user range has no place in the table and gives null.
  EXPECT_EQ(Variable_DeclareGlobal(5), nullptr);
  VariableNode* node = Variable_DeclareGlobal(100000 + 12500);
  ASSERT_NE(node, nullptr);
  // Id 112500 is index 12500, beyond the first 10000 entries. The table grows to 13000 entries,
  // not to the 12501 just needed.
  EXPECT_EQ(Variable_DeclaredGlobalCapacity(), 13000);
  EXPECT_TRUE(Variable_IsDeclaredGlobal(100000 + 12500));
  EXPECT_FALSE(Variable_IsDeclaredGlobal(100000 + 12499));
  // Index 99999 lies past the 13000 entries, so the query must answer false without reading the
  // table there.
  EXPECT_FALSE(Variable_IsDeclaredGlobal(100000 + 99999));
}

TEST_F(VariablesTest, TargetsReadAndWrite) {
  // Registered first after the reset, "bx" has id 0; the literal 0 in the calls below means this
  // variable.
  Variable_RegisterBuiltIn("bx", GetBx, SetBx);
  const int32_t kObj = 3, kChild = 4;
  world.SetParent(kChild, kObj);
  FakeInstance* dead = world.Add(100000, kObj);
  // The instance stays in the world but is marked, so object writes, reads through all and lookups
  // by id must each pass over it.
  dead->markedDestroyed = true;
  FakeInstance* a = world.Add(100001, kObj);
  FakeInstance* b = world.Add(100002, kChild);
  FakeInstance* other = world.Add(100003, 9);
  int32_t v = Code_Variable_Resolve("hp");

  // A write on an object target reaches all its instances, descendants included.
  ScriptValue seven = R(7);
  EXPECT_TRUE(Variable_SetOnTarget(kObj, v, -1, &seven));
  ScriptValue out{};
  for (FakeInstance* i : {a, b}) {
    ASSERT_TRUE(Variable_GetOnInstance(FakeWorld::ToInstance(i), v, -1, &out));
    EXPECT_EQ(RealOf(out), 7);
  }
  EXPECT_EQ(dead->variables->Count(), 0);
  EXPECT_EQ(other->variables->Count(), 0);

  // All (-3) reads from the first active instance of the room.
  ScriptValue one = R(1);
  Variable_SetOnInstance(FakeWorld::ToInstance(a), 0, -1, &one);
  ScriptValue nine = R(9);
  // The marked instance was added first and holds 9 in cell 0, while the live one holds 1 in cell
  // 1. A read that failed to skip it would return 9.
  Variable_SetOnInstance(FakeWorld::ToInstance(dead), 0, -1, &nine);
  ASSERT_TRUE(Variable_GetOnTarget(TARGET_ALL, 0, -1, &out));
  EXPECT_EQ(RealOf(out), 1);

  // Unknown instance ids: a write is true and changes nothing, a read fails; other negative
  // targets fail both ways.
  EXPECT_TRUE(Variable_SetOnTarget(123456, v, -1, &seven));
  // A value no store holds here, so the check below shows that a failed read leaves the output
  // alone.
  out = R(-1);
  EXPECT_FALSE(Variable_GetOnTarget(123456, v, -1, &out));
  EXPECT_EQ(RealOf(out), -1);  // left as the caller set it
  EXPECT_FALSE(Variable_GetOnTarget(TARGET_NOONE, v, -1, &out));
  EXPECT_FALSE(Variable_SetOnTarget(TARGET_NOONE, v, -1, &seven));
  EXPECT_FALSE(Variable_GetOnInstanceId(100000, v, -1, &out));  // marked for destruction
}

TEST_F(VariablesTest, ObjectReadsFallBackToTheChangeLists) {
  const int32_t kObj = 5;
  int32_t v = Code_Variable_Resolve("flag");
  // An active instance of the object that sits only in the activation-change list.
  FakeInstance* a = world.Add(100010, kObj);
  // With both flags off, neither the object's family nor the room leads to this instance; the
  // change list is the only way to it.
  a->inFamily = false;
  a->inRoom = false;
  world.AddToChangeList(WorldChangeList::Activation, a);
  ScriptValue four = R(4);
  a->variables->Set(v, -1, &four);

  ScriptValue out{};
  ASSERT_TRUE(Variable_GetOnObject(kObj, v, -1, &out));
  EXPECT_EQ(RealOf(out), 4);
  ScriptValue five = R(5);
  // Reads search the activation list but object writes do not, so the value stays 4 although the
  // call returns true.
  EXPECT_TRUE(Variable_SetOnTarget(kObj, v, -1, &five));  // true: no write was made
  a->variables->Get(v, -1, &out);
  EXPECT_EQ(RealOf(out), 4);

  // The object-change list is written too.
  world.AddToChangeList(WorldChangeList::Object, a);
  EXPECT_TRUE(Variable_SetOnTarget(kObj, v, -1, &five));
  a->variables->Get(v, -1, &out);
  EXPECT_EQ(RealOf(out), 5);
}

TEST_F(VariablesTest, EmptyRoomAndSlots) {
  ScriptValue out{};
  ScriptValue one = R(1);
  EXPECT_FALSE(Variable_GetOnTarget(TARGET_ALL, 100000, -1, &out));
  EXPECT_TRUE(Variable_SetOnTarget(TARGET_ALL, 100000, -1, &one));
  EXPECT_FALSE(Variable_GetSlotOnTarget(TARGET_ALL, 0, -1, &out));

  FakeInstance* a = world.Add(100001, 2, 3);
  // Add's third argument is the number of slots; left out, the instance has none and keeps its
  // variables in a store.
  FakeInstance* noSlots = world.Add(100002, 2);
  ScriptValue six = R(6);
  // The index packs row and column as row * 32000 + column, so 32001 is 1 * 32000 + 1. The write
  // also turns the slot into an array.
  EXPECT_TRUE(Variable_SetSlotOnTarget(2, 1, 32001, &six));  // element [1][1] of slot 1
  ASSERT_TRUE(Variable_GetSlotOnTarget(100001, 1, 32001, &out));
  EXPECT_EQ(RealOf(out), 6);
  EXPECT_EQ(ScriptValue_Kind(a->slots[1]), VALUE_ARRAY);
  // A slot write that finds no slots must not end up in the variable store instead.
  EXPECT_EQ(noSlots->variables->Count(), 0);

  // Slots outside the count, and instances without slots, are refused.
  EXPECT_FALSE(Variable_GetSlotOnTarget(100001, 3, -1, &out));
  EXPECT_FALSE(Variable_GetSlotOnTarget(100001, -1, -1, &out));
  EXPECT_FALSE(Variable_GetSlotOnTarget(100002, 0, -1, &out));
  // A write to a slot that does not exist still returns true, while the read of slot 3 above
  // fails.
  EXPECT_TRUE(Variable_SetSlotOnTarget(100001, 99, -1, &six));
  // A missing element still reads true (as real 0) and fills the out-of-range record.
  Core_ArrayOutOfRange() = {};
  ASSERT_TRUE(Variable_GetSlotOnInstanceId(100001, 1, 5, &out));
  EXPECT_EQ(RealOf(out), 0);
  EXPECT_TRUE(Core_ArrayOutOfRange().flag);
}

TEST_F(VariablesTest, InstanceWithoutStoreAndUnsetOption) {
  FakeInstance* slotted = world.Add(100001, 0, 2);
  CInstance* inst = FakeWorld::ToInstance(slotted);
  ScriptValue out{};
  ScriptValue one = R(1);
  EXPECT_TRUE(Variable_SetOnInstance(inst, 100000, -1, &one));
  // An instance with slots has no variable store, so the 1 written above was dropped and the read
  // gives 0.
  EXPECT_TRUE(Variable_GetOnInstance(inst, 100000, -1, &out));
  EXPECT_EQ(RealOf(out), 0);
  Core_VariableUnsetIsError() = true;
  // With the option on, the read returns false but still fills the output with the unset value.
  EXPECT_FALSE(Variable_GetOnInstance(inst, 100000, -1, &out));
  EXPECT_EQ(RealOf(out), VARIABLE_UNSET_VALUE);
  // An empty store follows the same option as an instance that has no store at all.
  CVariableList store;
  EXPECT_FALSE(store.Get(100000, -1, &out));
  EXPECT_EQ(RealOf(out), VARIABLE_UNSET_VALUE);
  Core_VariableUnsetIsError() = false;
  EXPECT_TRUE(store.Get(100000, -1, &out));
  EXPECT_EQ(RealOf(out), 0);
}

TEST_F(VariablesTest, StoreBucketsElementsAndCopies) {
  CVariableList store;
  ScriptValue a = R(1), b = R(2);
  store.Set(100000, -1, &a);
  store.Set(100064, -1, &b);  // same bucket
  ScriptValue out{};
  // The ids are 64 apart and share a bucket, so a lookup has to compare ids and not take the first
  // node it meets.
  store.Get(100000, -1, &out);
  EXPECT_EQ(RealOf(out), 1);
  store.Get(100064, -1, &out);
  EXPECT_EQ(RealOf(out), 2);

  store.Set(100001, 5, &a);
  VariableNode* arr = store.Find(100001);
  ASSERT_EQ(ScriptValue_Kind(arr->value), VALUE_ARRAY);
  EXPECT_EQ(arr->value.arr->rowCount, 1);
  // Writing element 5 to a new variable makes one row reaching from 0 to 5, hence a length of 6.
  EXPECT_EQ(arr->value.arr->rows[0].length, 6);

  CVariableList copy;
  copy.CopyFrom(&store);
  VariableNode* copied = copy.Find(100001);
  // The copy gets an array of its own at once: the original's reference count stays 1, and the
  // write to the copy's element 0 below does not show in the store.
  EXPECT_NE(copied->value.arr, arr->value.arr);
  EXPECT_EQ(arr->value.arr->refCount, 1);
  copy.Set(100001, 0, &b);
  store.Get(100001, 0, &out);
  EXPECT_EQ(RealOf(out), 0);

  // A store copied onto itself keeps its variables.
  int32_t before = store.Count();
  // Clearing the destination before reading the source would lose everything here, as both are the
  // same store.
  store.CopyFrom(&store);
  EXPECT_EQ(store.Count(), before);
  store.Get(100064, -1, &out);
  EXPECT_EQ(RealOf(out), 2);

  // Cleared nodes are reused before the heap is asked.
  for (int i = 0; i < 40; ++i) copy.Set(200000 + i, -1, &a);
  copy.Clear();
  int64_t blocks = MemoryManager::BlockCount();
  // The 40 or more nodes cleared from the other list cover these 32, so free nodes are shared
  // between lists and the block count stands still.
  for (int i = 0; i < 32; ++i) store.Set(300000 + i, -1, &a);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST_F(VariablesTest, SavedStoreWithAnUnknownNameLoadsWithOneWarning) {
  int32_t a = Code_Variable_Resolve("a"), b = Code_Variable_Resolve("b"), c = Code_Variable_Resolve("c");
  CVariableList saved;
  ScriptValue s = ScriptValue_String("one");
  ScriptValue two = R(2), three = R(3);
  saved.Set(a, -1, &s);
  // The variable that will be unknown on loading is an array, so the loader has to step over a
  // whole nested value to reach the next name.
  saved.Set(b, 3, &two);
  saved.Set(c, -1, &three);
  ScriptValue_Free(&s);
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  saved.Save(&buffer);
  int32_t end = buffer.Tell();

  // A game that knows only a and c.
  Code_Variable_ReleaseNames();
  // Ids are handed out afresh after the release, so saved variables can be matched only by name,
  // not by the ids they had when saved.
  int32_t a2 = Code_Variable_Resolve("a"), c2 = Code_Variable_Resolve("c");
  CVariableList loaded;
  buffer.Seek(BUFFER_SEEK_START, 0);
  LogCapture log;
  ASSERT_TRUE(loaded.Load(&buffer));
  EXPECT_EQ(log.text, "WARNING: Load game failed to find variable \"b\"\n");
  // Ending exactly where the save ended shows that the skipped value was consumed in full.
  EXPECT_EQ(buffer.Tell(), end);
  EXPECT_EQ(loaded.Count(), 2);
  ScriptValue out{};
  loaded.Get(a2, -1, &out);
  EXPECT_STREQ(ScriptValue_Text(out), "one");
  ScriptValue_Free(&out);
  loaded.Get(c2, -1, &out);
  EXPECT_EQ(RealOf(out), 3);
}

TEST_F(VariablesTest, BadStoresAreRefusedWithoutChanges) {
  int32_t a = Code_Variable_Resolve("a");
  struct Case {
    const char* name;
    void (*fill)(IBuffer&);
  } cases[] = {
      {"count beyond the data", [](IBuffer& b) { b.WriteReal(BUFFER_S32, 1000000); }},
      {"null name",
       [](IBuffer& b) {
         // The count and the value are complete, so only the null name can be the reason for the
         // refusal.
         b.WriteReal(BUFFER_S32, 1);
         b.WriteString(nullptr);
         b.WriteReal(BUFFER_S32, 0);
         b.WriteReal(BUFFER_F64, 1);
         b.WriteString(nullptr);
       }},
      {"value cut short",
       [](IBuffer& b) {
         // The value stops after its first field; its number and text are not there.
         b.WriteReal(BUFFER_S32, 1);
         b.WriteString("a");
         b.WriteReal(BUFFER_S32, 0);
       }},
  };
  for (Case& c : cases) {
    CVariableList store;
    ScriptValue keep = R(42);
    store.Set(a, -1, &keep);
    Buffer_Standard buffer(4, BUFFER_GROW, 1);
    c.fill(buffer);
    // The growing buffer may have room beyond what was written. This fixed one ends at the last
    // byte, so a read past the data meets the end.
    Buffer_Standard exact(buffer.Tell(), BUFFER_FIXED, 1);
    buffer.Copy(0, buffer.Tell(), &exact, 0);
    LogCapture log;
    EXPECT_FALSE(store.Load(&exact)) << c.name;
    ScriptValue out{};
    store.Get(a, -1, &out);
    // The old variable is still there, so a load must not clear the store before the data has
    // proved readable.
    EXPECT_EQ(RealOf(out), 42) << c.name;
    EXPECT_EQ(store.Count(), 1) << c.name;
  }
}

TEST_F(VariablesTest, GlobalsSaveAndLoad) {
  int32_t g = Code_Variable_Resolve("g");
  Variable_DeclareGlobal(g);
  ScriptValue five = R(5);
  Variable_SetGlobal(g, -1, &five);
  Buffer_Standard buffer(16, BUFFER_GROW, 1);
  Variable_SaveGlobals(&buffer);
  int32_t end = buffer.Tell();

  // This empties the globals but keeps the names, so g still stands for the same variable when the
  // save is loaded.
  Variable_CreateGlobals();
  EXPECT_FALSE(Variable_IsDeclaredGlobal(g));
  buffer.Seek(BUFFER_SEEK_START, 0);
  ASSERT_TRUE(Variable_LoadGlobals(&buffer));
  EXPECT_EQ(buffer.Tell(), end);
  EXPECT_TRUE(Variable_IsDeclaredGlobal(g));
  ScriptValue out{};
  ASSERT_TRUE(Variable_GetGlobal(g, -1, &out));
  EXPECT_EQ(RealOf(out), 5);

  // Cut before the flags end: refused, globals untouched.
  Buffer_Standard cut(end - 4, BUFFER_FIXED, 1);
  buffer.Copy(0, end - 4, &cut, 0);
  // A fresh start gives the baseline for the checks below: no values and 10000 entries. Loading
  // must therefore find the flags complete before it stores values or grows the table.
  Variable_CreateGlobals();
  LogCapture log;
  EXPECT_FALSE(Variable_LoadGlobals(&cut));
  EXPECT_EQ(Variable_GlobalStore()->Count(), 0);
  EXPECT_EQ(Variable_DeclaredGlobalCapacity(), 10000);
}
