/*
 * Builds the tree of CodeNodes for a program or a single expression from resolved tokens, by
 * recursive descent. Control runs from Statement through ParseExpression and the binary levels
 * down to Postfix and Primary, which come back up for brackets, arguments and indexes. Each method
 * fills a node its caller has already placed in the tree and leaves the current token just behind
 * what it parsed. The first error sets a flag that makes the loops and callers unwind, so no
 * exceptions are used. The two entry points clear the error state, parse, and then measure the
 * finished tree.
 */
#include "script/parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/builtin_table.h"
#include "script/code_node.h"
#include "script/code_object.h"
#include "script/compile_error.h"
#include "script/token_resolve.h"

namespace {

// Operators of the binary levels, lowest binding first.
constexpr int32_t kLogical[] = {TOKEN_AND, TOKEN_OR, TOKEN_XOR};
// Inside an expression = and := compare. In a = b = c the first = belongs to Assignment and the
// second lands here, so a receives the result of b = c.
constexpr int32_t kComparison[] = {TOKEN_ASSIGN,        TOKEN_LESS,          TOKEN_LESS_EQUAL,
                                   TOKEN_EQUAL,         TOKEN_NOT_EQUAL,     TOKEN_GREATER_EQUAL,
                                   TOKEN_GREATER};
// These bind tighter than comparisons, unlike in C: a & 1 == 0 groups as (a & 1) == 0.
constexpr int32_t kBitwise[] = {TOKEN_BIT_OR, TOKEN_BIT_AND, TOKEN_BIT_XOR};
constexpr int32_t kShift[] = {TOKEN_SHIFT_LEFT, TOKEN_SHIFT_RIGHT};
constexpr int32_t kAdditive[] = {TOKEN_PLUS, TOKEN_MINUS};
constexpr int32_t kMultiplicative[] = {TOKEN_TIMES, TOKEN_DIVIDE, TOKEN_DIV, TOKEN_MOD};

struct Level {
  const int32_t* ops;
  size_t count;
};
// The row number is the level BinaryLevel works at, and a later row binds tighter. Operators in
// one row are equal and group from the left: a || b && c is (a || b) && c.
constexpr Level kLevels[] = {
    {kLogical, std::size(kLogical)},   {kComparison, std::size(kComparison)},
    {kBitwise, std::size(kBitwise)},   {kShift, std::size(kShift)},
    {kAdditive, std::size(kAdditive)}, {kMultiplicative, std::size(kMultiplicative)},
};
constexpr int kLevelCount = static_cast<int>(std::size(kLevels));

constexpr int32_t kAssignOps[] = {TOKEN_ASSIGN,     TOKEN_ASSIGN_PLUS, TOKEN_ASSIGN_MINUS,
                                  TOKEN_ASSIGN_TIMES, TOKEN_ASSIGN_DIVIDE, TOKEN_ASSIGN_OR,
                                  TOKEN_ASSIGN_AND, TOKEN_ASSIGN_XOR};

bool Contains(const int32_t* ops, size_t n, int32_t kind) {
  return std::find(ops, ops + n, kind) != ops + n;
}

// Parses once per object, since the position and the failure flag are not reset. The token list is
// held by reference and must outlive the parser. It must not be empty either, because Cur falls
// back on its last token; the entry points handle an empty list themselves.
class Parser {
 public:
  Parser(CCode* code, const std::vector<ResolvedToken>& tokens) : code_(code), tokens_(tokens) {}

  bool Program(CodeNode* root) {
    CodeNode_Reset(root, Cur().position);
    if (Cur().kind == TOKEN_END) {
      root->kind = NODE_EMPTY_PROGRAM;
      return true;
    }
    // A program that opens with a brace is that one block, with no extra root around it, so only
    // semicolons may follow its closing brace: { x = 1 } y = 2 is refused, y = 2 { x = 1 } is not.
    if (Cur().kind == TOKEN_BEGIN) {
      Statement(root);
      if (!failed_ && Cur().kind != TOKEN_END) Error("Program ends before end of the code.");
      return !failed_;
    }
    root->kind = NODE_BLOCK;
    while (!failed_ && Cur().kind != TOKEN_END) Statement(CodeNode_AddChild(root, Cur().position));
    return !failed_;
  }

  bool Expression(CodeNode* root) {
    CodeNode_Reset(root, Cur().position);
    if (Cur().kind == TOKEN_END) {
      root->kind = NODE_CONSTANT;
      root->constant = ScriptValue_Real(0);
      return true;
    }
    ParseExpression(root);
    return !failed_;
  }

 private:
  // Counts one level of nesting (and of height) for the life of the guard.
  struct Nest {
    // Statement and Primary each hold one of these, and every recursive path of the parser runs
    // through one of the two, so the limits bound the call stack. The constructor can only record
    // an error, so its user must test failed_ right after it. Both counts are raised even then,
    // which keeps the destructor balanced.
    Parser* p;
    explicit Nest(Parser* parser) : p(parser) {
      ++p->nesting_;
      ++p->height_;
      if (p->nesting_ > PARSE_MAX_NESTING || p->height_ > PARSE_MAX_HEIGHT) p->Error(PARSE_TOO_DEEP);
    }
    ~Nest() {
      --p->nesting_;
      --p->height_;
    }
  };

  const ResolvedToken& Cur() const {
    return pos_ < tokens_.size() ? tokens_[pos_] : tokens_.back();
  }
  int32_t Kind() const { return tokens_.empty() ? TOKEN_END : Cur().kind; }
  void Advance() {
    if (pos_ < tokens_.size()) ++pos_;
  }
  void Error(const char* message) {
    // The first message wins; those raised while the calls unwind are dropped. The position is
    // that of the current token, so report before advancing past the culprit.
    if (failed_) return;
    failed_ = true;
    Compiler_Error(code_, tokens_.empty() ? 0 : Cur().position, message);
  }
  // Consumes the token of the given kind, else records the message.
  bool Expect(int32_t kind, const char* message) {
    // On a mismatch the token stays current, and the error points at it.
    if (Kind() != kind) {
      Error(message);
      return false;
    }
    Advance();
    return true;
  }
  // Keyword statements carry the position of the token after the keyword.
  void StartKeyword(CodeNode* node, int32_t kind) {
    Advance();
    node->kind = kind;
    node->position = Cur().position;
  }

  // Parses one statement together with the semicolons behind it. Callers rely on that: an else may
  // follow a semicolon, and blocks need no handling of separators.
  void Statement(CodeNode* node) {
    Nest nest(this);
    CodeNode_Reset(node, Cur().position);
    if (failed_) return;
    switch (Kind()) {
      case TOKEN_FUNCTION:
        Call(node);
        break;
      case TOKEN_BEGIN:
        StartKeyword(node, NODE_BLOCK);
        StatementsUntilClose(node);
        break;
      case TOKEN_IF:
        StartKeyword(node, NODE_IF);
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        // The word then is optional, as do is for while and with. Parentheses around the condition
        // are not required; they are simply part of the expression.
        if (Kind() == TOKEN_THEN) Advance();
        Statement(CodeNode_AddChild(node, Cur().position));
        // In if (a) b = 1; else b = 2; the inner Statement has already consumed the first
        // semicolon, so else is the current token here.
        if (!failed_ && Kind() == TOKEN_ELSE) {
          Advance();
          Statement(CodeNode_AddChild(node, Cur().position));
        }
        break;
      case TOKEN_WHILE:
      case TOKEN_WITH: {
        // Kind() is evaluated before StartKeyword advances, so it still sees the keyword; the same
        // holds for var and globalvar below.
        StartKeyword(node, Kind() == TOKEN_WHILE ? NODE_WHILE : NODE_WITH);
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        if (Kind() == TOKEN_DO) Advance();
        Statement(CodeNode_AddChild(node, Cur().position));
        break;
      }
      case TOKEN_DO:
        StartKeyword(node, NODE_DO);
        Statement(CodeNode_AddChild(node, Cur().position));
        if (failed_ || !Expect(TOKEN_UNTIL, "Keyword until expected.")) break;
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        break;
      case TOKEN_FOR:
        StartKeyword(node, NODE_FOR);
        if (!Expect(TOKEN_OPEN, "Symbol ( expected.")) break;
        // The children are start, condition, step and body, in that order. For i = 0; i < 3; i +=
        // 1 this call takes the first semicolon along with the start statement, while
        // ParseExpression leaves the second for the test after it.
        Statement(CodeNode_AddChild(node, Cur().position));
        if (Kind() == TOKEN_SEMICOLON) Advance();
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        if (Kind() == TOKEN_SEMICOLON) Advance();
        Statement(CodeNode_AddChild(node, Cur().position));
        if (failed_ || !Expect(TOKEN_CLOSE, "Symbol ) expected.")) break;
        Statement(CodeNode_AddChild(node, Cur().position));
        break;
      case TOKEN_REPEAT:
        StartKeyword(node, NODE_REPEAT);
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        Statement(CodeNode_AddChild(node, Cur().position));
        break;
      case TOKEN_EXIT:
      case TOKEN_BREAK:
      case TOKEN_CONTINUE:
        // The token kind serves directly as the node kind. Without StartKeyword the position stays
        // on the keyword itself, as nothing follows it.
        node->kind = Kind();
        Advance();
        break;
      case TOKEN_RETURN:
        StartKeyword(node, NODE_RETURN);
        // The value is mandatory: a bare return; fails in Primary, which finds the semicolon
        // instead of an operand.
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        break;
      case TOKEN_SWITCH:
        StartKeyword(node, NODE_SWITCH);
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        if (failed_ || !Expect(TOKEN_BEGIN, "Symbol {  expected.")) break;
        // The body stays flat: after the switch value, case and default labels are children of the
        // switch node, side by side with the statements they introduce.
        StatementsUntilClose(node);
        break;
      case TOKEN_CASE:
        StartKeyword(node, NODE_CASE);
        ParseExpression(CodeNode_AddChild(node, Cur().position));
        if (!failed_) Expect(TOKEN_COLON, "Symbol : expected.");
        break;
      case TOKEN_DEFAULT:
        StartKeyword(node, NODE_DEFAULT);
        Expect(TOKEN_COLON, "Symbol : expected.");
        break;
      case TOKEN_VAR:
      case TOKEN_GLOBALVAR:
        StartKeyword(node, Kind());
        // Commas are optional, so the list runs on until a token that is not a variable. Without a
        // semicolon after var a, a following b = 1 would lose its b to the declaration.
        while (!failed_ && Kind() == TOKEN_VARIABLE) {
          if (Cur().id < VARIABLE_ID_USER_BASE) {
            Error("Cannot redeclare a builtin variable.");
            break;
          }
          CodeNode* name = CodeNode_AddChild(node, Cur().position);
          name->kind = NODE_CONSTANT;
          // The id goes into value; the node's constant is not used for a declared name.
          name->value = Cur().id;
          Advance();
          if (Kind() == TOKEN_COMMA) Advance();
        }
        break;
      case TOKEN_SEMICOLON:
        // An empty statement keeps the kind that CodeNode_Reset gave the node.
        Advance();
        break;
      case TOKEN_END:
        Error("Unexpected end of code reached.");
        break;
      default:
        Assignment(node);
        break;
    }
    while (!failed_ && Kind() == TOKEN_SEMICOLON) Advance();
  }

  // Statements of a block or switch body, appended to node, up to and including the closing brace.
  void StatementsUntilClose(CodeNode* node) {
    while (!failed_) {
      if (Kind() == TOKEN_END_BLOCK) {
        Advance();
        return;
      }
      // Tested here so that the message names the missing brace; Statement would report the end of
      // the code in general terms.
      if (Kind() == TOKEN_END) {
        Error("Symbol  } expected.");
        return;
      }
      Statement(CodeNode_AddChild(node, Cur().position));
    }
  }

  void Assignment(CodeNode* node) {
    node->kind = NODE_ASSIGN;
    CodeNode* target = CodeNode_AddChild(node, Cur().position);
    // Must not be ParseExpression: that would read the = of a = 1 as a comparison and leave no
    // assignment operator behind. Postfix stops in front of it, yet still accepts targets such as
    // a.b[2].
    Postfix(target);
    if (failed_) return;
    if (target->kind != NODE_VARIABLE) {
      Error("Variable name expected.");
      return;
    }
    if (!Contains(kAssignOps, std::size(kAssignOps), Kind())) {
      Error("Assignment operator expected.");
      return;
    }
    node->value = Kind();
    Advance();
    ParseExpression(CodeNode_AddChild(node, Cur().position));
  }

  void ParseExpression(CodeNode* node) { BinaryLevel(node, 0); }

  // Parses operands at the next tighter level and joins them with operators of this one. The node
  // always holds the expression so far; each further operator moves it down into a new left child.
  // For 10 - 4 - 3 the node is first 10 - 4, then (10 - 4) - 3. Past the last level it hands over
  // to Postfix.
  void BinaryLevel(CodeNode* node, int level) {
    if (level == kLevelCount) {
      Postfix(node);
      return;
    }
    BinaryLevel(node, level + 1);
    const Level& ops = kLevels[level];
    int32_t chain = 0;
    while (!failed_ && Contains(ops.ops, ops.count, Kind())) {
      // A left-leaning chain adds one to the height of the tree per operator.
      ++chain;
      // The count is raised before the test, so chain includes a refused operator too and the
      // subtraction at the end restores height_ exactly.
      if (++height_ > PARSE_MAX_HEIGHT) {
        Error(PARSE_TOO_DEEP);
        break;
      }
      int32_t op = Kind();
      Advance();
      CodeNode left;
      CodeNode_Move(&left, node);
      node->kind = NODE_BINARY;
      node->value = op;
      node->position = left.position;
      CodeNode* l = CodeNode_AddChild(node, left.position);
      // The left child is filled before the right one is added. Keep that order: no pointer to a
      // child then has to survive another CodeNode_AddChild on the same node.
      CodeNode_Move(l, &left);
      // One level tighter, so an equal operator to the right is left for this loop; calling the
      // same level would group 10 - 4 - 3 as 10 - (4 - 3).
      BinaryLevel(CodeNode_AddChild(node, Cur().position), level + 1);
    }
    height_ -= chain;
  }

  // Parses a primary and the member accesses after it. The last name ends up on top: a.b.c is
  // variable c, whose first child is b, whose first child is a.
  void Postfix(CodeNode* node) {
    Primary(node);
    int32_t dots = 0;
    while (!failed_ && Kind() == TOKEN_DOT) {
      Advance();
      if (Kind() != TOKEN_VARIABLE) {
        Error("Variable name expected.");
        break;
      }
      // Each member access puts the expression so far one level deeper.
      ++dots;
      if (++height_ > PARSE_MAX_HEIGHT) {
        Error(PARSE_TOO_DEEP);
        break;
      }
      CodeNode targetExpr;
      CodeNode_Move(&targetExpr, node);
      // Variable also reads an index after the name, so a.b[1].c works. It adds the target child
      // before it can fail, so children[0] exists below even after an error.
      Variable(node);
      // The expression so far replaces the default target.
      CodeNode_FreeTree(&node->children[0]);
      CodeNode_Move(&node->children[0], &targetExpr);
    }
    height_ -= dots;
  }

  void Primary(CodeNode* node) {
    Nest nest(this);
    CodeNode_Reset(node, Cur().position);
    if (failed_) return;
    switch (Kind()) {
      case TOKEN_VALUE:
        node->kind = NODE_CONSTANT;
        // Copied because the token list is const and stays with the caller.
        ScriptValue_Copy(&node->constant, &Cur().value);
        Advance();
        break;
      case TOKEN_FUNCTION:
        Call(node);
        break;
      case TOKEN_VARIABLE:
        Variable(node);
        break;
      case TOKEN_OPEN:
        Advance();
        // Parses into the same node, so parentheses shape the tree without a node of their own;
        // the guard above still counts them as nesting.
        ParseExpression(node);
        if (!failed_) Expect(TOKEN_CLOSE, "Symbol ) expected.");
        break;
      case TOKEN_NOT:
      case TOKEN_PLUS:
      case TOKEN_MINUS:
      case TOKEN_BIT_NOT:
        node->kind = NODE_UNARY;
        node->value = Kind();
        Advance();
        // The operand is a Postfix, so a unary operator takes member accesses with it but no
        // binary operator: -a.b + c is (-(a.b)) + c.
        Postfix(CodeNode_AddChild(node, Cur().position));
        break;
      default:
        Error("Unexpected symbol in expression.");
        break;
    }
  }

  // The first child is the target, and up to two index expressions follow it. The node is reset
  // here because Postfix calls this on a node whose contents it has just moved away.
  void Variable(CodeNode* node) {
    CodeNode_Reset(node, Cur().position);
    node->kind = NODE_VARIABLE;
    node->value = Cur().id;
    Advance();
    CodeNode* target = CodeNode_AddChild(node, Cur().position);
    target->kind = NODE_CONSTANT;
    // The target of a bare name; Postfix swaps it for the expression in front of a dot.
    target->constant = ScriptValue_Real(TARGET_BUILTIN);
    if (Kind() != TOKEN_OPEN_INDEX) return;
    Advance();
    int32_t indexes = 0;
    while (!failed_) {
      // Tested before each index, so a[] yields no index and the trailing comma of a[1,] adds
      // none.
      if (Kind() == TOKEN_CLOSE_INDEX) {
        Advance();
        break;
      }
      if (Kind() == TOKEN_END) {
        Error("Symbol ] expected.");
        return;
      }
      // Only two indexes are kept; more are parsed (to find the bracket) and then refused.
      CodeNode scratch{};
      CodeNode* index = indexes < 2 ? CodeNode_AddChild(node, Cur().position) : &scratch;
      ParseExpression(index);
      // Comes before the test of failed_ so that a refused third index is freed even when parsing
      // it failed.
      CodeNode_FreeTree(&scratch);
      ++indexes;
      if (failed_) return;
      if (Kind() == TOKEN_COMMA) {
        Advance();
      } else if (Kind() == TOKEN_CLOSE_INDEX) {
        Advance();
        break;
      } else if (Kind() == TOKEN_END) {
        Error("Symbol ] expected.");
        return;
      } else {
        Error("Symbol , or ] expected.");
        return;
      }
    }
    // Waits for the closing bracket, so a syntax error inside the brackets is reported in
    // preference to this one.
    if (!failed_ && indexes > 2) Error("Only 1- and 2-dimensional arrays are supported.");
  }

  // The name a call begins with in the source text.
  std::string NameAt(int32_t position) const {
    const char* text = code_ && code_->m_text ? code_->m_text : "";
    const size_t length = std::strlen(text);
    // A negative or too large position is moved to the end of the text and gives an empty name.
    size_t end = position < 0 ? length : static_cast<size_t>(position);
    if (end > length) end = length;
    const size_t start = end;
    while (end < length && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    return std::string(text + start, end - start);
  }

  // The argument-count error with what the function takes after it.
  std::string ArgumentCountMessage(int32_t callAt, int32_t count, int32_t declared) const {
    std::string m = "Wrong number of arguments to function or script. ";
    const std::string given = ", not " + std::to_string(count) + ".";
    // The limit is checked first, so a call that breaks it is told about the limit whatever the
    // function declares. A negative declared count cannot get past this return, because Call
    // reports an error only for an exceeded limit or a declared count of 0 or more.
    if (count > PARSE_MAX_ARGUMENTS)
      return m + "A call passes at most " + std::to_string(PARSE_MAX_ARGUMENTS) + " arguments" + given;
    m += NameAt(callAt) + " takes ";
    if (declared == 0) return m + "no arguments" + given;
    return m + std::to_string(declared) + (declared == 1 ? " argument" : " arguments") + given;
  }

  // Relies on the node having been reset, which Statement and Primary both do before calling it.
  void Call(CodeNode* node) {
    node->kind = NODE_CALL;
    node->value = Cur().id;
    // Saved before the token is passed, since the error message reads the function's name from the
    // source text there.
    const int32_t callAt = Cur().position;
    Advance();
    if (!Expect(TOKEN_OPEN, "Symbol ( expected.")) return;
    int32_t count = 0;
    while (!failed_) {
      if (Kind() == TOKEN_CLOSE) break;
      if (Kind() == TOKEN_END) {
        Error("Symbol ) expected.");
        return;
      }
      // Arguments beyond the limit are parsed (to find the parenthesis) but not kept.
      CodeNode scratch{};
      CodeNode* arg = count < PARSE_MAX_ARGUMENTS ? CodeNode_AddChild(node, Cur().position) : &scratch;
      ParseExpression(arg);
      CodeNode_FreeTree(&scratch);
      ++count;
      if (failed_) return;
      if (Kind() == TOKEN_COMMA) {
        Advance();
      } else if (Kind() == TOKEN_CLOSE) {
        // The closing parenthesis stays current until the count has been checked, so a wrong count
        // is reported at that parenthesis.
        break;
      } else if (Kind() == TOKEN_END) {
        Error("Symbol ) expected.");
        return;
      } else {
        Error("Symbol , or ) expected.");
        return;
      }
    }
    if (failed_) return;
    int32_t declared = Code_Function_ArgCount(node->value);
    // A negative declared count turns off the exact comparison and leaves just the upper limit.
    bool wrong = count > PARSE_MAX_ARGUMENTS || (declared >= 0 && count != declared);
    if (wrong) {
      Error(ArgumentCountMessage(callAt, count, declared).c_str());
      return;
    }
    Advance();  // the closing parenthesis
  }

  CCode* code_;
  const std::vector<ResolvedToken>& tokens_;
  size_t pos_ = 0;
  // Counts the live Nest guards, that is, recursion alone.
  int32_t nesting_ = 0;
  // Also counts the operators and dots of the chains being parsed, which deepen the tree without
  // deepening the recursion. Whatever a method adds it must take off again before it returns.
  int32_t height_ = 0;
  bool failed_ = false;
};

// The guards above bound the parser's own recursion, but a chain of operators inside brackets
// can sit on top of another chain, so the finished tree may still be deeper than they saw. The
// folder, the code generator and the interpreter recurse over it: measure it without recursion.
bool CheckHeight(CCode* code, const CodeNode* root) {
  // The pending nodes are kept on a heap-allocated stack, each with its depth. The root counts as
  // 1, so a tree of exactly PARSE_MAX_HEIGHT levels passes.
  std::vector<std::pair<const CodeNode*, int32_t>> pending{{root, 1}};
  while (!pending.empty()) {
    // Taken by value, because pop_back destroys the entry.
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > PARSE_MAX_HEIGHT) {
      Compiler_Error(code, node->position, PARSE_TOO_DEEP);
      return false;
    }
    for (int32_t i = 0; i < node->childCount; ++i) pending.emplace_back(&node->children[i], depth + 1);
  }
  return true;
}

}  // namespace

bool Compiler_ParseProgram(CCode* code, const ResolvedTokenList& tokens, CodeNode* root) {
  Compiler_ClearError();
  if (tokens.tokens.empty()) {
    CodeNode_Reset(root, 0);
    root->kind = NODE_EMPTY_PROGRAM;
    return true;
  }
  // The height is measured only after a successful parse, so the parser's own error is not
  // replaced. After a failure root still holds what was built so far.
  return Parser(code, tokens.tokens).Program(root) && CheckHeight(code, root);
}

bool Compiler_ParseExpression(CCode* code, const ResolvedTokenList& tokens, CodeNode* root) {
  Compiler_ClearError();
  if (tokens.tokens.empty()) {
    CodeNode_Reset(root, 0);
    root->kind = NODE_CONSTANT;
    // An empty expression counts as the number 0, just as Parser::Expression treats a list that
    // starts with the end token.
    root->constant = ScriptValue_Real(0);
    return true;
  }
  return Parser(code, tokens.tokens).Expression(root) && CheckHeight(code, root);
}
