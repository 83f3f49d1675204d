/*
 * Keeps the storage of the parse tree, in which a node holds its children by value in one array
 * that it owns. Growing an array may therefore move the nodes in it, and freeing a tree releases
 * the constants in an array before the array itself. Reset frees a node's old contents before it
 * starts again, while a move hands them over without a copy.
 */
#include "script/code_node.h"

#include <cstring>
#include <vector>

#include "core/memory_manager.h"

// Freeing walks with an explicit stack: a tree that failed the parser's depth check must still
// be freed without deep recursion.
void CodeNode_FreeTree(CodeNode* node, bool freeNode) {
  if (!node) return;
  std::vector<std::pair<CodeNode*, int32_t>> pending;
  if (node->children) pending.emplace_back(node->children, node->childCount);
  ScriptValue_Free(&node->constant);
  node->children = nullptr;
  node->childCount = 0;
  while (!pending.empty()) {
    auto [array, count] = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < count; ++i) {
      CodeNode* c = &array[i];
      ScriptValue_Free(&c->constant);
      // Queued before the fields are cleared, because this array holds the only pointer to the
      // grandchildren.
      if (c->children) pending.emplace_back(c->children, c->childCount);
      c->children = nullptr;
      c->childCount = 0;
    }
    QV_FREE(array);
  }
  if (freeNode) QV_FREE(node);
  else std::memset(node, 0, sizeof(*node));
}

void CodeNode_Reset(CodeNode* node, int32_t position) {
  CodeNode_FreeTree(node);
  node->kind = -1;
  node->position = position;
}

CodeNode* CodeNode_AddChild(CodeNode* node, int32_t position) {
  int32_t n = node->childCount;
  // Geometric growth: long statement lists and declarations stay linear to build.
  size_t need = sizeof(CodeNode) * static_cast<size_t>(n + 1);
  if (MemoryManager::BlockSize(node->children) < need) {
    // With 4 children a fifth needs 320 bytes; a smaller block grows to 8 nodes, 512 bytes.
    size_t grown = sizeof(CodeNode) * static_cast<size_t>(n < 4 ? 4 : n * 2);
    node->children = static_cast<CodeNode*>(QV_REALLOC(node->children, grown));
  }
  node->childCount = n + 1;
  CodeNode* c = &node->children[n];
  std::memset(c, 0, sizeof(*c));
  c->kind = -1;
  c->position = position;
  return c;
}

void CodeNode_Move(CodeNode* dst, CodeNode* src) {
  std::memcpy(dst, src, sizeof(*dst));
  std::memset(src, 0, sizeof(*src));
}
