// qv-test-link: lib
// The translated form of code: what a loop over locals translates to, and that code handed from
// the form to the instructions in the middle of a statement (a local that stops being a real, a
// divisor the operator reports, a local never set) does exactly what the instructions do.
#include <gtest/gtest.h>

#include <string>

#include "core/error_report.h"
#include "core/variables.h"
#include "script/breakpoints.h"
#include "script/bytecode.h"
#include "script/code_object.h"
#include "script/code_run.h"
#include "script/script_hooks.h"
#include "script/vm.h"
#include "script/vm_fused.h"
#include "script/vm_translated.h"
#include "support/fake_world.h"
#include "support/script_runner.h"
#include "support/translate_fixture.h"

namespace {

class TranslateTest : public qvtest::TranslateFixture {
 protected:

  // What a program prints, the report it stops with and the branches it passes, run through the
  // translated form or instruction by instruction (as while a breakpoint is set).
  std::string Outcome(const std::string& program, bool oneByOne) {
    const qvtest::TranslatedRun r = RunThrough(program, oneByOne, 100000 + static_cast<int32_t>(oneByOne));
    return r.run.output + "|" + std::to_string(r.exits) + "|" + r.report + "|" + std::to_string(r.branches);
  }
};

// Locals s and i are registers 0 and 1; the stack positions follow. The push of s waits for
// its use, the loop's step takes the branch back and the test, and the return hands over.
TEST_F(TranslateTest, ALoopOverLocalsTranslatesToThreeInstructionsATurn) {
  // (The multiply and the add of 1 are one CHAINK: the product goes through no register.)
  EXPECT_EQ(Translation("var i, s; s = 0; for (i = 0; i < 10; i += 1) s += i * 2 + 1; return s;"),
            "0   LOADK      r1, k0(0)                      ; 00\n"
            "1   LOADK      r0, k0(0)                      ; 0c\n"
            "2   JNLTK      r0, k1(10), 6                  ; 18\n"
            "3   CHAINK     r3, (r0 mul k2(2)) add k3(1)   ; 2c\n"
            "4   ADD        r1, r1, r3                     ; 4c\n"
            "5   FORSTEPLTK r0, k3(1), k1(10), 3           ; 58\n"
            "6   MOVE       r2, r1                         ; 74\n"
            "7   RET        r2                             ; 7c\n"
            "8   HAND       (leaves)                       ; 80\n");
}

// An element index made from locals is no instruction of its own: the access reads the locals.
TEST_F(TranslateTest, ElementsOfLocalsTakeTheirIndexesFromRegisters) {
  const std::string t = Translation(
      "var a, b, i, s; s = 0; for (i = 0; i < 9; i += 1) { a[i] = i * 2; b[i] = a[i]; s += b[i]; } return s;");
  EXPECT_NE(t.find("SETELEM "), std::string::npos) << t;
  EXPECT_NE(t.find("GETELEM "), std::string::npos) << t;
  size_t hands = 0;
  for (size_t at = t.find("HAND"); at != std::string::npos; at = t.find("HAND", at + 1)) ++hands;
  EXPECT_EQ(hands, 1u) << t;  // the end only
}

// A constant index (or an integer computed into a register) is loaded into the index's register
// and read as a computed one, so a loop over `h[0]` (a heap's top) is the form's whole.
TEST_F(TranslateTest, ConstantElementIndexesAreLoadedIntoTheirRegisters) {
  EXPECT_EQ(Translation("var h, i, s; s = 0; for (i = 0; i < 9; i += 1) { h[0] = i; s += h[0]; } return s;"),
            "0   LOADK      r2, k0(0)                      ; 00\n"
            "1   LOADK      r1, k0(0)                      ; 0c\n"
            "2   JNLTK      r1, k1(9), 9                   ; 18\n"
            "3   LOADK      r5, k0(0)                      ; 2c\n"
            "4   SETELEM    r0, r5, r1                     ; 2c\n"
            "5   LOADK      r5, k0(0)                      ; 44\n"
            "6   GETELEM    r4, r0, r5                     ; 44\n"
            "7   ADD        r2, r2, r4                     ; 5c\n"
            "8   FORSTEPLTK r1, k3(1), k1(9), 3            ; 68\n"
            "9   MOVE       r3, r2                         ; 84\n"
            "10  RET        r3                             ; 8c\n"
            "11  HAND       (leaves)                       ; 90\n");
  const std::string self = Translation("var i, s; s = 0; for (i = 0; i < 9; i += 1) { heap[2] = i; s += heap[2] * heap[0]; }");
  EXPECT_EQ(self.find("HAND"), self.rfind("HAND")) << self;  // the end's only
}

// A 2-D element reads its row and column from registers and takes along the operator that
// computes the value it stores, or that takes the value it reads: one instruction for each of
// the common statements over a grid (`g[i, j] += 2` is a read and a store).
TEST_F(TranslateTest, TwoDElementsTakeTheirOperatorsAlong) {
  // (Names of their own, so that the locals' registers follow the declaration: cells r0, row r1,
  // column r2, total r3, cell r4.)
  EXPECT_EQ(Translation("var cells, row, column, total, cell; total = 0; for (row = 0; row < 3; row += 1)"
                        " for (column = 0; column < 3; column += 1) { cells[row, column] = row + column;"
                        " cells[row, column] += 2; cells[row, column] = 0; cells[row, column] = total;"
                        " cell = cells[row, column]; total += cells[row, column]; } return total;"),
            "0   LOADK      r3, k0(0)                      ; 00\n"
            "1   LOADK      r1, k0(0)                      ; 0c\n"
            "2   JNLTK      r1, k1(3), 14                  ; 18\n"
            "3   LOADK      r2, k0(0)                      ; 2c\n"
            "4   JNLTK      r2, k1(3), 13                  ; 38\n"
            "5   SETELEM2OP r0[r1, r2], r1 add r2          ; 4c\n"
            "6   GETELEM2   r5, r0[r1, r2]                 ; 94\n"
            "7   SETELEM2OPK r0[r1, r2], r5 add k4(2)       ; c8\n"
            "8   SETELEM2K  r0[r1, r2], k0(0)              ; 104\n"
            "9   SETELEM2   r0[r1, r2], r3                 ; 13c\n"
            "10  GETELEM2   r4, r0[r1, r2]                 ; 178\n"
            "11  GETELEM2OP r3, r3 add r0[r1, r2]          ; 1b4\n"
            "12  FORSTEPLTK r2, k5(1), k1(3), 5            ; 1fc\n"
            "13  FORSTEPLTK r1, k5(1), k1(3), 3            ; 218\n"
            "14  MOVE       r5, r3                         ; 234\n"
            "15  RET        r5                             ; 23c\n"
            "16  HAND       (leaves)                       ; 240\n");
  // An instance's grid (and a computed row) the same way; an element on the left of its
  // operator is a read and the operator.
  const std::string self = Translation(
      "var i, j, s; s = 0; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { hg[i, j] = i * j; s += hg[i + 1, j];"
      " s = hg[i, j] - s; }");
  EXPECT_NE(self.find("SETSELFELEM2OP "), std::string::npos) << self;
  EXPECT_NE(self.find("GETSELFELEM2OP "), std::string::npos) << self;
  EXPECT_NE(self.find("GETSELFELEM2 "), std::string::npos) << self;
  EXPECT_EQ(self.find("HAND"), self.rfind("HAND")) << self;  // the end's only
  // A constant column is loaded into the register above the cell (the first stack register is
  // r4), a computed one read where it was computed, when the access is the next instruction.
  const std::string columns = Translation(
      "var cells, row, column, total; total = 0; for (row = 0; row < 3; row += 1) {"
      " cells[row, 0] = cells[row, 1] + total; total += cells[row, column + 1]; } return total;");
  EXPECT_NE(columns.find("GETELEM2   r4, r0[r1, r6]"), std::string::npos) << columns;
  EXPECT_NE(columns.find("SETELEM2   r0[r1, r7], r4"), std::string::npos) << columns;
  EXPECT_NE(columns.find("ADDK       r7, r2, "), std::string::npos) << columns;
  EXPECT_NE(columns.find("GETELEM2OP r3, r3 add r0[r1, r7]"), std::string::npos) << columns;
  EXPECT_EQ(columns.find("HAND"), columns.find("HAND       (leaves)")) << columns;  // the return's and the end's only
  // `g[i, i + 1] += 1` computes the cell twice, each time just before its access.
  const std::string step = Translation("var g, i; for (i = 0; i < 3; i += 1) g[i, i + 1] += 1; return 0;");
  EXPECT_NE(step.find("GETELEM2 "), std::string::npos) << step;
  EXPECT_NE(step.find("SETELEM2 "), std::string::npos) << step;
}

// Each program hands a 2-D element's instruction over (or one of the operator it took along) and
// must go on exactly as the instructions would: the plain loop reads, grows or reports.
TEST_F(TranslateTest, TwoDElementHandOversRunAsTheInstructions) {
  // A 3 x 3 grid of locals (g, i, j, s, then k), read through the form's loops below.
  const std::string fill = "var g, i, j, s, k; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) g[i, j] = i * 3 + j; s = 0;";
  const std::string loops[] = {
      // rows and columns out of range, negative, past the row stride (which the packed index
      // carries into the next row), non-integer and NaN
      "for (i = 0; i < 4; i += 1) for (j = 0; j < 3; j += 1) s += g[i, j];",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) s += g[i, j];",
      "for (i = 2; i > -2; i -= 1) for (j = 0; j < 3; j += 1) s += g[i, j];",
      "for (i = 0; i < 3; i += 1) for (j = 2; j > -2; j -= 1) s += g[i, j];",
      "for (i = 0; i < 3; i += 1) for (j = 2; j > -2; j -= 1) g[i, j] = s;",
      "j = 32000; for (i = 0; i < 2; i += 1) { s += g[i, j]; g[i, j] = 5; } s += g[1, 0] + g[2, 0];",
      "for (i = 0; i < 3; i += 0.5) for (j = 0; j < 3; j += 0.75) { g[i, j] += 1; s += g[i, j]; }",
      "k = 1; for (i = 0; i < 400; i += 1) k *= 10; k -= k; for (i = 0; i < 3; i += 1) { s += g[k, i] + g[i, k]; g[k, i] = 7; }",
      // an element that is a text, read and written over; an operand of the operator taken along
      // that stops being a real; the row's local that does
      "g[1, 1] = \"t\"; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) s += g[i, j];",
      "g[1, 1] = \"t\"; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { k = g[i, j]; g[i, j] = 2; }",
      "k = 2; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { g[i, j] = j - k; s += g[i, j]; if (j == 1) k = \"x\"; }",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { s += g[i, j]; if (j == 1) s = \"x\"; }",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { s += g[i, j]; if (j == 2) i = \"x\"; }",
      // a 1-D array read as 2-D; a grid grown by writes, rows and columns past its end; one
      // shared with another local (copied on the write); a local holding no array
      "k[0] = 1; k[1] = 2; for (i = 0; i < 2; i += 1) for (j = 0; j < 2; j += 1) s += k[i, j];",
      "for (i = 4; i >= 0; i -= 1) for (j = 0; j < 5; j += 2) g[i, j] = i - j; for (i = 0; i < 5; i += 1) s += g[i, 4];",
      "k = g; for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) g[i, j] = 1; s = k[2, 2] + g[2, 2];",
      "k = 5; for (i = 0; i < 2; i += 1) for (j = 0; j < 2; j += 1) k[i, j] = i;",
      // columns constant and computed: past the grid's end, negative, past the row stride, a
      // fraction, NaN, an element that is a text
      "for (i = 0; i < 4; i += 1) { s += g[i, 2] + g[i, 0]; g[i, 1] = s; }",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) { s += g[i, j + 1]; g[i, j - 1] = j; }",
      "for (i = 0; i < 3; i += 1) { s += g[i, 0]; g[i, 31999 + i] = 1; s += g[i, 31999 + i]; }",
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 0.5) s += g[i, j * 2 - 1];",
      "k = 1; for (i = 0; i < 400; i += 1) k *= 10; k -= k; for (i = 0; i < 3; i += 1) s += g[i, k + 1];",
      "g[2, 1] = \"t\"; for (i = 0; i < 3; i += 1) { s += g[i, 0]; s += g[i, 1]; }",
      // an instance's and a global grid, made by the loop's first write
      "for (i = 0; i < 3; i += 1) for (j = 0; j < 3; j += 1) { hg[i, j] = i - j; global.gg[j, i] = hg[i, j] * 2; }"
      " for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) s += hg[i, j] + global.gg[i, j];",
  };
  for (const std::string& loop : loops) {
    const std::string program = fill + " " + loop + " show_debug_message(s)";
    EXPECT_EQ(Outcome(program, false), Outcome(program, true)) << loop;
  }
}

// Each program hands over in the middle of a statement, or at a test, and must go on exactly as
// the instructions would.
TEST_F(TranslateTest, HandOversMidStatementRunAsTheInstructions) {
  const char* const programs[] = {
      // a local read by an operator stops being a real below a value already computed
      "var a, b, i, s; a = 1; b = 2; s = 0; for (i = 0; i < 4; i += 1) { s = b + a * i; if (i == 1) b = \"t\"; }"
      " show_debug_message(s)",
      // ... or the local being stored to, or the loop's local, or its bound
      "var i, s; s = 0; for (i = 0; i < 5; i += 1) { s = s + i * 2; if (i == 2) s = \"x\"; } show_debug_message(s)",
      "var i, n; n = 0; for (i = 0; i < 5; i += 1) { n += 1; if (i == 2) i = \"x\"; } show_debug_message(n)",
      "var i, n, s; n = 6; s = 0; for (i = 0; i < n; i += 1) { s += i; if (i == 3) n = \"x\"; } show_debug_message(s)",
      // divisors the operators report, as a constant and in a local
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) s += i div 0; show_debug_message(s)",
      "var i, d, s; s = 0; d = 1; for (i = 0; i < 3; i += 1) { s += 10 / d; d -= 1; } show_debug_message(s)",
      // a local never set, read below another value
      "var a, b, s; a = 2; s = a * 3 + b; show_debug_message(s)",
      // comparisons that are not a test's, a NaN and an infinity
      "var a, b, i; a = 1; for (i = 0; i < 400; i += 1) a *= 10; b = a - a; if (b < 1) show_debug_message(1);"
      " if (!(b >= 1)) show_debug_message(2); show_debug_message(a > b)",
      // a loop stepping down, by a fraction, against a local bound
      "var i, n, s; s = 0; n = -3; for (i = 2; i > n; i -= 0.5) s += i; show_debug_message(s)",
      // elements: the first write makes the array, a compound store, indexes computed, negative,
      // fractional, past the row stride, a text element, an element of a local holding no array
      "var a, i, s; s = 0; for (i = 0; i < 5; i += 1) { a[i] = i * 2; a[i] += 1; s += a[i]; } show_debug_message(s)",
      "var a, i; a[0] = 0; for (i = 0; i < 4; i += 1) a[i + 1] = a[i] + 0.5; show_debug_message(a[4])",
      "var a, i; a[0] = 1; for (i = 1; i > -2; i -= 1) a[i - 1] = 2; show_debug_message(a[0])",
      "var a, i, s; s = 0; a[3] = 1; for (i = 0; i < 3; i += 0.75) s += a[i] + 1; show_debug_message(s)",
      "var g, i, j, s; s = 0; for (i = 0; i < 2; i += 1) for (j = 31998; j < 32002; j += 1) g[i, j] = i + j;"
      " for (i = 0; i < 2; i += 1) for (j = 31998; j < 32002; j += 1) s += g[i, j]; show_debug_message(s)",
      "var g, i, j, s; s = 0; g[0, 0] = 1; for (i = 0; i < 3; i += 1) { g[i, 1] = \"t\"; s += g[i, 0]; }"
      " show_debug_message(s)",
      "var a, i; a = 5; for (i = 0; i < 3; i += 1) a[i] = i; show_debug_message(a[2])",
      // constant indexes: the first write makes the array, a read past its end, a negative index
      // (read and written), a text element, a local holding no array, a local's array made a text
      "var a, i, s; s = 0; for (i = 0; i < 3; i += 1) { a[2] = i; s += a[2] + a[0]; } show_debug_message(s)",
      "var a, i, s; s = 0; a[0] = 1; for (i = 0; i < 3; i += 1) s += a[0] + a[5]; show_debug_message(s)",
      "var a, i, s; s = 0; a[0] = 1; for (i = 0; i < 3; i += 1) { s += a[0]; a[-1] = i; } show_debug_message(s)",
      "var a, i, s; s = 0; a[0] = 1; for (i = 0; i < 3; i += 1) s += a[-1]; show_debug_message(s)",
      "var a, i, s; s = 0; a[0] = 1; for (i = 0; i < 3; i += 1) { s += a[0]; if (i == 1) a[0] = \"t\"; } show_debug_message(s)",
      "var a, i, s; s = 0; a = 7; for (i = 0; i < 3; i += 1) s += a[1]; show_debug_message(s)",
      "var a, i, s; s = 0; a[1] = 1; for (i = 0; i < 3; i += 1) { s += a[1]; if (i == 1) a = \"t\"; } show_debug_message(s)",
      // an instance's and a global array by constant index, made by the loop's first write
      "var i, s; s = 0; for (i = 0; i < 3; i += 1) { hc[1] = i; global.gc[0] = hc[1] * 2; s += hc[1] + global.gc[0]; }"
      " show_debug_message(s)",
  };
  for (const char* program : programs) {
    const std::string translated = Outcome(program, false);
    EXPECT_EQ(translated, Outcome(program, true)) << program;
  }
  Core_VariableUnsetIsError() = true;
  const char* unset = "var a, b, s; a = 2; s = a * 3 + b; show_debug_message(s)";
  EXPECT_EQ(Outcome(unset, false), Outcome(unset, true));
}

}  // namespace
