// The parse tree of code compiled from text. The parser builds it, constant folding rewrites it in
// place, and the code generator and the tree interpreter walk it. Operators are named by their
// token kinds (lexer.h).
#pragma once

#include <cstdint>

#include "core/script_value.h"

enum CodeNodeKind : int32_t {
  NODE_EMPTY_PROGRAM = -2,
  NODE_EMPTY = -1,            // a lone `;`
  NODE_CONSTANT = 5,          // constant field holds the value
  NODE_CALL = 6,              // value: function id; children: 0..16 arguments
  NODE_VARIABLE = 7,          // value: variable id; children: target, then 0..2 indexes
  NODE_RESOLVED_VARIABLE = 8, // made by folding; target field set; child 0: the constant target
  NODE_IF = 13,               // condition, then, optional else
  NODE_WHILE = 16,            // condition, body
  NODE_DO = 17,               // body, condition
  NODE_FOR = 18,              // initial statement, condition, step statement, body
  NODE_REPEAT = 20,           // count, body
  NODE_EXIT = 21,
  NODE_BREAK = 22,
  NODE_CONTINUE = 23,
  NODE_WITH = 24,             // target, body
  NODE_RETURN = 25,           // value
  NODE_SWITCH = 26,           // value, then every statement of the body (labels included)
  NODE_CASE = 27,             // value
  NODE_DEFAULT = 28,
  NODE_VAR = 29,              // one constant node per name, value = variable id
  NODE_GLOBALVAR = 30,        // likewise
  NODE_CASE_CONSTANT = 31,    // made by folding; child 0 is a constant node
  NODE_ASSIGN = 101,          // value: 101..105, 114..116; children: variable (7 or 8), value
  NODE_BLOCK = 1000,          // statements in order
  NODE_UNARY = 1010,          // value: 203, 210, 211 or 220; child: operand
  NODE_BINARY = 1011,         // value: operator token kind; children: left, right
};

struct CodeNode {
  int32_t kind;
  int32_t value;     // operator code, function id or variable id
  int32_t target;    // instance target of a resolved variable
  // Filled by the tree interpreter the first time it runs the tree (both 0 before): the frame
  // slot of a local variable (on a program's root: how many slots the run needs), and the
  // node's specialised form. They sit in what would be padding, so nodes keep their size.
  int32_t slot;
  ScriptValue constant;  // owned
  int32_t childCount;
  int32_t shape;
  CodeNode* children;    // owned array of childCount nodes, null when empty
  int32_t position;      // byte offset into the code text, for error messages
};
static_assert(sizeof(CodeNode) == 64);

// Frees the node's subtree and constant, then starts it as an empty statement at position.
void CodeNode_Reset(CodeNode* node, int32_t position);
// Frees the constants and child arrays of the whole subtree; the node itself is left all zero
// (and freed too when freeNode is set: only for nodes allocated with CodeNode_New).
void CodeNode_FreeTree(CodeNode* node, bool freeNode = false);
// Appends a child (reset, at position) and returns it; pointers to earlier children stay valid
// only until the next append.
CodeNode* CodeNode_AddChild(CodeNode* node, int32_t position);
// Moves the contents of src into dst (dst must be empty); src is left all zero.
void CodeNode_Move(CodeNode* dst, CodeNode* src);
