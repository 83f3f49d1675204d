/*
 * Keeps script variables by id in 64 hash chains, with a second chain through all nodes for
 * clearing. Nodes come from a process-wide free list in Core_State() before the heap is asked, and
 * Clear puts them back there. Saved data carries names instead of ids; Load turns them back into
 * ids, builds a separate store and swaps it in only once the whole record has been read.
 */
#include "core/variable_list.h"

#include <cstring>

#include "core/buffer.h"
#include "core/console.h"
#include "core/core_state.h"
#include "core/memory_manager.h"
#include "core/variables.h"

CVariableList::CVariableList() : buckets_{}, all_(nullptr), count_(0) {}

CVariableList::~CVariableList() { Clear(); }

int32_t CVariableList::FreeNodeCount() { return Core_State().freeVariableCount; }

void CVariableList::Clear() {
  VariableNode* node = all_;
  while (node) {
    // Read first, because allNext becomes the link of the free list below.
    VariableNode* next = node->allNext;
    ScriptValue_Free(&node->value);
    node->value = ScriptValue{};
    node->bucketNext = nullptr;
    node->allNext = Core_State().freeVariableNodes;
    Core_State().freeVariableNodes = node;
    ++Core_State().freeVariableCount;
    node = next;
  }
  std::memset(buckets_, 0, sizeof buckets_);
  all_ = nullptr;
  count_ = 0;
}

VariableNode* CVariableList::NewNode(int32_t id) {
  VariableNode* node = Core_State().freeVariableNodes;
  if (node) {
    Core_State().freeVariableNodes = node->allNext;
    --Core_State().freeVariableCount;
  } else {
    node = static_cast<VariableNode*>(QV_ALLOC(sizeof(VariableNode)));
  }
  // Overwritten without a free: a recycled node was blanked by Clear, and a new one holds raw
  // memory.
  node->value = ScriptValue{};
  node->id = id;
  // For example, ids 100003 and 100067 both leave 35 modulo 64 and share a chain; the newest node
  // goes to its head.
  int32_t b = BucketOf(id);
  node->bucketNext = buckets_[b];
  buckets_[b] = node;
  node->allNext = all_;
  all_ = node;
  ++count_;
  return node;
}

VariableNode* CVariableList::FindOrCreate(int32_t id) {
  VariableNode* n = Find(id);
  return n ? n : NewNode(id);
}

bool CVariableList::Get(int32_t id, int32_t arrayIndex, ScriptValue* out) {
  Core_ArrayOutOfRange().flag = false;
  if (VariableNode* n = Find(id)) return ScriptValue_GetElement(out, &n->value, arrayIndex);
  ScriptValue_Free(out);
  if (Core_VariableUnsetIsError()) {
    *out = ScriptValue_Real(VARIABLE_UNSET_VALUE);
    return false;
  }
  *out = ScriptValue_Real(0);
  return true;
}

void CVariableList::Set(int32_t id, int32_t arrayIndex, const ScriptValue* value) {
  Core_ArrayOutOfRange().flag = false;
  ScriptValue_SetElement(&FindOrCreate(id)->value, value, arrayIndex);
}

void CVariableList::CopyFrom(const CVariableList* other) {
  if (other == this) return;  // copying a store onto itself keeps it
  Clear();
  if (!other) return;
  for (int32_t b = 0; b < kBuckets; ++b)
    for (VariableNode* n = other->buckets_[b]; n; n = n->bucketNext)
      ScriptValue_DeepCopy(&NewNode(n->id)->value, &n->value);
}

void CVariableList::Save(IBuffer* buffer) const {
  // The count comes first because Load uses it to know how many name and value pairs follow.
  buffer->WriteReal(BUFFER_S32, count_);
  for (int32_t b = 0; b < kBuckets; ++b) {
    for (VariableNode* n = buckets_[b]; n; n = n->bucketNext) {
      buffer->WriteString(Code_Variable_NameOf(n->id));
      ScriptValue_WriteToBuffer(&n->value, buffer);
    }
  }
}

void CVariableList::SwapWith(CVariableList& other) {
  // Nodes stay where they are; only the heads change hands, so owned arrays keep their owners.
  for (int32_t b = 0; b < kBuckets; ++b) {
    VariableNode* t = buckets_[b];
    buckets_[b] = other.buckets_[b];
    other.buckets_[b] = t;
  }
  VariableNode* a = all_;
  all_ = other.all_;
  other.all_ = a;
  int32_t c = count_;
  count_ = other.count_;
  other.count_ = c;
}

bool CVariableList::Load(IBuffer* buffer) {
  ScriptValue countValue{};
  if (!buffer->TryRead(BUFFER_S32, &countValue)) {
    Core_GeneralLog()->Output("Load game failed: variable count missing\n");
    return false;
  }
  double nReal = countValue.real;
  // Each variable takes at least a one-byte name and a four-byte kind.
  if (nReal > static_cast<double>(buffer->Remaining()) / 5.0) {
    Core_GeneralLog()->Output("Load game failed: %.0f variables cannot fit the saved data\n", nReal);
    return false;
  }
  int32_t n = nReal < 1 ? 0 : static_cast<int32_t>(nReal);

  // Each early return below destroys this store, which recycles its nodes and leaves the current
  // variables untouched.
  CVariableList loaded;
  for (int32_t i = 0; i < n; ++i) {
    char* name = nullptr;
    if (!buffer->TryReadString(&name) || !name) {
      QV_FREE(name);
      Core_GeneralLog()->Output("Load game failed: variable %d has no name\n", i);
      return false;
    }
    int32_t id = Code_Variable_FindUser(name);
    bool ok;
    if (id >= 0) {
      VariableNode* node = loaded.Find(id);
      if (!node) node = loaded.NewNode(id);
      // A name that occurs twice in the data reuses its node, so the first value is released and
      // the later one stays.
      ScriptValue_Free(&node->value);
      ok = ScriptValue_ReadFromBuffer(&node->value, buffer);
    } else {
      Core_GeneralLog()->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
      // The value of an unknown name must still be read, or the next name would be looked for in
      // the middle of it.
      ScriptValue scratch{};
      ok = ScriptValue_ReadFromBuffer(&scratch, buffer);
      ScriptValue_Free(&scratch);
    }
    if (!ok) {
      Core_GeneralLog()->Output("Load game failed: bad value of variable \"%s\"\n", name);
      QV_FREE(name);
      return false;
    }
    QV_FREE(name);
  }
  // Afterwards the local store holds the old variables, and its destructor recycles them.
  SwapWith(loaded);
  return true;
}

void CVariableList::Dump(tagIConsole* console) const {
  if (!console) return;
  for (int32_t b = 0; b < kBuckets; ++b) {
    for (VariableNode* n = buckets_[b]; n; n = n->bucketNext) {
      console->Output("%s(%d) = ", Code_Variable_NameOf(n->id), n->id);
      ScriptValue_Print(console, &n->value);
      console->Output("\n");
    }
  }
}
