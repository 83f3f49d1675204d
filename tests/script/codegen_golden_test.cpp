// Text compiled to bytecode: the listing of a small program and what it does on the machine.
#include <gtest/gtest.h>

#include "support/capture_console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/console.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "script/bytecode.h"
#include "script/code_node.h"
#include "script/codegen.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/vm.h"
#include "support/script_runner.h"

namespace {

using TextConsole = qvtest::CaptureConsole;

// Compiles the source and returns its disassembly. The check is an EXPECT because ASSERT macros
// return without a value and cannot stand in a function that has a result, so after a failed
// compile the listing is still taken and compared.
std::string Listing(const char* source, bool expression = false) {
  VM_Init();
  Code_SetBytecodeMode(true);
  CCode code(source, expression);
  EXPECT_TRUE(code.Compile("golden")) << source << "\n" << (Error_LastCompile() ? Error_LastCompile() : "");
  TextConsole out;
  VM_Disassemble(code.m_pVM, &out);
  return out.text;
}

// The instruction column of a listing: mnemonic and operand, one per line.
std::string Instructions(const std::string& listing) {
  std::string out;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    std::string line = listing.substr(start, end - start);
    // The mnemonic starts at column 36: 8 address digits, " : ", then the hex words padded to 25
    // characters. A line with nothing past that column becomes an empty one.
    line = line.size() > 36 ? line.substr(36) : "";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::string squeezed;
    // Runs of blanks shrink to one, so "push.e    1" compares as "push.e 1".
    for (char c : line)
      if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
    out += squeezed + "\n";
    start = end + 1;
  }
  return out;
}

TEST(CodegenGolden, SmallProgramListsAndPrintsThree) {
  const char* source = "var a; a = 1; b = a + 2; show_debug_message(b)";
  // The first registrations of this process: show_debug_message is built-in 0, and a and b are
  // the first user variables.
  qvtest::RunProgram("", qvtest::ScriptMode::Bytecode);
  // Resolving a before b fixes their slots, which show in the hex words below: a08601a0 for a,
  // a18601a0 for b.
  Code_Variable_Resolve("a");
  Code_Variable_Resolve("b");
  EXPECT_EQ(Listing(source),
            "00000000 : 01000fc0                 push.e    1\n"
            "00000004 : f9ff2541a08601a0         pop.v.i   $a$\n"
            "0000000c : f9ff05c0a08601a0         push.v    $a$\n"
            "00000014 : 02000fc0                 push.e    2\n"
            "00000018 : 00005208                 add.i.v   \n"
            "0000001c : faff5541a18601a0         pop.v.v   $b$\n"
            "00000024 : faff05c0a18601a0         push.v    $b$\n"
            "0000002c : 010002da00000000         call.i    show_debug_message\n"
            "00000034 : 0000059f                 popz.v    \n");
  VM_Init();
  qvtest::ScriptRun r = qvtest::RunProgram(source, qvtest::ScriptMode::Bytecode);
  ASSERT_TRUE(r.compiled) << r.error;
  EXPECT_EQ(r.output, "3\n");
}

// Builds the node by hand, without lexer or parser, so -32768 arrives as one constant and not as a
// minus applied to 32768.
CodeNode Constant(double d) {
  CodeNode n{};
  n.kind = NODE_CONSTANT;
  n.constant = ScriptValue_Real(d);
  return n;
}

TEST(CodegenGolden, ConstantsTakeTheSmallestForm) {
  // Whole numbers that fit 16 signed bits (5, -32768) use push.e, one that fits 32 bits (70000)
  // uses push.i and a larger one push.l; 1.5 is not whole and takes push.d.
  struct Case {
    double value;
    const char* listing;
  } cases[] = {
      {1.5, "push.d 1.500000\nconv.d.v\n"},
      {70000, "push.i 70000\nconv.i.v\n"},
      {5, "push.e 5\nconv.i.v\n"},
      {-32768, "push.e -32768\nconv.i.v\n"},
      {10000000000.0, "push.l 10000000000\nconv.l.v\n"},
  };
  for (const Case& c : cases) {
    CodeNode n = Constant(c.value);
    VMBuffer* b = CodeGen_Compile(&n, true);
    ASSERT_NE(b, nullptr);
    TextConsole out;
    VM_Disassemble(b, &out);
    EXPECT_EQ(Instructions(out.text), c.listing) << c.value;
    delete b;
  }
}

TEST(CodegenGolden, StatementsCompileToTheirShapes) {
  qvtest::RunProgram("", qvtest::ScriptMode::Bytecode);
  // In the repeat case the body starts at 0x18. The first bt leaves for the popz at 0x34 when the
  // count is 0 or less, and the last returns to 0x18 while the reduced count is not zero. In the
  // with case, break jumps to the second popenv at 0x14, and the normal end branches past it to
  // 0x18.
  struct Case {
    const char* source;
    const char* listing;
  } cases[] = {
      {"x = y + 1", "push.v $y$\npush.e 1\nadd.i.v\npop.v.v $x$\n"},
      {"var a, b;", ""},
      {"continue; break", ""},
      {"exit", "exit.i\n"},
      {"(40000).q = 1", "push.e 1\npush.i 40000\npop.v.i $q$\n"},
      {"(132767).q = 1", "push.e 1\npop.v.i $q$\n"},
      {"globalvar g; g = \"s\"", "push.s \"s\"\npop.v.s $g$\n"},
      {"repeat (2) exit",
       "push.e 2\ndup.i\npush.i 0\nsle.i.i\nbt 0x00000034\nexit.i\npush.i 1\nsub.i.i\ndup.i\n"
       "conv.i.b\nbt 0x00000018\npopz.i\n"},
      {"with (-3) break",
       "push.e -3\npushenv 0x0000000c\nb 0x00000014\npopenv 0x00000008\nb 0x00000018\n"
       "popenv 0xffc00014\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Instructions(Listing(c.source)), c.listing) << c.source;
}

}  // namespace
