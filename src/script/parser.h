// Third phase of the run-time compiler: recursive descent over the resolved tokens into the parse
// tree (code_node.h).
#pragma once

#include <cstdint>

class CCode;
class ResolvedTokenList;
struct CodeNode;

// Bounds on the shape of a tree, so that the parser, the folder, the code generator and the
// interpreter never recurse without limit: nesting of statements and parenthesised or unary
// expressions, and the total height including chains of binary operators.
constexpr int32_t PARSE_MAX_NESTING = 256;
constexpr int32_t PARSE_MAX_HEIGHT = 1000;
constexpr const char* PARSE_TOO_DEEP = "Code is nested too deeply.";
constexpr int32_t PARSE_MAX_ARGUMENTS = 16;

bool Compiler_ParseProgram(CCode* code, const ResolvedTokenList& tokens, CodeNode* root);
bool Compiler_ParseExpression(CCode* code, const ResolvedTokenList& tokens, CodeNode* root);
