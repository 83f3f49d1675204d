// The instruction format: disassembly text, line look-up and the verifier's refusals.
#include <gtest/gtest.h>

#include "support/capture_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/variables.h"
#include "script/bytecode.h"

namespace {

using TextConsole = qvtest::CaptureConsole;

// A buffer over the given words (owned copy), with an optional string table.
struct Code {
  // The buffer points into the two vectors of the same object, so they must not be resized after
  // construction, and a copied Code would still point at the original's storage.
  std::vector<uint32_t> words;
  VMBuffer buffer;
  std::vector<const char*> strings;
  explicit Code(std::vector<uint32_t> w, std::vector<const char*> s = {})
      : words(std::move(w)), strings(std::move(s)) {
    buffer.data = reinterpret_cast<uint8_t*>(words.data());
    // Lengths are in bytes, four to a word.
    buffer.length = static_cast<int32_t>(words.size() * 4);
    buffer.strings = strings.data();
    buffer.stringCount = static_cast<int32_t>(strings.size());
  }
};

std::string Disassemble(Code& c) {
  TextConsole out;
  VM_Disassemble(&c.buffer, &out);
  return out.text;
}

// Gives the registered names something to point at; disassembling does not call it.
void NoRoutine(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {}

TEST(BytecodeFormat, DisassemblyShowsOffsetsBytesMnemonicsAndOperands) {
  for (const char* name : {"fmt_fn0", "fmt_fn1", "fmt_fn2", "fmt_fn3"}) Code_Function_Register(name, NoRoutine, -1);
  int32_t three = -1;
  ASSERT_TRUE(Code_Function_Lookup("fmt_fn3", &three));
  const int32_t g = Code_Variable_FindOrAdd("fmt_global");
  std::vector<uint32_t> w(16, 0);  // 0x40 bytes of opcode 0 before the branch
  // Branch distances count words from the branch itself: it sits at 0x40, and two words back is
  // 0x40 - 8 = 0x38, the target in the expected text.
  w.push_back(VM_MakeBranch(OP_B, -2));
  // The low half of the word holds the -5, which appears in the listing as the bytes fb ff because
  // words are stored low byte first.
  w.push_back(VM_MakeWord(OP_PUSH, VM_TYPE_VAR, 0, -5));
  w.push_back(uint32_t(g) | VARREF_SCOPE_IMMEDIATE | VARREF_NO_INDEX);
  // The low half of a call is its argument count, here 2; the word after it is the function's id.
  w.push_back(VM_MakeWord(OP_CALL, VM_TYPE_INT, 0, 2));
  w.push_back(uint32_t(three));
  w.push_back(VM_MakeWord(OP_CALL, VM_TYPE_INT, 0, 0));
  // No name is found for this id, so the listing shows the number itself.
  w.push_back(100007);
  w.push_back(VM_MakeWord(OP_PUSH, VM_TYPE_STRING));
  w.push_back(0);
  w.push_back(0xA0000000u);  // an unknown opcode, shown as a branch by its bits
  Code c(w, {"hi"});
  std::string text = Disassemble(c);
  const char* expected[] = {
      "00000040 : feffffb7                 b         0x00000038\n",
      "00000044 : fbff05c0........         push.v    $fmt_global$\n",
      "0000004c : 020002da........         call.i    fmt_fn3\n",
      "00000054 : 000002da........         call.i    100007\n",
      "0000005c : 000006c000000000         push.s    \"hi\"\n",
      "00000064 : 000000a0                 unknown   0x00000064\n",
  };
  for (const char* e : expected) {
    std::string want = e;
    // Operand bytes that hold ids vary with registration order; compare around them.
    size_t dots = want.find("........");
    if (dots == std::string::npos) {
      EXPECT_NE(text.find(want), std::string::npos) << want << "\nin\n" << text;
    } else {
      // The part before the dots starts with the offset, so the search lands on the right line.
      // The eight characters of the id are then skipped and the rest compared.
      size_t at = text.find(want.substr(0, dots));
      ASSERT_NE(at, std::string::npos) << want << "\nin\n" << text;
      EXPECT_EQ(text.substr(at + dots + 8, want.size() - dots - 8), want.substr(dots + 8)) << want;
    }
  }
  EXPECT_EQ(std::string(VM_OpcodeName(OP_POPENV)), "popenv");
  EXPECT_EQ(std::string(VM_TypeSuffix(9)), "");
  EXPECT_EQ(VM_OperandSize(0x03), 8);
  EXPECT_EQ(VM_OperandSize(0x06), 4);
  EXPECT_EQ(VM_OperandSize(0x0F), 0);
}

TEST(BytecodeFormat, LineEntriesAreFoundByOffset) {
  // Pairs of code offset and source position, in ascending offset. The look-up returns the last
  // entry at or before the offset asked for: 39 falls to the entry at 20 and gives position 7, 4
  // lies before the first entry and gives null, and 1000 gives the last.
  int32_t pairs[] = {8, 0, 20, 7, 40, 15};
  VMBuffer lines(reinterpret_cast<uint8_t*>(pairs), sizeof pairs);
  EXPECT_EQ(VM_FindLineEntry(&lines, 4), nullptr);
  EXPECT_EQ(VM_FindLineEntry(&lines, 8)->sourcePosition, 0);
  EXPECT_EQ(VM_FindLineEntry(&lines, 39)->sourcePosition, 7);
  EXPECT_EQ(VM_FindLineEntry(&lines, 1000)->sourcePosition, 15);
  EXPECT_EQ(VM_FindLineEntry(nullptr, 8), nullptr);
  // The array lives on the stack, so the buffer is made to let go of it before it is destroyed.
  lines.data = nullptr;
  lines.length = 0;
}

TEST(BytecodeFormat, SourceLinesCountLineFeedsAndFollowDirectives) {
  const char* crlf = "a = 1;\r\nb = 2;\r\nc = 3;\r\n";
  // Each line takes 8 bytes with its \r\n, so the third starts at 16 and position 17 lies inside
  // it. The returned text leaves out the carriage return.
  VMLinePair third{0, 17};
  EXPECT_EQ(VM_SourceLineNumber(&third, crlf, nullptr), 3);
  EXPECT_STREQ(VM_SourceLineText(&third, crlf), "c = 3;");
  // Positions count bytes: characters of two bytes before the line do not move it.
  const char* wide = "s = \"\u00e9\u00e9\u00e9\u00e9\";\nb = 2;\nc = 3;";
  // The first line takes 16 bytes, so byte 20 is the 2 of "b = 2;". Counted in characters the
  // first line would be 12 long, and position 20 would fall in the third line.
  VMLinePair second{0, 20};
  EXPECT_EQ(VM_SourceLineNumber(&second, wide, nullptr), 2);
  EXPECT_STREQ(VM_SourceLineText(&second, wide), "b = 2;");

  const char* directive = "x\n#line foo 10\ny = 1\nz = 2";
  VMLinePair onY{0, 16};
  char* name = nullptr;
  EXPECT_EQ(VM_SourceLineNumber(&onY, directive, &name), 10);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "foo");
  // The name is allocated for the caller, who must free it; passing null, as below, asks for no
  // name.
  QV_FREE(name);
  VMLinePair onZ{0, 22};
  EXPECT_EQ(VM_SourceLineNumber(&onZ, directive, nullptr), 11);

  EXPECT_EQ(VM_SourceLineNumber(nullptr, crlf, nullptr), -1);
  EXPECT_STREQ(VM_SourceLineText(nullptr, crlf), "<unknown source line>");
}

TEST(BytecodeFormat, VerifierRefusesMalformedCode) {
  // An immediate push carries its value in the instruction word and takes no operand word. It
  // leaves an int on the stack, as the accepted program at the end shows.
  const uint32_t pushE = VM_MakeWord(OP_PUSH, VM_TYPE_IMM, 0, 1);
  // Each program breaks one rule, and error is a piece of the message expected. In "branch into an
  // operand", two words on from word 0 is the 7 that belongs to the push at word 1. In "merge with
  // different stacks", the branch at word 2 jumps to the exit at word 4 with an empty stack, while
  // falling through word 3 arrives there with one value.
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    const char* error;
  } cases[] = {
      {"operand past the end", {VM_MakeWord(OP_PUSH, VM_TYPE_DOUBLE), 0}, "past the end"},
      {"branch outside", {VM_MakeBranch(OP_B, 5)}, "outside the code"},
      {"branch into an operand", {VM_MakeBranch(OP_B, 2), VM_MakeWord(OP_PUSH, VM_TYPE_INT), 7},
       "not an instruction"},
      {"string number", {VM_MakeWord(OP_PUSH, VM_TYPE_STRING), 3}, "string number 3"},
      {"variable id", {VM_MakeWord(OP_PUSH, VM_TYPE_VAR), 9999 | VARREF_NO_INDEX | VARREF_SCOPE_IMMEDIATE},
       "variable id 9999"},
      {"function id", {VM_MakeWord(OP_CALL, VM_TYPE_INT), 99999}, "function id 99999"},
      {"script id", {VM_MakeWord(OP_CALL, VM_TYPE_INT), 100000 + 5000}, "script id"},
      {"underflow", {VM_MakeWord(OP_POPZ, VM_TYPE_VAR)}, "underflow"},
      {"wrong type", {pushE, VM_MakeWord(OP_POPZ, VM_TYPE_VAR)}, "expected .v"},
      {"condition of the wrong type", {VM_MakeWord(OP_PUSH, VM_TYPE_DOUBLE), 0, 0, VM_MakeBranch(OP_BT, 1)},
       "branch condition"},
      {"merge with different stacks",
       {VM_MakeWord(OP_PUSH, VM_TYPE_BOOL), 1, VM_MakeBranch(OP_BT, 2), pushE,
        VM_MakeWord(OP_EXIT, VM_TYPE_INT)},
       "different stacks"},
      {"float values", {VM_MakeWord(OP_PUSH, VM_TYPE_FLOAT), 0}, "malformed push"},
      {"stack shuffle", {pushE, VM_MakeWord(OP_POP, VM_TYPE_IMM, VM_TYPE_INT), 0}, "malformed pop"},
      {"ret of a real", {VM_MakeWord(OP_PUSH, VM_TYPE_DOUBLE), 0, 0, VM_MakeWord(OP_RET, 0)},
       "ret must return"},
  };
  // Fixed limits keep the id cases independent of what other tests have registered: 9999 is beyond
  // both variable counts, 99999 beyond 50 functions, and script 5000 beyond 3 scripts.
  VMVerifyLimits limits;
  limits.builtinVariableCount = 100;
  limits.userVariableCount = 10;
  limits.builtinFunctionCount = 50;
  limits.scriptCount = 3;
  for (Case& c : cases) {
    Code code(c.words);
    char error[256];
    EXPECT_FALSE(VM_VerifyWithLimits(&code.buffer, limits, error, sizeof error)) << c.name;
    // The message array is not initialised, so the check relies on the verifier writing a
    // terminated message whenever it refuses.
    EXPECT_NE(std::strstr(error, c.error), nullptr) << c.name << ": " << error;
    // A refused buffer must not be left marked as verified.
    EXPECT_EQ(code.buffer.verified, nullptr);
  }
  // Bytecode of the game data is copied and checked the same way.
  char loadError[256];
  // String 7 does not exist in a table of one, so loading returns null and there is nothing to
  // delete.
  const uint32_t bad[] = {VM_MakeWord(OP_PUSH, VM_TYPE_STRING), 7};
  const char* table[] = {"only"};
  EXPECT_EQ(VM_LoadBytecode(reinterpret_cast<const uint8_t*>(bad), sizeof bad, table, 1, loadError,
                            sizeof loadError),
            nullptr);
  const uint32_t ok[] = {VM_MakeWord(OP_PUSH, VM_TYPE_STRING), 0, VM_MakeWord(OP_POPZ, VM_TYPE_STRING)};
  VMBuffer* loaded = VM_LoadBytecode(reinterpret_cast<const uint8_t*>(ok), sizeof ok, table, 1,
                                     loadError, sizeof loadError);
  ASSERT_NE(loaded, nullptr) << loadError;
  // The loaded code has its own storage, so the input array need not outlive it; the returned
  // buffer is the caller's to delete.
  EXPECT_NE(loaded->data, reinterpret_cast<const uint8_t*>(ok));
  delete loaded;

  // An accepted program under the same limits shows that the refusals above come from the code
  // given and not from the limits.
  Code good({pushE, VM_MakeWord(OP_POPZ, VM_TYPE_INT)});
  char error[256];
  EXPECT_TRUE(VM_VerifyWithLimits(&good.buffer, limits, error, sizeof error)) << error;
}

}  // namespace
