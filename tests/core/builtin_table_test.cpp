/*
 * Checks the table of built-in functions, in which the id of a function is its position in order
 * of registration. Register appends an entry, Lookup turns a name into an id, and Get and ArgCount
 * start from the id. Scripts and extension functions share the same id space from 100000 and
 * 500000 up, and are reached through hooks. Table and hooks are global, so the fixture clears both
 * after each test and ids start at 0 again.
 */
#include "core/builtin_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Only the addresses of these two matter: the tests compare them and do not call them.
void Noop(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {}
void Other(ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) { r.real = 1; }

class BuiltinTableTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Code_Function_ReleaseAll();
    // The hooks a test installs are a local variable of that test, so they are taken out before
    // the next one runs.
    Code_Function_SetLookupHooks(nullptr);
  }
};

}  // namespace

TEST_F(BuiltinTableTest, GrowsByFiveHundredAndIdsArePositions) {
  // Sized up front because a vector that grows moves its strings, and the pointers held by the
  // table would dangle.
  std::vector<std::string> names(501);  // the table keeps the names, not copies
  for (int i = 0; i < 501; ++i) {
    names[i] = "f" + std::to_string(i);
    // The argument counts cycle through -1, 0 and 1, so entry 1 has 0.
    ASSERT_TRUE(Code_Function_Register(names[i].c_str(), Noop, i % 3 - 1));
  }
  // Entry 501 does not fit the first 500 places and adds another 500.
  EXPECT_EQ(Code_Function_Capacity(), 1000);
  int32_t id = -7;
  ASSERT_TRUE(Code_Function_Lookup("f500", &id));
  EXPECT_EQ(id, 500);
  EXPECT_EQ(Code_Function_Get(500)->callCounter, -1);
  EXPECT_EQ(Code_Function_ArgCount(1), 0);
}

TEST_F(BuiltinTableTest, LookupOrderAndFailures) {
  Code_Function_Register("draw_self", Noop, 0);
  Code_Function_Register("draw_self", Other, 0);  // a duplicate that look-ups never reach
  int32_t id = 5;
  EXPECT_FALSE(Code_Function_Lookup("", &id));
  // A failed look-up overwrites the id with -1 and does not leave the old 5.
  EXPECT_EQ(id, -1);
  EXPECT_FALSE(Code_Function_Lookup(nullptr, &id));
  EXPECT_EQ(id, -1);
  EXPECT_FALSE(Code_Function_Lookup("Draw_self", &id));  // exact case
  ASSERT_TRUE(Code_Function_Lookup("draw_self", &id));
  EXPECT_EQ(id, 0);

  FunctionLookupHooks hooks{};
  hooks.findScript = [](const char* n) { return std::strcmp(n, "draw_self") == 0 ? 4 : -1; };
  hooks.findExtensionFunction = [](const char* n) { return std::strcmp(n, "ext_fn") == 0 ? 2 : -1; };
  hooks.extensionArgCount = [](int32_t id) { return id == 2 ? 3 : -100; };
  Code_Function_SetLookupHooks(&hooks);
  ASSERT_TRUE(Code_Function_Lookup("draw_self", &id));
  // The script hook is asked before the table: the built-in with id 0 is hidden by script 4, which
  // becomes 100000 + 4.
  EXPECT_EQ(id, 100004);
  ASSERT_TRUE(Code_Function_Lookup("ext_fn", &id));
  EXPECT_EQ(id, 500002);

  // An id in the script range gives -1. Only ids 0 and 1 are registered, so 2 is unknown and gives
  // -100. From 500000 up the hook gets the index, here 2 or 9.
  struct Case { int32_t id, count; } cases[] = {
      {250000, -1}, {-5, -100}, {2, -100}, {500002, 3}, {500009, -100}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(Code_Function_ArgCount(c.id), c.count) << c.id;
}

TEST_F(BuiltinTableTest, NamesThatDoNotFitAndRoutineSwitches) {
  // 63 characters is the longest name accepted.
  std::string longest(63, 'n'), tooLong(64, 'n');
  EXPECT_TRUE(Code_Function_Register(longest.c_str(), Noop, 1));
  EXPECT_FALSE(Code_Function_Register(tooLong.c_str(), Noop, 1));
  EXPECT_FALSE(Code_Function_Register(nullptr, Noop, 1));
  // Refused registrations use up no id.
  EXPECT_EQ(Code_Function_Count(), 1);

  // An unknown name is ignored without any effect on the entries present.
  Code_Function_SetRoutine("unknown", Other);
  EXPECT_EQ(Code_Function_Get(0)->routine, Noop);
  Code_Function_SetRoutine(longest.c_str(), Other);
  EXPECT_EQ(Code_Function_Get(0)->routine, Other);
  EXPECT_EQ(Code_Function_Get(1), nullptr);
}

// A mode switch binds a routine again: the same routine keeps its properties, another loses them.
TEST_F(BuiltinTableTest, RebindingKeepsPropertiesOfTheSameRoutine) {
  ASSERT_TRUE(Code_Function_Register("pure", Noop, 1, BUILTIN_RUNS_NO_CODE | BUILTIN_BORROWS_ARGUMENTS));
  // SetRoutine changes the entry in place, so f shows the new state after each call.
  const BuiltinFunction* f = Code_Function_Get(0);
  Code_Function_SetRoutine("pure", Noop);
  EXPECT_TRUE(f->runsNoCode);
  EXPECT_TRUE(f->borrowsArguments);
  Code_Function_SetRoutine("pure", Other);
  EXPECT_EQ(f->routine, Other);
  EXPECT_FALSE(f->runsNoCode);
  EXPECT_FALSE(f->borrowsArguments);
}

// Ids from 100000 up name scripts: a built-in there would be unreachable, so it is refused.
TEST_F(BuiltinTableTest, RefusesBuiltinsPastTheScriptIds) {
  std::vector<std::string> names(FUNCTION_ID_SCRIPT_BASE);
  for (int i = 0; i < FUNCTION_ID_SCRIPT_BASE; ++i) {
    names[i] = "f" + std::to_string(i);
    ASSERT_TRUE(Code_Function_Register(names[i].c_str(), Noop, 0));
  }
  EXPECT_FALSE(Code_Function_Register("one_too_many", Noop, 0));
  EXPECT_EQ(Code_Function_Count(), FUNCTION_ID_SCRIPT_BASE);
  // Growing in steps of 500 reaches the limit exactly, after 200 steps.
  EXPECT_EQ(Code_Function_Capacity(), FUNCTION_ID_SCRIPT_BASE);
  EXPECT_EQ(std::strcmp(Code_Function_Get(FUNCTION_ID_SCRIPT_BASE - 1)->name, "f99999"), 0);

  // Released, the table starts empty again.
  Code_Function_ReleaseAll();
  ASSERT_TRUE(Code_Function_Register("again", Noop, 2));
  EXPECT_EQ(Code_Function_Capacity(), 500);
  EXPECT_EQ(Code_Function_ArgCount(0), 2);
}
