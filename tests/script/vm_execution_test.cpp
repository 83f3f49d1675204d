// The virtual machine on hand-assembled bytecode: operators, variable access, calls into
// built-ins, scripts and extensions, with statements, index checks, breakpoints and the
// limits that turn runaway code into a report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_hooks.h"
#include "script/script_table.h"
#include "script/vm.h"
#include "script/vm_operators.h"
#include "support/capture_console.h"
#include "support/fake_world.h"
#include "support/script_runner.h"

namespace {

// A tiny assembler for the tests.
struct Asm {
  std::vector<uint32_t> w;
  std::vector<const char*> strings;  // null allowed: the missing text

  int32_t Here() const { return static_cast<int32_t>(w.size()) * 4; }
  Asm& Op(uint32_t word) {
    w.push_back(word);
    return *this;
  }
  Asm& Op(uint8_t op, uint8_t low, uint8_t high = 0, int32_t imm = 0) {
    return Op(VM_MakeWord(op, low, high, imm));
  }
  Asm& Raw(const void* p, size_t n) {
    uint32_t x[2] = {0, 0};
    std::memcpy(x, p, n);
    for (size_t i = 0; i < n / 4; ++i) w.push_back(x[i]);
    return *this;
  }
  Asm& D(double d) { return Op(OP_PUSH, VM_TYPE_DOUBLE).Raw(&d, 8); }
  Asm& I(int32_t i) { return Op(OP_PUSH, VM_TYPE_INT).Raw(&i, 4); }
  Asm& L(int64_t l) { return Op(OP_PUSH, VM_TYPE_LONG).Raw(&l, 8); }
  Asm& B(bool b) {
    int32_t v = b;
    return Op(OP_PUSH, VM_TYPE_BOOL).Raw(&v, 4);
  }
  Asm& E(int32_t v) { return Op(OP_PUSH, VM_TYPE_IMM, 0, v); }
  Asm& S(const char* text) {
    int32_t n = static_cast<int32_t>(strings.size());
    strings.push_back(text);
    return Op(OP_PUSH, VM_TYPE_STRING).Raw(&n, 4);
  }
  // A .v holding a real or a string.
  Asm& VD(double d) { return D(d).Op(OP_CONV, VM_TYPE_DOUBLE, VM_TYPE_VAR); }
  Asm& VS(const char* t) { return S(t).Op(OP_CONV, VM_TYPE_STRING, VM_TYPE_VAR); }
  Asm& PushVar(int32_t scope, int32_t id) {
    return Op(OP_PUSH, VM_TYPE_VAR, 0, scope).Op(uint32_t(id) | VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX);
  }
  Asm& PopVar(int32_t scope, int32_t id, uint8_t valueType) {
    return Op(OP_POP, VM_TYPE_VAR, valueType, scope)
        .Op(uint32_t(id) | VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX);
  }
  Asm& Call(int32_t id, int32_t argc) { return Op(OP_CALL, VM_TYPE_INT, 0, argc).Raw(&id, 4); }
  Asm& Branch(uint8_t op, int32_t targetOffset) {
    return Op(VM_MakeBranch(op, (targetOffset - Here()) / 4));
  }

  VMBuffer* Build() const {
    auto* b = new VMBuffer();
    b->length = static_cast<int32_t>(w.size() * 4);
    b->data = static_cast<uint8_t*>(QV_ALLOC(w.size() * 4 + 4));
    std::memcpy(b->data, w.data(), w.size() * 4);
    b->ownsData = true;
    if (!strings.empty()) {
      auto** texts = static_cast<char**>(QV_ALLOC(strings.size() * sizeof(char*)));
      for (size_t i = 0; i < strings.size(); ++i)
        texts[i] = strings[i] ? String_Duplicate(strings[i]) : nullptr;
      b->AdoptStrings(texts, static_cast<int32_t>(strings.size()));
    }
    char error[256];
    EXPECT_TRUE(VM_VerifyWithLimits(b, VMVerifyLimits{}, error, sizeof error)) << error;
    return b;
  }
};

int g_exits = 0;
void RecordExit(int) { ++g_exits; }
std::vector<std::string> g_boxes;
void RecordBox(const char* text, const char* caption) {
  g_boxes.push_back(std::string(caption) + ":" + text);
}

struct Outcome {
  ScriptValue value{};
  std::string error;  // the report text when the run stopped on an error
  ~Outcome() { ScriptValue_Free(&value); }
};

class VMTest : public ::testing::Test {
 protected:
  FakeWorld world;
  FakeInstance* self = nullptr;

  void SetUp() override {
    Error_ResetState();
    Core_ErrorState().dialogs = false;
    g_exits = 0;
    g_boxes.clear();
    Script_SetHook(&ScriptHooks::fatalExit, RecordExit);
    Script_SetHook(&ScriptHooks::messageBox, RecordBox);
    VM_SetCaptureErrors(false);
    self = world.Add(100000, 0);
  }
  void TearDown() override {
    Script_SetHook(&ScriptHooks::fatalExit, nullptr);
    Script_SetHook(&ScriptHooks::messageBox, nullptr);
    Script_SetHook(&ScriptHooks::pumpMessages, nullptr);
    Script_SetHook(&ScriptHooks::extensionCall, nullptr);
    Script_SetHook(&ScriptHooks::pauseLoop, nullptr);
    VM_ClearBreakpoints();
  }

  void Run(const Asm& a, Outcome* out, CInstance* me = nullptr) {
    VMBuffer* b = a.Build();
    CInstance* s = me ? me : FakeWorld::ToInstance(self);
    VM_Execute("test_code", s, s, b, &out->value, nullptr, nullptr);
    const char* t = Error_LastText();
    if (g_exits) out->error = t ? t : "";
    delete b;
    Error_ResetState();
    g_exits = 0;
  }
};

// ---- operators ----

struct OpCase {
  const char* name;
  Asm code;  // leaves the value to check as a .v, or stops on an error
  double real;
  const char* text;   // expected string (null: a real is expected)
  const char* error;  // expected error text (null: none)
};

Asm Bin(Asm a, uint8_t op, uint8_t low, uint8_t high) {
  a.Op(op, low, high);
  uint8_t r = VM_BinaryResultType(op, high, low);
  if (r != VM_TYPE_VAR && r != 0xFF) a.Op(OP_CONV, r, VM_TYPE_VAR);
  return a;
}

TEST_F(VMTest, OperatorEdgeCases) {
  const int32_t kMin = INT32_MIN;
  std::vector<OpCase> cases = {
      {"add.s.s", Bin(Asm().S("ab").S("cd"), OP_ADD, 6, 6), 0, "abcd", nullptr},
      {"add real and string values", Bin(Asm().VD(1).VS("x"), OP_ADD, 5, 5), 0, nullptr,
       "DoAdd :: Execution Error"},
      {"sub with a text", Bin(Asm().D(1).S("x"), OP_SUB, 6, 0), 0, nullptr,
       "DoSub :: Execution Engine - Cannot operate on string type"},
      {"mul repeats a text", Bin(Asm().D(3).S("ab"), OP_MUL, 6, 0), 0, "ababab", nullptr},
      {"mul by -1 is empty", Bin(Asm().E(-1).S("ab"), OP_MUL, 6, 2), 0, "", nullptr},
      {"div.i.i", Bin(Asm().E(7).E(2), OP_DIV, 2, 2), 3, nullptr, nullptr},
      {"div.d.d", Bin(Asm().D(7).D(2), OP_DIV, 0, 0), 3.5, nullptr, nullptr},
      {"div by 1e-11", Bin(Asm().D(1).D(1e-11), OP_DIV, 0, 0), 0, nullptr, "DoDiv :: Divide by zero"},
      {"div.i.i by 0", Bin(Asm().E(1).E(0), OP_DIV, 2, 2), 0, nullptr, "DoDiv :: Divide by zero"},
      {"rem 7.9 by 2.5", Bin(Asm().D(7.9).D(2.5), OP_REM, 0, 0), 3, nullptr, nullptr},
      {"rem by 0.5", Bin(Asm().D(7).D(0.5), OP_REM, 0, 0), 0, nullptr, "DoRem :: Divide by zero"},
      {"mod -7 by 3", Bin(Asm().D(-7).D(3), OP_MOD, 0, 0), -1, nullptr, nullptr},
      {"mod by 0", Bin(Asm().D(1).D(0), OP_MOD, 0, 0), 0, nullptr, "DoMod :: Divide by zero"},
      {"seq within epsilon", Bin(Asm().D(0.1 + 0.2).D(0.3), OP_SEQ, 0, 0), 1, nullptr, nullptr},
      {"slt missing text", Bin(Asm().S(nullptr).S("a"), OP_SLT, 6, 6), 1, nullptr, nullptr},
      {"seq missing and empty", Bin(Asm().S(nullptr).S(""), OP_SEQ, 6, 6), 1, nullptr, nullptr},
      {"seq real and text", Bin(Asm().D(1).S("1"), OP_SEQ, 6, 0), 0, nullptr,
       "DoSet :: Invalid comparison type"},
      {"conv true", Asm().S("true").Op(OP_CONV, 6, 4).Op(OP_CONV, 4, 5), 1, nullptr, nullptr},
      {"conv True", Asm().S("True").Op(OP_CONV, 6, 4).Op(OP_CONV, 4, 5), 0, nullptr, nullptr},
      {"conv 0.5 to bool", Asm().D(0.5).Op(OP_CONV, 0, 4).Op(OP_CONV, 4, 5), 0, nullptr, nullptr},
      {"conv value -0.7 to bool", Asm().VD(-0.7).Op(OP_CONV, 5, 4).Op(OP_CONV, 4, 5), 1, nullptr,
       nullptr},
      {"conv 1e300 saturates", Asm().D(1e300).Op(OP_CONV, 0, 2).Op(OP_CONV, 2, 5), 2147483647.0,
       nullptr, nullptr},
      {"conv %g", Asm().D(0.25).Op(OP_CONV, 0, 6).Op(OP_CONV, 6, 5), 0, "0.25", nullptr},
      {"not.b 0", Asm().B(false).Op(OP_NOT, 4).Op(OP_CONV, 4, 5), 1, nullptr, nullptr},
      {"not.i 0", Asm().E(0).Op(OP_NOT, 2).Op(OP_CONV, 2, 5), -1, nullptr, nullptr},
      {"neg of a text", Asm().VS("a").Op(OP_NEG, 5), 0, nullptr,
       "DoNeg :: Execution Engine - Cannot operate on string type"},
      {"neg INT_MIN wraps", Asm().I(kMin).Op(OP_NEG, 2).Op(OP_CONV, 2, 5), kMin, nullptr, nullptr},
      {"INT_MIN div -1 wraps", Bin(Asm().I(kMin).E(-1), OP_DIV, 2, 2), kMin, nullptr, nullptr},
      {"INT_MIN mod -1", Bin(Asm().I(kMin).E(-1), OP_MOD, 2, 2), 0, nullptr, nullptr},
      {"INT_MAX + 1 wraps", Bin(Asm().I(INT32_MAX).E(1), OP_ADD, 2, 2), kMin, nullptr, nullptr},
      {"1 << 33", Bin(Asm().E(1).E(33), OP_SHL, 2, 2), 2, nullptr, nullptr},
      {"-8 >> 1 keeps the sign", Bin(Asm().E(-8).E(1), OP_SHR, 2, 2), -4, nullptr, nullptr},
      {"shl of a huge real", Bin(Asm().D(1e30).D(70), OP_SHL, 0, 0), -64.0,
       nullptr, nullptr},
      {"and of reals", Bin(Asm().D(6.7).D(3), OP_AND, 0, 0), 2, nullptr, nullptr},
      {"xor.b.b", Bin(Asm().B(true).B(true), OP_XOR, 4, 4), 0, nullptr, nullptr},
      {"long compare", Bin(Asm().L(INT64_MIN).L(INT64_MAX), OP_SLT, 3, 3), 1, nullptr, nullptr},
      {"int compare without overflow", Bin(Asm().I(INT32_MAX).E(-1), OP_SGT, 2, 2), 1, nullptr, nullptr},
  };
  for (const OpCase& c : cases) {
    Outcome o;
    Run(c.code, &o);
    if (c.error) {
      EXPECT_NE(o.error.find(c.error), std::string::npos) << c.name << ": " << o.error;
      continue;
    }
    EXPECT_EQ(o.error, "") << c.name;
    if (c.text) {
      EXPECT_EQ(ScriptValue_Kind(o.value), VALUE_STRING) << c.name;
      EXPECT_STREQ(ScriptValue_Text(o.value), c.text) << c.name;
    } else {
      EXPECT_EQ(ScriptValue_Kind(o.value), VALUE_REAL) << c.name;
      EXPECT_EQ(o.value.real, c.real) << c.name;
    }
  }
}

// The integer remainder the machine takes for whole reals is fmod's value to the bit: signs,
// -0, divisors of -1, the edges of 2^53, and operands that must go to fmod.
TEST(VMRealMod, MatchesFmodBitForBit) {
  const double big = 9007199254740992.0;  // 2^53
  const double values[] = {0.0,  -0.0, 1,     -1,   2,         -2,        3,     -3,   7,
                           -7,   4,    -4,    0.5,  -2.25,     1e-11,     -1e-11, 1e-10, 1e300,
                           -1e300, big - 1, -(big - 1), big, -big, big + 2, 1e20, 4294967296.0,
                           2147483648.0, -2147483648.0, HUGE_VAL, -HUGE_VAL, NAN};
  auto bits = [](double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
  };
  for (double s : values) {
    for (double f : values) {
      if (f == 0) continue;
      const double want = std::fmod(s, f), got = VM_RealMod(s, f);
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(got)) << s << " mod " << f;
      else EXPECT_EQ(bits(got), bits(want)) << s << " mod " << f;
    }
  }
  // Below the divide-by-zero bound the general handler reports; the shared operator says so.
  double r = 5;
  EXPECT_FALSE(VM_RealBinary(OP_MOD, 3, 1e-11, &r));
  EXPECT_FALSE(VM_RealBinary(OP_MOD, 3, -1e-11, &r));
  EXPECT_FALSE(VM_RealBinary(OP_REM, 3, 0.5, &r));
  EXPECT_EQ(r, 5);
  ASSERT_TRUE(VM_RealBinary(OP_MOD, 3, 1e-10, &r));
  EXPECT_EQ(bits(r), bits(std::fmod(3, 1e-10)));
}

TEST_F(VMTest, EpsilonIsTheMachinesOwn) {
  VM_SetCompareEpsilon(0.5);
  Outcome o;
  Run(Bin(Asm().D(1).D(1.4), OP_SEQ, 0, 0), &o);
  VM_SetCompareEpsilon(1e-16);
  EXPECT_EQ(o.value.real, 1);
}

// ---- the result and the slots a run discards ----

TEST_F(VMTest, ResultComesOnlyFromReturnOrAFinishedExpression) {
  {
    // An empty stack at the end leaves the holder untouched.
    Outcome o;
    o.value = ScriptValue_Real(42);
    Run(Asm().E(1).Op(OP_POPZ, VM_TYPE_INT), &o);
    EXPECT_EQ(o.value.real, 42);
  }
  {
    // exit with counters and texts on the stack releases them and leaves the holder alone.
    Outcome o;
    o.value = ScriptValue_Real(42);
    Run(Asm().E(3).S("left over").VS("value").Op(OP_EXIT, VM_TYPE_INT), &o);
    EXPECT_EQ(o.value.real, 42);
  }
  {
    // ret hands back its value even with other slots below it.
    Outcome o;
    Run(Asm().E(3).S("below").VS("answer").Op(OP_RET, VM_TYPE_VAR), &o);
    EXPECT_STREQ(ScriptValue_Text(o.value), "answer");
  }
}

// ---- variables ----

TEST_F(VMTest, VariablesReadAndWriteByScope) {
  const int32_t x = Code_Variable_FindOrAdd("vm_x");
  const int32_t g = Code_Variable_FindOrAdd("vm_g");
  Outcome o;
  Run(Asm()
          .D(2.5).PopVar(TARGET_SELF, x, VM_TYPE_DOUBLE)
          .S("glob").PopVar(TARGET_GLOBAL, g, VM_TYPE_STRING)
          .E(7).PopVar(TARGET_LOCAL, x, VM_TYPE_INT)
          .PushVar(TARGET_SELF, x).PushVar(TARGET_LOCAL, x).Op(OP_ADD, 5, 5)
          .PushVar(TARGET_GLOBAL, g).Op(OP_POPZ, VM_TYPE_VAR)
          .Op(OP_RET, VM_TYPE_VAR),
      &o);
  EXPECT_EQ(o.value.real, 9.5);
  ScriptValue v{};
  ASSERT_TRUE(Variable_GetGlobal(g, -1, &v));
  EXPECT_STREQ(ScriptValue_Text(v), "glob");
  ScriptValue_Free(&v);
}

// A value computed from a local and a 2-D index over two locals, pushed for the instruction
// after it: the whole expression, not the first local alone.
TEST_F(VMTest, PushedValueOfALocalAndAnIndexIsTheWholeExpression) {
  const int32_t x = Code_Variable_FindOrAdd("vm_x");
  const int32_t i = Code_Variable_FindOrAdd("vm_i");
  const int32_t j = Code_Variable_FindOrAdd("vm_j");
  Outcome o;
  Run(Asm()
          .D(5).PopVar(TARGET_LOCAL, x, VM_TYPE_DOUBLE)
          .D(1).PopVar(TARGET_LOCAL, i, VM_TYPE_DOUBLE)
          .D(2).PopVar(TARGET_LOCAL, j, VM_TYPE_DOUBLE)
          .PushVar(TARGET_LOCAL, x)
          .PushVar(TARGET_LOCAL, i).Op(OP_CONV, VM_TYPE_VAR, VM_TYPE_INT)
          .E(ARRAY_ROW_STRIDE).Op(OP_MUL, VM_TYPE_INT, VM_TYPE_INT)
          .PushVar(TARGET_LOCAL, j).Op(OP_CONV, VM_TYPE_VAR, VM_TYPE_INT)
          .Op(OP_ADD, VM_TYPE_INT, VM_TYPE_INT)
          .Op(OP_ADD, VM_TYPE_INT, VM_TYPE_VAR)
          .Op(OP_RET, VM_TYPE_VAR),
      &o);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.value.real, 5 + ARRAY_ROW_STRIDE + 2);
}

bool ReadOnlyGetter(CInstance*, int32_t, ScriptValue* out) {
  *out = ScriptValue_Real(1);
  return true;
}

TEST_F(VMTest, FailedAccessesReportTheirTexts) {
  static int32_t readOnly = -1;
  if (readOnly < 0) {
    Variable_RegisterBuiltIn("vm_read_only", ReadOnlyGetter, nullptr);
    readOnly = Variable_LookupBuiltIn("vm_read_only");
  }
  const int32_t arr = Code_Variable_FindOrAdd("vm_arr");
  struct Case {
    const char* name;
    Asm code;
    const char* error;
  } cases[] = {
      {"read-only write", Asm().E(1).PopVar(TARGET_SELF, readOnly, VM_TYPE_INT),
       "Pop :: Execution Error - Variable set failed vm_read_only - read only variable?"},
      {"index out of range",
       Asm().E(1).E(TARGET_SELF).E(3).Op(OP_POP, VM_TYPE_VAR, VM_TYPE_INT).Op(uint32_t(arr))
           .E(TARGET_SELF).E(40).Op(OP_PUSH, VM_TYPE_VAR).Op(uint32_t(arr)),
       "Push :: Execution Error - Variable Index [0,40] out of range"},
      {"index check high", Asm().I(32000).Op(OP_BREAK, VM_TYPE_IMM, 0, VM_BREAK_INDEX_CHECK),
       "Array index must be < 32000"},
      {"index check negative", Asm().E(-1).Op(OP_BREAK, VM_TYPE_IMM, 0, VM_BREAK_INDEX_CHECK),
       "Array index must be +'ve"},
      {"with over local", Asm().E(TARGET_LOCAL).Branch(OP_PUSHENV, 12).Op(VM_MakeBranch(OP_POPENV, 0)),
       "Cannot use local in with statement"},
      {"with over global", Asm().E(TARGET_GLOBAL).Branch(OP_PUSHENV, 12).Op(VM_MakeBranch(OP_POPENV, 0)),
       "Cannot use global in with statement"},
  };
  for (Case& c : cases) {
    Outcome o;
    Run(c.code, &o);
    EXPECT_NE(o.error.find(c.error), std::string::npos) << c.name << ": " << o.error;
  }
}

TEST_F(VMTest, CapturedErrorsStopTheRunWithoutEndingIt) {
  VM_SetCaptureErrors(true);
  Outcome o;
  Run(Asm().S("kept").VS("text").D(1).D(0).Op(OP_DIV, 0, 0).Op(OP_CONV, 0, 5).Op(OP_RET, VM_TYPE_VAR), &o);
  VM_SetCaptureErrors(false);
  EXPECT_EQ(ScriptValue_Kind(o.value), VALUE_REAL);
  EXPECT_EQ(o.value.real, 0);
}

// ---- calls ----

int g_builtinCalls = 0;
void SumArgs(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  ++g_builtinCalls;
  double s = 0;
  for (int i = 0; i < argc; ++i) s = s * 10 + args[i].real;
  result = ScriptValue_Real(s);
}

int32_t BuiltinId(const char* name, BuiltinRoutine r) {
  int32_t id = -1;
  if (!Code_Function_Lookup(name, &id)) {
    Code_Function_Register(name, r, -1);
    Code_Function_Lookup(name, &id);
  }
  return id;
}

TEST_F(VMTest, BuiltinsTakeTheFirstArgumentFromTheTop) {
  const int32_t sum = BuiltinId("vm_sum", SumArgs);
  Outcome o;
  // Arguments are pushed last to first: sum(1, 2, 3).
  Run(Asm().VD(3).VD(2).VD(1).Call(sum, 3).Op(OP_RET, VM_TYPE_VAR), &o);
  EXPECT_EQ(o.value.real, 123);
}

// An operator over two call results, converted to an integer and stored to a local: the local
// gets the integer's value.
TEST_F(VMTest, IntegerStoredFromCallResultsIsItsValue) {
  const int32_t sum = BuiltinId("vm_sum", SumArgs);
  const int32_t x = Code_Variable_FindOrAdd("vm_x");
  Outcome o;
  Run(Asm()
          .D(0).PopVar(TARGET_LOCAL, x, VM_TYPE_DOUBLE)
          .VD(3.5).Call(sum, 1).VD(4).Call(sum, 1)
          .Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR).Op(OP_CONV, VM_TYPE_VAR, VM_TYPE_INT)
          .PopVar(TARGET_LOCAL, x, VM_TYPE_INT)
          .PushVar(TARGET_LOCAL, x).Op(OP_RET, VM_TYPE_VAR),
      &o);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.value.real, 7);
}

void ExtensionCall(ScriptValue* result, int32_t index, int32_t argc, ScriptValue*) {
  *result = ScriptValue_Real(index * 100 + argc);
}

TEST_F(VMTest, ExtensionIdsGoToTheExtensionCall) {
  Script_SetHook(&ScriptHooks::extensionCall, ExtensionCall);
  Outcome o;
  Run(Asm().VS("a").Call(FUNCTION_ID_EXTENSION_BASE, 1).Op(OP_RET, VM_TYPE_VAR), &o);
  EXPECT_EQ(o.value.real, 1);
}

// Builds a script table of the given names (each with an empty program) and installs the
// given bytecode as each script's code.
class ScriptTable {
 public:
  explicit ScriptTable(std::vector<Asm> codes) {
    std::vector<uint8_t> form;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) form.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t n = static_cast<uint32_t>(codes.size());
    u32(n);
    const uint32_t records = 4 + 4 * n;
    for (uint32_t i = 0; i < n; ++i) u32(records + 8 * i);
    const uint32_t strings = records + 8 * n;
    for (uint32_t i = 0; i < n; ++i) {
      u32(strings + 4 + 16 * i);  // the name
      u32(strings + 4 + 16 * i);  // the source text: the name itself is a harmless program
    }
    for (uint32_t i = 0; i < n; ++i) {
      char name[12];
      std::snprintf(name, sizeof name, "s%07u", i);
      u32(8);
      form.insert(form.end(), name, name + 8);
      u32(0);
    }
    EXPECT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false));
    for (uint32_t i = 0; i < n; ++i) {
      CScript* s = Script_Data(static_cast<int32_t>(i));
      delete s->m_pCode;
      s->m_pCode = new CCode("", false);
      s->m_pCode->m_pVM = codes[i].Build();
    }
    Script_NoteChange();  // code set by hand
  }
  ~ScriptTable() {
    for (int32_t i = 0; i < Script_Count(); ++i) {
      CScript* s = Script_Data(i);
      if (s && s->m_pCode) {
        delete s->m_pCode->m_pVM;
        s->m_pCode->m_pVM = nullptr;
      }
    }
    Script_ReleaseAll();
  }
};

TEST_F(VMTest, ScriptCallsSaveAndRestoreTheArguments) {
  // The script reports argument_count and argument0, argument2 and argument3 through a built-in.
  Asm body = Asm().Call(BuiltinId("vm_args", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
                          r = ScriptValue_Real(Core_ScriptArgumentCount() * 1000 + Core_ScriptArguments()[0].real * 100 +
                                               Core_ScriptArguments()[2].real * 10 + Core_ScriptArguments()[3].real);
                        }),
                        0)
                    .Op(OP_RET, VM_TYPE_VAR);
  ScriptTable table({body});
  Core_ScriptArguments()[0] = ScriptValue_Real(9);
  Core_ScriptArgumentCount() = 1;
  Outcome o;
  Run(Asm().VD(3).VD(2).VD(1).Call(FUNCTION_ID_SCRIPT_BASE, 3).Op(OP_RET, VM_TYPE_VAR), &o);
  EXPECT_EQ(o.value.real, 3000 + 100 + 30 + 0);
  EXPECT_EQ(Core_ScriptArguments()[0].real, 9);
  EXPECT_EQ(Core_ScriptArgumentCount(), 1);
  ScriptValue_Free(&Core_ScriptArguments()[0]);
  Core_ScriptArgumentCount() = 0;
}

// The script code a built-in puts in place (saying so) is the one the next call runs.
VMBuffer* g_otherCode = nullptr;

TEST_F(VMTest, ScriptCodeReplacedByABuiltinIsWhatTheNextCallRuns) {
  const int32_t swap = BuiltinId("vm_swap_code", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
    std::swap(Script_Data(0)->m_pCode->m_pVM, g_otherCode);
    Script_NoteChange();
    r = ScriptValue_Real(0);
  });
  ScriptTable table({Asm().VD(1).Op(OP_RET, VM_TYPE_VAR)});
  g_otherCode = Asm().VD(20).Op(OP_RET, VM_TYPE_VAR).Build();
  Outcome o;
  Run(Asm().Call(FUNCTION_ID_SCRIPT_BASE, 0).Call(swap, 0).Op(OP_POPZ, VM_TYPE_VAR)
          .Call(FUNCTION_ID_SCRIPT_BASE, 0).Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR)
          .Op(OP_RET, VM_TYPE_VAR),
      &o);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.value.real, 21);
  delete g_otherCode;  // the first code; the table releases the second
  g_otherCode = nullptr;
}

// Scripts are looked up once across activations: code set by hand between two runs, saying so,
// is the code the next run calls.
TEST_F(VMTest, ScriptCodeReplacedBetweenRunsIsWhatTheNextRunCalls) {
  ScriptTable table({Asm().VD(1).Op(OP_RET, VM_TYPE_VAR)});
  const Asm caller = Asm().Call(FUNCTION_ID_SCRIPT_BASE, 0).Op(OP_RET, VM_TYPE_VAR);
  Outcome o;
  Run(caller, &o);
  EXPECT_EQ(o.value.real, 1);
  VMBuffer*& code = Script_Data(0)->m_pCode->m_pVM;
  VMBuffer* const first = code;
  code = Asm().VD(20).Op(OP_RET, VM_TYPE_VAR).Build();
  Script_NoteChange();
  Run(caller, &o);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.value.real, 20);
  delete first;  // the table releases the second
}

TEST_F(VMTest, ArgumentSlotsWrittenByOtherCodeAreSavedAndClearedForCalls) {
  // Script 0 (one argument) has a built-in set its sixth slot, then calls script 1 with none;
  // script 1 must see that slot as 0 and script 0 must get its own value back.
  const int32_t poke = BuiltinId("vm_poke5", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
    ScriptValue_Free(&Core_ScriptArguments()[5]);
    Core_ScriptArguments()[5] = ScriptValue_String("set behind the machine");
    r = ScriptValue_Real(0);
  });
  const int32_t read5 = BuiltinId("vm_read5", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
    const ScriptValue& v = Core_ScriptArguments()[5];
    r = ScriptValue_Real((v.kind == VALUE_STRING ? 10 : v.real) * 10 + Core_ScriptArgumentCount());
  });
  Asm first = Asm().Call(poke, 0).Op(OP_POPZ, VM_TYPE_VAR)
                  .Call(FUNCTION_ID_SCRIPT_BASE + 1, 0)
                  .Call(read5, 0)
                  .Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR)
                  .Op(OP_RET, VM_TYPE_VAR);
  Asm second = Asm().Call(read5, 0).Op(OP_RET, VM_TYPE_VAR);
  ScriptTable table({first, second});
  Core_ScriptArguments()[0] = ScriptValue_Real(9);
  Core_ScriptArgumentCount() = 1;
  Outcome o;
  // Twice: the second call starts from what the first left behind.
  Run(Asm().VD(4).Call(FUNCTION_ID_SCRIPT_BASE, 1).VD(4).Call(FUNCTION_ID_SCRIPT_BASE, 1)
          .Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR).Op(OP_RET, VM_TYPE_VAR),
      &o);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.value.real, 2 * (0 + 101));
  EXPECT_EQ(Core_ScriptArguments()[0].real, 9);
  EXPECT_EQ(Core_ScriptArguments()[5].kind, uint32_t(VALUE_REAL));
  EXPECT_EQ(Core_ScriptArguments()[5].real, 0);
  EXPECT_EQ(Core_ScriptArgumentCount(), 1);
  ScriptValue_Free(&Core_ScriptArguments()[0]);
  Core_ScriptArgumentCount() = 0;
}

bool CopyArgument0(CInstance*, int32_t, ScriptValue* out) {
  ScriptValue_Copy(out, &Core_ScriptArguments()[0]);
  return true;
}

TEST_F(VMTest, Argument0ReadsRealsAndTextsOfTheRunningScript) {
  if (Variable_LookupBuiltIn("argument0") < 0) Variable_RegisterBuiltIn("argument0", CopyArgument0, nullptr);
  const int32_t arg0 = Variable_LookupBuiltIn("argument0");
  // Script 0 returns argument0 + argument0; the caller reads its own argument0 after the call.
  Asm body = Asm().PushVar(TARGET_SELF, arg0).PushVar(TARGET_SELF, arg0)
                 .Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR).Op(OP_RET, VM_TYPE_VAR);
  ScriptTable table({body});
  struct Case {
    Asm caller;
    double real;
    const char* text;
  } cases[] = {
      {Asm().VD(1.5).Call(FUNCTION_ID_SCRIPT_BASE, 1).Op(OP_RET, VM_TYPE_VAR), 3, nullptr},
      {Asm().VS("ab").Call(FUNCTION_ID_SCRIPT_BASE, 1).Op(OP_RET, VM_TYPE_VAR), 0, "abab"},
      {Asm().VD(1.5).Call(FUNCTION_ID_SCRIPT_BASE, 1).PushVar(TARGET_SELF, arg0)
           .Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR).Op(OP_RET, VM_TYPE_VAR),
       14, nullptr},
  };
  Core_ScriptArguments()[0] = ScriptValue_Real(11);
  for (Case& c : cases) {
    Outcome o;
    Run(c.caller, &o);
    EXPECT_EQ(o.error, "");
    if (c.text) {
      ASSERT_EQ(o.value.kind, uint32_t(VALUE_STRING));
      EXPECT_STREQ(o.value.str, c.text);
    } else {
      EXPECT_EQ(o.value.kind, uint32_t(VALUE_REAL));
      EXPECT_EQ(o.value.real, c.real);
    }
  }
  ScriptValue_Free(&Core_ScriptArguments()[0]);
}

TEST_F(VMTest, MoreThanSixteenArgumentsAreClampedAndReleased) {
  Asm body = Asm().Call(BuiltinId("vm_argc", [](ScriptValue& r, CInstance*, CInstance*, int, ScriptValue*) {
                          r = ScriptValue_Real(Core_ScriptArgumentCount());
                        }),
                        0)
                 .Op(OP_RET, VM_TYPE_VAR);
  ScriptTable table({body});
  Asm caller;
  for (int i = 0; i < 18; ++i) caller.VS("an argument that owns its text");
  caller.Call(FUNCTION_ID_SCRIPT_BASE, 18).Op(OP_RET, VM_TYPE_VAR);
  Outcome o;
  Run(caller, &o);
  EXPECT_EQ(o.value.real, 16);
}

TEST_F(VMTest, ExitInsideAScriptReturnsZeroAndTheCallerGoesOn) {
  ScriptTable table({Asm().E(5).S("discarded").Op(OP_EXIT, VM_TYPE_INT)});
  Outcome o;
  Run(Asm().S("kept").Call(FUNCTION_ID_SCRIPT_BASE, 0).Op(OP_CONV, 5, 0).D(4).Op(OP_ADD, 0, 0)
          .Op(OP_CONV, 0, 5).Op(OP_RET, VM_TYPE_VAR),
      &o);
  EXPECT_EQ(o.value.real, 4);
}

TEST_F(VMTest, ReportsNameTheRunningScriptAndItsCallers) {
  ErrorHooks hooks{};
  hooks.vmState = VM_DescribeState;
  hooks.vmFrame = VM_DescribeFrame;
  Error_SetHooks(&hooks);
  ScriptTable table({Bin(Asm().D(1).D(0), OP_DIV, 0, 0).Op(OP_RET, VM_TYPE_VAR)});
  Outcome o;
  Run(Asm().Call(FUNCTION_ID_SCRIPT_BASE, 0).Op(OP_RET, VM_TYPE_VAR), &o);
  Error_SetHooks(nullptr);
  EXPECT_NE(o.error.find("DoDiv :: Divide by zero"), std::string::npos) << o.error;
  EXPECT_NE(o.error.find("s0000000"), std::string::npos) << o.error;
  EXPECT_NE(o.error.find("test_code"), std::string::npos) << o.error;
}

TEST_F(VMTest, AnIndexCheckStepsOverTheOperandItsTypeNames) {
  // Run as instructions, the operand would add two values the stack does not hold.
  const uint32_t adds[2] = {0x08550000u, 0x08550000u};
  Outcome o;
  Run(Asm().E(2).Op(OP_BREAK, VM_TYPE_LONG, 0, -1).Raw(adds, sizeof adds).Op(OP_POPZ, VM_TYPE_INT)
          .VD(7).Op(OP_RET, VM_TYPE_VAR),
      &o);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.value.real, 7);
}

TEST_F(VMTest, RunawayRecursionReportsInsteadOfCrashing) {
  // Script 0 calls itself for ever: with a text argument, and with a real one computed from a
  // local (a call its run makes at once).
  const Asm bodies[] = {
      Asm().VS("deeper").Call(FUNCTION_ID_SCRIPT_BASE, 1).Op(OP_RET, VM_TYPE_VAR),
      Asm().VD(1).PopVar(TARGET_LOCAL, 7, VM_TYPE_VAR).PushVar(TARGET_LOCAL, 7).E(1)
          .Op(OP_ADD, VM_TYPE_INT, VM_TYPE_VAR).Call(FUNCTION_ID_SCRIPT_BASE, 1).Op(OP_RET, VM_TYPE_VAR),
  };
  for (const Asm& body : bodies) {
    g_boxes.clear();
    ScriptTable table({body});
    Outcome o;
    Run(Asm().Call(FUNCTION_ID_SCRIPT_BASE, 0).Op(OP_RET, VM_TYPE_VAR), &o);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].rfind("Stack overflow...:", 0), 0u) << g_boxes[0];
  }
}

// Locals the debugger shows at a stop: ids in the order the store's buckets list them, with
// each value's real.
std::vector<std::pair<int32_t, double>> g_shownLocals;
std::vector<std::pair<int32_t, double>> Listed(const CVariableList* store) {
  std::vector<std::pair<int32_t, double>> out;
  for (int32_t b = 0; store && b < CVariableList::kBuckets; ++b)
    for (const VariableNode* n = store->Bucket(b); n; n = n->bucketNext)
      out.emplace_back(n->id, n->value.real);
  return out;
}
void ShowLocals(VMState* st) { g_shownLocals = Listed(VM_LocalsView(st)); }

TEST_F(VMTest, DebuggerSeesWrittenLocalsAsTheirStoreListedThem) {
  // Three ids that share a bucket, written out of id order (one through a scope taken from
  // the stack), and one only read: the view lists what a store written in that order lists.
  int32_t ids[4];
  for (int32_t k = 0, first = -1; k < 129; ++k) {
    const int32_t id = Code_Variable_FindOrAdd(("vm_view" + std::to_string(k)).c_str());
    if (first < 0) first = id;
    if ((id - first) % 64 == 0) ids[(id - first) / 64] = id;
  }
  ids[3] = Code_Variable_FindOrAdd("vm_view_unread");
  Asm a;
  a.E(1).PopVar(TARGET_LOCAL, ids[1], VM_TYPE_INT)
      .E(2).E(TARGET_LOCAL).Op(OP_POP, VM_TYPE_VAR, VM_TYPE_INT).Op(uint32_t(ids[2]) | VARREF_NO_INDEX)
      .E(3).PopVar(TARGET_LOCAL, ids[0], VM_TYPE_INT)
      .PushVar(TARGET_LOCAL, ids[3]).Op(OP_POPZ, VM_TYPE_VAR);
  const int32_t stop = a.Here();
  a.PushVar(TARGET_LOCAL, ids[2]).Op(OP_RET, VM_TYPE_VAR);
  VMBuffer* code = a.Build();
  ASSERT_TRUE(VM_SetBreakpoint(code, stop));
  Script_SetHook(&ScriptHooks::pauseLoop, ShowLocals);
  VM_ArmBreakpoints();
  g_shownLocals.clear();
  ScriptValue result{};
  VM_Execute("view", FakeWorld::ToInstance(self), FakeWorld::ToInstance(self), code, &result,
             nullptr, nullptr);
  EXPECT_EQ(result.real, 2);
  CVariableList store;
  for (int32_t k : {1, 2, 0}) {
    const ScriptValue v = ScriptValue_Real(k == 1 ? 1 : k == 2 ? 2 : 3);
    store.Set(ids[k], -1, &v);
  }
  EXPECT_EQ(g_shownLocals, Listed(&store));
  VM_ClearBreakpoints();
  delete code;
}

int g_withPumps = 0;

TEST_F(VMTest, WithStatementsOpenedInALoopOverflowInsteadOfExhaustingMemory) {
  // Hand-made: `with (noone)` whose skip jumps back to itself opens a with frame each time round
  // and never closes one. Its jumps meet the pump, and the frames have a bound.
  Script_SetHook(&ScriptHooks::pumpMessages, [] { ++g_withPumps; });
  g_withPumps = 0;
  Outcome o;
  Run(Asm().E(TARGET_NOONE).Branch(OP_PUSHENV, 0).Op(VM_WORD_LEAVE_WITH).VD(1).Op(OP_RET, VM_TYPE_VAR),
      &o);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].rfind("Stack overflow...:", 0), 0u) << g_boxes[0];
  EXPECT_GE(g_withPumps, 2);
}

}  // namespace

// ---- with statements, breakpoints and the pump, on compiled text ----

namespace {

std::string g_visits;
void RecordSelf(ScriptValue& result, CInstance* self, CInstance* other, int, ScriptValue*) {
  g_visits += std::to_string(FakeWorld::FromInstance(self)->id % 100) + "/" +
              std::to_string(FakeWorld::FromInstance(other)->id % 100) + " ";
}

// A built-in variable with plain-real forms: plain reals go through them, everything else
// (texts, elements) through the getter and setter; without a write form it stays read-only.
double g_plainField = 0;
std::string g_generalCalls;
bool FieldGet(CInstance*, int32_t index, ScriptValue* out) {
  g_generalCalls += "get" + std::to_string(index) + " ";
  *out = ScriptValue_Real(g_plainField);
  return true;
}
bool FieldSet(CInstance*, int32_t index, const ScriptValue* v) {
  g_generalCalls += "set" + std::to_string(index) + (v->kind == VALUE_STRING ? "s " : " ");
  return true;
}

TEST_F(VMTest, BuiltinVariablesWithPlainFormsTakeThemForPlainReals) {
  static int32_t field = -1, fixed = -1;
  if (field < 0) {
    static const BuiltinVariableEntry entries[] = {
        {"vm_plain_field", FieldGet, FieldSet, [](const CInstance*) { return g_plainField; },
         [](CInstance*, double d) { g_plainField = d; }},
        {"vm_plain_fixed", FieldGet, nullptr, [](const CInstance*) { return 7.0; }, nullptr},
    };
    Variable_RegisterBuiltIns(entries);
    field = Variable_LookupBuiltIn("vm_plain_field");
    fixed = Variable_LookupBuiltIn("vm_plain_fixed");
  }
  g_plainField = 0;
  g_generalCalls.clear();
  for (int32_t scope : {TARGET_SELF, TARGET_BUILTIN}) {
    Outcome o;
    // field += 1.5 from a real, from an integer and from a .v; then read it and the fixed one.
    Run(Asm()
            .PushVar(scope, field).D(1.5).Op(OP_ADD, VM_TYPE_DOUBLE, VM_TYPE_VAR).PopVar(scope, field, VM_TYPE_VAR)
            .E(2).PopVar(scope, field, VM_TYPE_INT)
            .PushVar(scope, field).VD(3).Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR).PopVar(scope, field, VM_TYPE_VAR)
            .PushVar(scope, field).PushVar(scope, fixed).Op(OP_ADD, VM_TYPE_VAR, VM_TYPE_VAR)
            .Op(OP_RET, VM_TYPE_VAR),
        &o);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.value.real, 12);
    EXPECT_EQ(g_plainField, 5);
  }
  EXPECT_EQ(g_generalCalls, "");
  // A text and an element go to the setter and the getter.
  Outcome text;
  Run(Asm()
          .VS("t").PopVar(TARGET_SELF, field, VM_TYPE_VAR)
          .E(TARGET_SELF).E(2).Op(OP_PUSH, VM_TYPE_VAR).Op(uint32_t(field) | 0u)
          .Op(OP_RET, VM_TYPE_VAR),
      &text);
  EXPECT_EQ(text.error, "");
  EXPECT_EQ(g_generalCalls, "set-1s get2 ");
  // Read-only: the write is the general path's error.
  Outcome readOnly;
  Run(Asm().E(1).PopVar(TARGET_SELF, fixed, VM_TYPE_INT), &readOnly);
  EXPECT_NE(readOnly.error.find("Variable set failed vm_plain_fixed - read only variable?"), std::string::npos)
      << readOnly.error;
}

class VMTextTest : public VMTest {
 protected:
  void SetUp() override {
    VMTest::SetUp();
    VM_Init();
    BuiltinId("visit", RecordSelf);
    g_visits.clear();
  }
  std::string Run(const char* text, FakeInstance* me) {
    qvtest::ScriptOptions o;
    o.mode = qvtest::ScriptMode::Bytecode;
    o.self = FakeWorld::ToInstance(me);
    qvtest::ScriptRun r = qvtest::RunScript(text, o);
    EXPECT_TRUE(r.compiled && r.ran) << text << "\n" << r.error;
    return g_visits + "| " + r.output;
  }
  // The error text a program that fails leaves (error state cleared before and after).
  std::string ErrorOf(const char* text, FakeInstance* me) {
    Error_ResetState();
    g_exits = 0;
    qvtest::ScriptOptions o;
    o.mode = qvtest::ScriptMode::Bytecode;
    o.self = FakeWorld::ToInstance(me);
    qvtest::RunScript(text, o);
    const char* t = Error_LastText();
    std::string error = t ? t : "";
    Error_ResetState();
    g_exits = 0;
    return error;
  }
};

TEST_F(VMTextTest, WithVisitsInWalkOrderAndRestoresSelfAndOther) {
  world.Add(100001, 3);
  world.Add(100002, 3);
  // self is 100000 (object 0); two instances of object 3 are visited in list order.
  EXPECT_EQ(Run("with (3) visit(); visit()", self), "1/0 2/0 0/0 | ");
  g_visits.clear();
  world.Add(100003, 3);
  // Three or more are visited from the last to the first.
  EXPECT_EQ(Run("with (3) visit(); visit()", self), "3/0 2/0 1/0 0/0 | ");
  g_visits.clear();
  // break leaves the with at once, with self and other restored and the list released.
  EXPECT_EQ(Run("with (3) { visit(); break; } visit()", self), "3/0 0/0 | ");
  g_visits.clear();
  // An object that names nothing, noone, and a missing instance id run no body.
  EXPECT_EQ(Run("with (77) visit(); with (-4) visit(); with (100099) visit(); visit()", self),
            "0/0 | ");
  g_visits.clear();
  // return inside a with over many instances ends the code and releases the walk.
  EXPECT_EQ(Run("with (3) { visit(); return 5; } visit()", self), "3/0 | ");
  g_visits.clear();
  // continue moves on to the next instance; exit inside a with ends the code cleanly.
  EXPECT_EQ(Run("with (3) { visit(); continue; } with (3) exit; visit()", self),
            "3/0 2/0 1/0 | ");
}

// Code a built-in runs while code runs (an event performed inside a with, say) has a stack and
// with frames of its own: the outer walk goes on where it was, the second run as the first.
CCode* g_innerCode = nullptr;
void RunInnerCode(ScriptValue& result, CInstance* self, CInstance* other, int, ScriptValue*) {
  VM_Execute("inner", self, other, g_innerCode->m_pVM, &result, nullptr, nullptr);
}

TEST_F(VMTextTest, CodeRunInsideRunningCodeLeavesTheOuterWalkAlone) {
  world.Add(100001, 3);
  world.Add(100002, 3);
  world.Add(100004, 4);
  Run("", self);  // the runner's built-ins
  BuiltinId("run_inner", RunInnerCode);
  CCode inner("with (4) { visit(); exit; } visit()", false);
  ASSERT_TRUE(inner.Compile("inner"));
  g_innerCode = &inner;
  for (int pass = 0; pass < 2; ++pass) {
    g_visits.clear();
    EXPECT_EQ(Run("var t; t = \"kept\"; with (3) { visit(); run_inner(); } visit(); show_debug_message(t)", self),
              "1/0 4/1 2/0 4/2 0/0 | kept\n");
  }
  g_innerCode = nullptr;
}

// Element reads and writes of arrays held by locals and instance variables, in plain
// instructions and inside fused loops, with the sharing rules and range reports around them.
TEST_F(VMTextTest, ArrayElementsKeepSharingAndRangeRules) {
  struct Case {
    const char* text;
    const char* output;
  } cases[] = {
      {"var a, i, s; for (i = 0; i < 4; i += 1) a[1, i] = i * 2; a[1, 2] = 7; s = 0;"
       " for (i = 0; i < 4; i += 1) s += a[1, i]; show_debug_message(s); show_debug_message(a[1, 3])",
       "| 15\n6\n"},
      {"arr[0, 3] = 5; arr[0, 3] = arr[0, 3] + 1; show_debug_message(arr[0, 3]); show_debug_message(arr[0, 1])",
       "| 6\n0\n"},
      // A copy written through is cloned; the original keeps its items.
      {"var a, b; a[0] = 1; b = a; b[0] = 5; show_debug_message(a[0]); show_debug_message(b[0])",
       "| 1\n5\n"},
      {"var a, b, i; a[0] = 1; b = a; for (i = 0; i < 3; i += 1) b[i] = i + 10;"
       " show_debug_message(a[0]); show_debug_message(b[0])",
       "| 1\n10\n"},
      // The owner writes in place even while the block is shared.
      {"var a, b; a[0] = 1; b = a; a[0] = 9; show_debug_message(b[0])", "| 9\n"},
      {"var a; a[2] = \"x\"; show_debug_message(a[2]); a[2] = 4; show_debug_message(a[2] + 1)",
       "| x\n5\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text, self), c.output) << c.text;

  struct Failure {
    const char* text;
    const char* error;
  } failures[] = {
      {"var a; a[1, 2] = 1; show_debug_message(a[1, 5])",
       "Variable Index [1,5] out of range [2,3]"},
      {"var a, i, s; a[0, 2] = 1; s = 0; for (i = 0; i < 5; i += 1) s += a[0, i]",
       "Variable Index [0,3] out of range [1,3]"},
      {"var a; a[0] = 1; show_debug_message(a[3, 0])", "Variable Index [3,0] out of range [1,-1]"},
  };
  for (const Failure& f : failures) {
    Error_ResetState();
    g_exits = 0;
    qvtest::ScriptOptions o;
    o.mode = qvtest::ScriptMode::Bytecode;
    o.self = FakeWorld::ToInstance(self);
    qvtest::RunScript(f.text, o);
    const char* t = Error_LastText();
    EXPECT_NE(std::string(t ? t : "").find(f.error), std::string::npos) << f.text << ": " << (t ? t : "");
    Error_ResetState();
    g_exits = 0;
  }
}

// `s += "text"` on a local grows the local's own text; copies of it and other targets keep
// theirs.
TEST_F(VMTextTest, TextsAppendedToALocalLeaveItsCopiesAlone) {
  std::string many;
  for (int i = 0; i < 150; ++i) many += "ab";
  struct Case {
    const char* text;
    std::string output;
  } cases[] = {
      {"var s, i; s = \"\"; for (i = 0; i < 150; i += 1) s += \"ab\"; show_debug_message(s)",
       "| " + many + "\n"},
      {"var s, t; s = \"a\"; t = s; s += \"b\"; t += \"c\"; show_debug_message(s); show_debug_message(t)",
       "| ab\nac\n"},
      {"var s, t; s = \"a\"; t = s + \"b\"; show_debug_message(s); show_debug_message(t)", "| a\nab\n"},
      {"var s; s = \"\u00e9\"; s += \"\"; s = s + \"\u00fc\"; show_debug_message(s)", "| \u00e9\u00fc\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text, self), c.output) << c.text;

  const std::string error = ErrorOf("var s; s = 1; s += \"x\"", self);
  EXPECT_NE(error.find("DoAdd :: Execution Error"), std::string::npos) << error;
}

namespace {

// Joins its arguments' texts (a value of another kind as "#"), only reading them.
void JoinTexts(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  std::string out;
  for (int i = 0; i < argc; ++i)
    out += (args[i].kind == VALUE_STRING ? std::string(args[i].str ? args[i].str : "") : "#") + "|";
  result = ScriptValue_String(out.c_str());
}
// Takes its first argument's text over and frees it, as a routine that keeps it may.
void KeepText(ScriptValue& result, CInstance*, CInstance*, int argc, ScriptValue* args) {
  if (argc < 1 || args[0].kind != VALUE_STRING) return;
  result = ScriptValue_String(args[0].str);
  ScriptValue_Free(&args[0]);
  args[0] = ScriptValue{};
}
void SwapInKeeper(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {
  Code_Function_SetRoutine("test_lend_keep", KeepText);
}

}  // namespace

// A built-in that only reads its arguments is lent the texts of locals and constants: it sees
// them as ever, and they stay their owners' whether the call is made, an error stops the code
// before it, or the routine is replaced by one that keeps its arguments.
TEST_F(VMTextTest, TextsLentToABuiltinStayTheirOwners) {
  int32_t id;
  if (!Code_Function_Lookup("test_join", &id)) {
    Code_Function_Register("test_join", JoinTexts, -1, BUILTIN_BORROWS_ARGUMENTS);
    Code_Function_Register("test_lend_keep", JoinTexts, -1, BUILTIN_BORROWS_ARGUMENTS);
    Code_Function_Register("test_swap_keeper", SwapInKeeper, 0, BUILTIN_BORROWS_ARGUMENTS);
  }
  struct Case {
    const char* text;
    const char* output;
  } cases[] = {
      {"var s, a; s = \"ab\"; a[0] = 1; show_debug_message(test_join(s, \"cd\", s, 5, a, \"\"));"
       " show_debug_message(s)",
       "| ab|cd|ab|#|#||\nab\n"},
      {"var s, i, n; s = \"x\"; n = \"\"; for (i = 0; i < 3; i += 1) { n += test_join(s, i); s += \"y\"; }"
       " show_debug_message(n); show_debug_message(s)",
       "| x|#|xy|#|xyy|#|\nxyyy\n"},
      {"var s; s = 3; show_debug_message(test_join(s)); s = \"t\"; show_debug_message(test_join(test_join(s), s))",
       "| #|\nt||t|\n"},
      {"var s, t; s = \"ab\"; test_swap_keeper(); t = test_lend_keep(s); show_debug_message(t + s)",
       "| abab\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text, self), c.output) << c.text;

  // The second argument's read fails after the first was lent.
  Core_VariableUnsetIsError() = true;
  const std::string error = ErrorOf("var s, u; s = \"ab\"; show_debug_message(test_join(s, u))", self);
  Core_VariableUnsetIsError() = false;
  EXPECT_NE(error.find("Variable Get"), std::string::npos) << error;
}

TEST_F(VMTextTest, ContinueInsideNestedSwitchesKeepsTheStackBalanced) {
  EXPECT_EQ(Run("s = 0; repeat (3) { switch (1) { case 1: switch (2) { case 2: s += 1; continue; } } s += 100 }"
                " show_debug_message(s)",
                self),
            "| 3\n");
}

int g_pauses = 0;
void PauseAndResume(VMState*) { ++g_pauses; }
int g_pumps = 0;
void Pump() { ++g_pumps; }

TEST_F(VMTextTest, BreakpointStopsEachTimeAndResumes) {
  Run("", self);  // registers the runner's show_debug_message
  Code_SetBytecodeMode(true);
  CCode code("n = 0; repeat (3) n += 1; show_debug_message(n)", false);
  ASSERT_TRUE(code.Compile("bp"));
  // Stop on the `n += 1` read: the first push.v after the repeat test.
  int32_t at = -1;
  for (int32_t o = 0; o < code.m_pVM->length; o += 4) {
    uint32_t w = code.m_pVM->Word(o);
    if (VM_WordOpcode(w) == OP_BT) {
      at = o + 4;
      break;
    }
  }
  ASSERT_GE(at, 0);
  ASSERT_TRUE(VM_SetBreakpoint(code.m_pVM, at));
  EXPECT_TRUE(VM_SetBreakpoint(code.m_pVM, at));  // the same address takes one slot
  EXPECT_EQ(VM_BreakpointCount(), 1);
  EXPECT_FALSE(VM_SetBreakpoint(code.m_pVM, at + 2));  // not an instruction word
  Script_SetHook(&ScriptHooks::pauseLoop, PauseAndResume);
  g_pauses = 0;
  VM_ArmBreakpoints();
  qvtest::CapturedOutput().clear();
  ScriptValue result{};
  VM_Execute("bp", FakeWorld::ToInstance(self), FakeWorld::ToInstance(self), code.m_pVM, &result,
             nullptr, nullptr);
  EXPECT_EQ(g_pauses, 3);
  EXPECT_EQ(qvtest::CapturedOutput(), "3\n");
  VM_DisarmBreakpoints();
  uint32_t saved = 0;
  ASSERT_TRUE(VM_BreakpointSavedWord(code.m_pVM, at, &saved));
  EXPECT_EQ(code.m_pVM->Word(at), saved);  // disarmed: the code is as generated
  VM_ClearBreakpoints();
  EXPECT_EQ(VM_BreakpointCount(), 0);
}

TEST_F(VMTest, BreakpointTableHoldsTwoHundredFiftyFive) {
  Asm a;
  for (int i = 0; i < 300; ++i) a.E(i).Op(OP_POPZ, VM_TYPE_INT);
  VMBuffer* code = a.Build();
  int set = 0;
  for (int i = 0; i < 256; ++i) set += VM_SetBreakpoint(code, i * 8);
  EXPECT_EQ(set, 255);
  EXPECT_EQ(VM_BreakpointCount(), 255);
  delete code;  // a buffer that goes away takes its breakpoints with it
  EXPECT_EQ(VM_BreakpointCount(), 0);
}

TEST_F(VMTextTest, PendingBreakStopsBeforeTheNextInstruction) {
  Script_SetHook(&ScriptHooks::pauseLoop, PauseAndResume);
  g_pauses = 0;
  VM_RequestBreak();
  EXPECT_EQ(Run("show_debug_message(1)", self), "| 1\n");
  EXPECT_EQ(g_pauses, 1);
}

std::vector<int32_t> g_pausedAt;
void StepOnce(VMState* st) {
  if (g_pausedAt.empty()) VM_RequestStepLine();
  g_pausedAt.push_back(st->pc);
}

TEST_F(VMTest, StepToTheNextLineStopsWhereTheLineChanges) {
  // Two instructions on line 1, two on line 2.
  Asm a;
  a.E(1).Op(OP_POPZ, VM_TYPE_INT).E(2).Op(OP_POPZ, VM_TYPE_INT);
  VMBuffer* code = a.Build();
  int32_t pairs[] = {0, 0, 8, 2};
  VMBuffer lines(reinterpret_cast<uint8_t*>(pairs), sizeof pairs);
  g_pausedAt.clear();
  Script_SetHook(&ScriptHooks::pauseLoop, StepOnce);
  VM_RequestBreak();
  VM_Execute("steps", FakeWorld::ToInstance(self), FakeWorld::ToInstance(self), code, nullptr, &lines,
             "a\nb\n");
  EXPECT_EQ(g_pausedAt, (std::vector<int32_t>{0, 8}));
  delete code;
}

TEST_F(VMTextTest, LongLoopsPumpMessages) {
  Script_SetHook(&ScriptHooks::pumpMessages, Pump);
  g_pumps = 0;
  Run("n = 0; while (n < 10000) n += 1", self);
  EXPECT_GE(g_pumps, 2);
}

TEST_F(VMTextTest, FatalErrorEndsTheProcess) {
  Script_SetHook(&ScriptHooks::fatalExit, nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Core_ErrorState().dialogs = false;
        qvtest::RunProgram("y = 0.00000000001; x = 1 / y", qvtest::ScriptMode::Bytecode);
      },
      ::testing::ExitedWithCode(255), "");
  // The same run with the exit intercepted shows the report's text.
  Script_SetHook(&ScriptHooks::fatalExit, RecordExit);
  qvtest::RunProgram("y = 0.00000000001; x = 1 / y", qvtest::ScriptMode::Bytecode);
  EXPECT_EQ(g_exits, 1);
  ASSERT_NE(Error_LastText(), nullptr);
  EXPECT_NE(std::string(Error_LastText()).find("DoDiv :: Divide by zero"), std::string::npos);
}

// Scripts compiled from text, as a game's SCPT chunk holds them: {name, text} records.
struct TextScripts {
  static std::vector<std::string>& Names() {
    static std::vector<std::string> names;
    return names;
  }
  static int32_t Find(const char* name) {
    for (size_t i = 0; i < Names().size(); ++i)
      if (Names()[i] == name) return static_cast<int32_t>(i);
    return -1;
  }
  explicit TextScripts(const std::vector<std::pair<std::string, std::string>>& scripts) {
    std::vector<uint8_t> form;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) form.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&form[at], &v, 4); };
    u32(static_cast<uint32_t>(scripts.size()));
    const size_t offsets = form.size();
    for (size_t i = 0; i < scripts.size(); ++i) u32(0);
    Names().clear();
    for (size_t i = 0; i < scripts.size(); ++i) {
      put(offsets + 4 * i, static_cast<uint32_t>(form.size()));
      const size_t record = form.size();
      u32(0);
      u32(0);
      for (int field = 0; field < 2; ++field) {
        const std::string& t = field ? scripts[i].second : scripts[i].first;
        u32(static_cast<uint32_t>(t.size()));
        put(record + 4 * field, static_cast<uint32_t>(form.size()));
        form.insert(form.end(), t.begin(), t.end());
        form.push_back(0);
      }
      Names().push_back(scripts[i].first);
    }
    static FunctionLookupHooks hooks{};
    hooks.findScript = Find;
    Code_Function_SetLookupHooks(&hooks);
    EXPECT_TRUE(Script_Load(form.data(), form.size(), 0, form.size(), false) && Script_Prepare());
  }
  ~TextScripts() {
    Script_ReleaseAll();
    Code_Function_SetLookupHooks(nullptr);
  }
};

template <int N>
bool CopyArgument(CInstance*, int32_t, ScriptValue* out) {
  ScriptValue_Copy(out, &Core_ScriptArguments()[N]);
  return true;
}
bool CopyArgumentCount(CInstance*, int32_t, ScriptValue* out) {
  *out = ScriptValue_Real(Core_ScriptArgumentCount());
  return true;
}

// What `walk` below computes, level by level.
double Walk(int n, double s) { return n <= 0 ? s : Walk(n - 1, s + 1) + n - s; }

TEST_F(VMTextTest, EveryCallHasItsOwnLocalsHoweverDeep) {
  // Each level keeps an array and a text in locals across the call below it; 2,000 levels take
  // more slots than one block holds, and the second run starts from the slots the first gave back.
  qvtest::RegisterTestBuiltins();
  if (Variable_LookupBuiltIn("argument0") < 0)
    Variable_RegisterBuiltIn("argument0", CopyArgument<0>, nullptr);
  TextScripts scripts({
      {"deep", "var a, t, r; a[0] = argument0; a[1] = -argument0; t = \"x\";\n"
               "if (argument0 > 0) r = deep(argument0 - 1); else r = 0;\n"
               "if (t != \"x\") r += 0.5; return r + a[0] - a[1];"},
  });
  for (int pass = 0; pass < 2; ++pass)
    EXPECT_EQ(Run("var a; a = \"kept\"; show_debug_message(deep(2000)); show_debug_message(a)", self),
              "| 4002000\nkept\n");
}

TEST_F(VMTextTest, ScriptArgumentsSurviveDeepCallsAndOutsideReads) {
  // `walk` reads its arguments after a call returns, at depths where the value stack has grown
  // (and moved) many times; `tail` reads an argument it was not given and its text argument
  // through a built-in, which must see the script's own values.
  qvtest::RegisterTestBuiltins();  // before the scripts compile
  const std::pair<const char*, BuiltinVariableGetter> getters[] = {
      {"argument0", CopyArgument<0>}, {"argument1", CopyArgument<1>},
      {"argument3", CopyArgument<3>}, {"argument_count", CopyArgumentCount}};
  for (const auto& [name, getter] : getters)
    if (Variable_LookupBuiltIn(name) < 0) Variable_RegisterBuiltIn(name, getter, nullptr);
  TextScripts scripts({
      {"walk", "if (argument0 <= 0) return argument1;\n"
               "var r; r = walk(argument0 - 1, argument1 + 1);\n"
               "return r + argument0 - argument1;"},
      {"tail", "show_debug_message(argument1); show_debug_message(argument_count);\n"
               "return argument0 + argument3;"},
  });
  EXPECT_EQ(Run("show_debug_message(walk(3000, 7))", self),
            "| " + std::to_string(static_cast<long long>(Walk(3000, 7))) + "\n");
  EXPECT_EQ(Run("show_debug_message(tail(5, \"t\") + walk(1, 1))", self), "| t\n2\n7\n");
}

TEST_F(VMTextTest, TheTraceNamesEveryScriptCall) {
  // Calls whose arguments a run computes take a short way into the script; with the trace on
  // they are named all the same, after calls without it have found the script runnable.
  qvtest::RegisterTestBuiltins();
  if (Variable_LookupBuiltIn("argument0") < 0)
    Variable_RegisterBuiltIn("argument0", CopyArgument<0>, nullptr);
  TextScripts scripts({{"twice", "return argument0 * 2;"}});
  const char* program = "var a; a = 3; show_debug_message(twice(a) + twice(a + 1))";
  qvtest::CaptureConsole log(&Core_GeneralLog());
  EXPECT_EQ(Run(program, self), "| 14\n");
  EXPECT_EQ(log.text.find("script call"), std::string::npos);
  VM_SetTrace(true);
  const std::string traced = Run(program, self);
  VM_SetTrace(false);
  const std::string calls = log.text + traced;
  size_t named = 0;
  for (size_t at = calls.find("script call = "); at != std::string::npos;
       at = calls.find("script call = ", at + 1))
    ++named;
  EXPECT_EQ(named, 2u) << calls;
}

TEST_F(VMTextTest, ArgumentCountIsTheRunningScriptsAfterCallsReturn) {
  // `outer` reads its count after calls of `inner`, which read its own through a built-in, and
  // of `plain`, which lets no outside code see its arguments; the main code reads its own last.
  qvtest::RegisterTestBuiltins();
  const std::pair<const char*, BuiltinVariableGetter> getters[] = {
      {"argument0", CopyArgument<0>}, {"argument_count", CopyArgumentCount}};
  for (const auto& [name, getter] : getters)
    if (Variable_LookupBuiltIn(name) < 0) Variable_RegisterBuiltIn(name, getter, nullptr);
  TextScripts scripts({
      {"inner", "show_debug_message(argument_count); return 0;"},
      {"plain", "return argument0;"},
      {"outer", "inner(1); plain(1, 2, 3); show_debug_message(argument_count);\n"
                "return plain(argument_count) + inner(1, 2, 3) + plain(4);"},
  });
  const int32_t before = Core_ScriptArgumentCount();
  EXPECT_EQ(Run("show_debug_message(outer(4, 5)); show_debug_message(argument_count)", self),
            "| 1\n2\n3\n6\n" + std::to_string(before) + "\n");
}

}  // namespace
