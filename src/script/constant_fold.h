// Last phase of the run-time compiler: folds operations on constants, marks names declared with
// `var` as local and turns variables with a constant target into resolved variables.
#pragma once

class CCode;
struct CodeNode;

bool Compiler_FoldConstants(CCode* code, CodeNode* root);
// The compiler's shutdown hook; nothing to release.
void Compiler_Shutdown();
