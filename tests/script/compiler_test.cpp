// The run-time compiler's phases: tokens, resolution, parse errors with their framing, folding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "core/constants.h"
#include "core/error_report.h"
#include "core/variables.h"
#include "script/code_node.h"
#include "script/code_object.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/token_resolve.h"

namespace {

// The functions are registered for their names and argument counts; this body does nothing if one
// is called.
void Nop(ScriptValue&, CInstance*, CInstance*, int, ScriptValue*) {}

class CompilerTest : public ::testing::Test {
 protected:
  // The function, constant and variable tables belong to the process, so they are filled once for
  // the suite. Here f takes any number of arguments, two takes exactly 2, and x becomes a built-in
  // that var may not redeclare.
  static void SetUpTestSuite() {
    Code_Function_Register("f", Nop, -1);
    Code_Function_Register("two", Nop, 2);
    Code_Constant_RegisterBuiltIns();
    Variable_RegisterBuiltIn("x", nullptr, nullptr);
  }
  void SetUp() override { Error_ResetState(); }
};

// The scan's return value is ignored, so a refused text shows up through its token kinds alone.
std::vector<int32_t> Kinds(const char* text) {
  LexTokenList list;
  Lexer_Scan(text, &list);
  std::vector<int32_t> kinds;
  for (const LexToken& t : list) kinds.push_back(t.kind);
  return kinds;
}

std::vector<std::string> Texts(const char* text) {
  LexTokenList list;
  Lexer_Scan(text, &list);
  std::vector<std::string> texts;
  for (const LexToken& t : list) texts.push_back(t.text);
  return texts;
}

TEST_F(CompilerTest, LexerSplitsTokensAsTheScannerReadsThem) {
  struct Case {
    const char* text;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"", {TOKEN_END}},
      {"  // c\n /* x */", {TOKEN_END}},
      {"a<>b", {0, TOKEN_NOT_EQUAL, 0, TOKEN_END}},
      {"a<<=b", {0, TOKEN_SHIFT_LEFT, TOKEN_ASSIGN, 0, TOKEN_END}},
      {"x%=2", {0, TOKEN_MOD, TOKEN_ASSIGN, 1, TOKEN_END}},
      {"Begin IF While begin if", {0, 0, 0, TOKEN_BEGIN, TOKEN_IF, TOKEN_END}},
      {"5.x", {1, 0, TOKEN_END}},
      {"a.b", {0, TOKEN_DOT, 0, TOKEN_END}},
      {"a.5", {0, 1, TOKEN_END}},
      {"1.2.3", {1, 1, TOKEN_END}},
      {"$1Fg", {1, 0, TOKEN_END}},
      {"/*/ x", {0, TOKEN_END}},
      {"\xC3\xA9 a", {0, TOKEN_END}},
      {"a:=b and not c xor d mod e div f", {0, 101, 0, 201, 203, 0, 216, 0, 215, 0, 214, 0, -2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.text), c.kinds) << c.text;
}

TEST_F(CompilerTest, LexerTextsAndPositions) {
  EXPECT_EQ(Texts("1.2.3")[0], "1.2");
  // The second number starts with the dot that ended the first.
  EXPECT_EQ(Texts("1.2.3")[1], ".3");
  EXPECT_EQ(Texts("$")[0], "$");
  EXPECT_EQ(Texts("'say \"hi\"'")[0], "say \"hi\"");
  EXPECT_EQ(Texts("\"it's\"")[0], "it's");
  // An unclosed string takes two of the three appended blanks.
  EXPECT_EQ(Texts("\"a")[0], "a  ");

  LexTokenList list;
  Lexer_Scan("ab 'cd'", &list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].position, 0);
  EXPECT_EQ(list[1].position, 4);  // after the opening quote
  EXPECT_EQ(list[2].position, 7 + 3);  // the end token sits at length + 3
}

TEST_F(CompilerTest, LexerRefusesUnknownCharactersAndOverlongIdentifiers) {
  LexTokenList list;
  // The result is the 0-based offset of the offending character, or -1 when the whole text was
  // accepted.
  EXPECT_EQ(Lexer_Scan("a = #", &list), 4);
  EXPECT_EQ(list.back().kind, TOKEN_ERROR);
  // A name of exactly the maximum length passes, and one more character is refused. The offset 4
  // is where the name starts, not where it grew too long.
  std::string longName(LEX_MAX_IDENTIFIER, 'n');
  EXPECT_EQ(Lexer_Scan(longName.c_str(), &list), -1);
  std::string tooLong = "a = " + longName + "n";
  EXPECT_EQ(Lexer_Scan(tooLong.c_str(), &list), 4);
}

TEST_F(CompilerTest, NumbersResolveCharacterByCharacter) {
  EXPECT_EQ(Compiler_NumberValue("$FF"), 255);
  // A lone dollar sign is a hex number without digits and counts as 0.
  EXPECT_EQ(Compiler_NumberValue("$"), 0);
  EXPECT_EQ(Compiler_NumberValue(".5"), 0.5);
  EXPECT_EQ(Compiler_NumberValue("7."), 7);
  EXPECT_DOUBLE_EQ(Compiler_NumberValue("12.25"), 12.25);
}

// Compiles text and returns the last compile error ("" on success).
std::string CompileError(const char* text, bool expression = false) {
  CCode code(text, expression);
  if (code.Compile("test")) return "";
  const char* e = Error_LastCompile();
  // A failure without a message gets a text of its own, so it cannot be mistaken for the "" of
  // success.
  return e ? e : "(no text)";
}

// Builds the full message a failed program reports. The column is 1-based, whereas token positions
// count from 0, so the "#" of "a = #" at offset 4 is column 5.
std::string Framed(int line, const char* source, int column, const char* message) {
  char buf[512];
  std::snprintf(buf, sizeof(buf), "Error in code at line %d:\n   %s\n\nat position %d: %s", line,
                source, column, message);
  return buf;
}

TEST_F(CompilerTest, ErrorsOfEveryPhaseAreFramedWithLineAndPosition) {
  // Where the text ends too early, the column is one past its end: "a = f(1" has 7 characters and
  // reports 8. A wrong argument count is reported at the closing bracket, and a failed fold of two
  // operands at the right one. "7 div 0.5" divides by 0 because div works with whole numbers. For
  // a text operand the position is that of its first character, after the quote.
  struct Case {
    const char* text;
    int column;  // 1-based, on line 1
    const char* message;
  } cases[] = {
      {"a = #", 5, "Unexpected symbol."},
      {"a = nosuch(1)", 5, "Unknown function or script: nosuch"},
      {"{ a = 1 } b = 2", 11, "Program ends before end of the code."},
      {"a = 1 }", 7, "Unexpected symbol in expression."},
      {"{ a = 1", 8, "Symbol  } expected."},
      {"switch (a) b = 1", 12, "Symbol {  expected."},
      {"for a", 5, "Symbol ( expected."},
      {"for (i = 0; i < 1; i += 1 a = 1", 27, "Symbol ) expected."},
      {"a = f(1 2)", 9, "Symbol , or ) expected."},
      {"a = f(1", 8, "Symbol ) expected."},
      {"a = b[1", 8, "Symbol ] expected."},
      {"a = b[1 2]", 9, "Symbol , or ] expected."},
      {"case 1 a = 1", 8, "Symbol : expected."},
      {"default a = 1", 9, "Symbol : expected."},
      {"do a = 1 while b", 10, "Keyword until expected."},
      {"5 = 1", 3, "Variable name expected."},
      {"a = other.(b)", 11, "Variable name expected."},
      {"a b", 3, "Assignment operator expected."},
      {"var x;", 5, "Cannot redeclare a builtin variable."},
      {"a[1,2,3] = 0", 10, "Only 1- and 2-dimensional arrays are supported."},
      {"a = two(1)", 10, "Wrong number of arguments to function or script. two takes 2 arguments, not 1."},
      {"a = two(1, 2, 3)", 16, "Wrong number of arguments to function or script. two takes 2 arguments, not 3."},
      {"a = two(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", 50,
       "Wrong number of arguments to function or script. A call passes at most 16 arguments, not 17."},
      {"for (;;) a = 1", 8, "Unexpected symbol in expression."},
      {"a = ", 5, "Unexpected symbol in expression."},
      {"if a", 5, "Unexpected end of code reached."},
      {"\"abc\".x = 1", 2, "Left hand side must be a real value."},
      {"x = 1 / 0", 9, "Division by 0."},
      {"x = -\"s\"", 7, "Wrong type of arguments to unary operator."},
      {"x = \"a\" < 1", 11, "Cannot compare arguments."},
      {"x = \"ab\" * 3", 12, "Wrong type of arguments to *."},
      {"x = 7 div 0.5", 11, "Division by 0."},
      {"x = 7 mod 0", 11, "Modulo by 0."},
      {"x = \"a\" ^^ 1", 12, "Wrong type of arguments for ^^."},
      {"x = 1 << \"a\"", 11, "Wrong type of arguments for <<."},
      {"x = 1 >> \"a\"", 11, "Wrong type of arguments for >>."},
      {"x = \"a\" + 1", 11, "Wrong type of arguments to +."},
      {"x = \"a\" - 1", 11, "Wrong type of arguments to -."},
      {"x = \"a\" / 1", 11, "Wrong type of arguments to /."},
      {"x = \"a\" div 1", 13, "Wrong type of arguments to div."},
      {"x = \"a\" mod 1", 13, "Wrong type of arguments to mod."},
      {"x = \"a\" && 1", 12, "Wrong type of arguments for &&."},
      {"x = \"a\" || 1", 12, "Wrong type of arguments for ||."},
      {"x = \"a\" | 1", 11, "Wrong type of arguments for |."},
      {"x = \"a\" & 1", 11, "Wrong type of arguments for &."},
      {"x = \"a\" ^ 1", 11, "Wrong type of arguments for ^."},
  };
  for (const Case& c : cases) {
    // Adds the source text to a failure, since the compared messages alone may not tell which case
    // it was.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CompileError(c.text), Framed(1, c.text, c.column, c.message));
  }
}

TEST_F(CompilerTest, ErrorFramingCountsLinesAndFramesExpressions) {
  EXPECT_EQ(CompileError("a = 1\nb = #\nc = 2"), Framed(2, "b = #", 5, "Unexpected symbol."));
  EXPECT_EQ(CompileError("1 + #", true), "Error in expression: 1 + #\n position 5: Unexpected symbol.");
}

TEST_F(CompilerTest, ParseAcceptsTheLooseForms) {
  // Then, do, the commas between var names and the brackets around a repeat count may be left out,
  // a trailing comma is accepted, and b[] may have no index at all.
  const char* ok[] = {
      "if x then y = 1 else y = 2", "if x y = 1 else y = 2", "var a b, c;", "var;",
      "(a) = 1", "for (; i < 3; i += 1) {}", "a = b[]", "a = b[1,]", "a = f(1,)",
      "while a do b = 1", "with (other) do x = 1", "case 1: default:", "begin a = 1 end",
      "{ a = 1 };;", "repeat 3 a += 1", "a = -b.c",
  };
  for (const char* text : ok) EXPECT_EQ(CompileError(text), "") << text;
  // As an expression the tokens after the first expression are ignored.
  EXPECT_EQ(CompileError("1 2", true), "");
}

// Compiles a program and returns the root for inspection.
struct Compiled {
  // A failed compile leaves ok false, and the tests that depend on the tree assert it before
  // looking inside.
  explicit Compiled(const char* text, bool expression = false) : code(text, expression) {
    ok = code.Compile("tree");
  }
  // The reference points into the code object, so the Compiled value must stay alive while it is
  // used. The index is not checked.
  const CodeNode& Statement(int i) const { return code.m_root.children[i]; }
  CCode code;
  bool ok = false;
};

TEST_F(CompilerTest, PrecedenceGroupsAsTheLevelsSay) {
  // All logical operators share the lowest level, left to right.
  Compiled a("a = b || c && d");
  ASSERT_TRUE(a.ok);
  // Child 0 of an assignment is its target and child 1 its value. The value reads as (b || c) &&
  // d, so the later operator is on top with the earlier one as its left child.
  const CodeNode& v = a.Statement(0).children[1];
  EXPECT_EQ(v.kind, NODE_BINARY);
  EXPECT_EQ(v.value, TOKEN_AND);
  EXPECT_EQ(v.children[0].value, TOKEN_OR);
  // Bitwise binds tighter than comparison.
  Compiled b("a = x & 1 == 0");
  const CodeNode& w = b.Statement(0).children[1];
  // Grouped as (x & 1) == 0, so the comparison ends up on top.
  EXPECT_EQ(w.value, TOKEN_EQUAL);
  EXPECT_EQ(w.children[0].value, TOKEN_BIT_AND);
  // = inside an expression compares.
  Compiled c("if (a = 1) b = 2");
  // The token is the same as for an assignment; the node kind tells that it is a comparison here.
  EXPECT_EQ(c.Statement(0).children[0].value, TOKEN_ASSIGN);
  EXPECT_EQ(c.Statement(0).children[0].kind, NODE_BINARY);
}

TEST_F(CompilerTest, FoldingResolvesTargetsAndConstants) {
  Compiled local("var i; i = 1; global.g = 1; other.o = 2; a[2] = 1; case 2 * 3: case y:");
  ASSERT_TRUE(local.ok);
  // The var statement is a child of its own, so the assignment to i is statement 1.
  const CodeNode& i = local.Statement(1).children[0];
  EXPECT_EQ(i.kind, NODE_RESOLVED_VARIABLE);
  EXPECT_EQ(i.target, TARGET_LOCAL);
  EXPECT_EQ(local.Statement(2).children[0].target, TARGET_GLOBAL);
  EXPECT_EQ(local.Statement(3).children[0].target, TARGET_OTHER);
  // An indexed variable is not turned into the resolved form, which is used for plain names.
  EXPECT_EQ(local.Statement(4).children[0].kind, NODE_VARIABLE);
  // 2 * 3 is folded to 6 before the case is classified, so it counts as a constant; case y has to
  // be evaluated when it is reached.
  EXPECT_EQ(local.Statement(5).kind, NODE_CASE_CONSTANT);
  EXPECT_EQ(local.Statement(5).children[0].constant.real, 6);
  EXPECT_EQ(local.Statement(6).kind, NODE_CASE);

  // A declaration later in the walk does not reach back.
  Compiled late("i = 1; var i;");
  EXPECT_EQ(late.Statement(0).children[0].target, TARGET_BUILTIN);

  Compiled seven("3+4", true);
  ASSERT_TRUE(seven.ok);
  // An expression that folds down to one value is kept as that value, so there is no bytecode to
  // run.
  EXPECT_EQ(seven.code.m_kind, CODE_CONSTANT);
  EXPECT_EQ(seven.code.m_value.real, 7);
  EXPECT_EQ(seven.code.m_pVM, nullptr);

  Compiled joined("\"a\" + \"b\"", true);
  EXPECT_STREQ(ScriptValue_Text(joined.code.m_value), "ab");
}

TEST_F(CompilerTest, CodeObjectsNameAndRefuseRecompiling) {
  CCode code("  ", false);
  ASSERT_TRUE(code.Compile("Object.my obj\tStep"));
  // Each blank and tab in the name becomes an underscore, while the dot stays.
  EXPECT_STREQ(code.m_name, "Object.my_obj_Step");
  EXPECT_EQ(code.m_root.kind, NODE_EMPTY_PROGRAM);
  EXPECT_EQ(code.m_pVM, nullptr);
  // Even a compile that produced an empty program counts, so the second attempt is refused.
  EXPECT_FALSE(code.Compile("again"));
  EXPECT_EQ(std::string(Error_LastCompile()),
            Framed(1, "  ", 1, "Internal Error: Recompiling compiled code."));
}

TEST_F(CompilerTest, NewNamesJoinTheVariableTableEvenWhenCompilingFails) {
  // The name must not be used anywhere else in this process, or it would already be in the table.
  EXPECT_EQ(Code_Variable_FindUser("brand_new_name"), -1);
  // The stray bracket fails in the parser. The name is in the table all the same, so names are
  // entered before parsing succeeds.
  EXPECT_NE(CompileError("brand_new_name = )"), "");
  EXPECT_GE(Code_Variable_FindUser("brand_new_name"), 0);
}

TEST_F(CompilerTest, DeepNestingIsACompileErrorNotACrash) {
  const std::string deepParens = std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_NE(CompileError(("a = " + deepParens).c_str()).find(PARSE_TOO_DEEP), std::string::npos);
  std::string deepBlocks = std::string(5000, '{') + std::string(5000, '}');
  EXPECT_NE(CompileError(deepBlocks.c_str()).find(PARSE_TOO_DEEP), std::string::npos);
  std::string deepUnary = "a = " + std::string(5000, '-') + "1";
  EXPECT_NE(CompileError(deepUnary.c_str()).find(PARSE_TOO_DEEP), std::string::npos);
  std::string longChain = "a = b";
  // A chain has no brackets, but each "+b" puts another node on top of the tree, so it grows as
  // deep as nesting would make it.
  for (int i = 0; i < 5000; ++i) longChain += "+b";
  EXPECT_NE(CompileError(longChain.c_str()).find(PARSE_TOO_DEEP), std::string::npos);
  // Chains inside brackets stack on each other: each stays under the parser's guards, the whole
  // tree does not.
  std::string stacked = "a = " + std::string(60, '(') + "b";
  // Sixty chains of 700 give 42000 operators on one path from the root, although no chain or
  // bracket depth comes near the 5000 used above.
  for (int level = 0; level < 60; ++level) {
    for (int i = 0; i < 700; ++i) stacked += "+b";
    stacked += ")";
  }
  EXPECT_NE(CompileError(stacked.c_str()).find(PARSE_TOO_DEEP), std::string::npos);
  // Skipping the four characters of "a = " leaves the bare expression, so the limit is checked on
  // that path too.
  EXPECT_NE(CompileError(stacked.c_str() + 4, true).find(PARSE_TOO_DEEP), std::string::npos);
  // Nesting that real code uses stays fine.
  std::string fine = "a = " + std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_EQ(CompileError(fine.c_str()), "");
}

TEST_F(CompilerTest, ManyVarNamesGrowTheLocalList) {
  // The names are separated by blanks alone, which var accepts.
  std::string text = "var";
  for (int i = 0; i < 10100; ++i) text += " v" + std::to_string(i);
  text += "; v10050 = 1";
  Compiled many(text.c_str());
  ASSERT_TRUE(many.ok);
  // v10050 comes near the end of the 10100 names, so finding it as a local shows that late entries
  // are kept as well as early ones.
  EXPECT_EQ(many.Statement(1).children[0].target, TARGET_LOCAL);
}

}  // namespace
