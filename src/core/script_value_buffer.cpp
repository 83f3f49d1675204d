// The binary form of script values inside buffers (saved games, variable stores). Reading treats
// the bytes as untrusted: every count is checked against the bytes left and the array limits,
// and nesting is bounded.
#include <cstring>

#include "core/buffer.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/script_value.h"
#include "core/text_block.h"

namespace {

constexpr int32_t kMaxEntries = ARRAY_ROW_STRIDE;  // rows per array and items per row
constexpr int32_t kMinValueBytes = 4;              // the kind word

void WriteAt(const ScriptValue* v, IBuffer* buffer, int depth) {
  const int32_t kind = static_cast<int32_t>(v->kind);
  buffer->WriteReal(BUFFER_S32, kind);
  if (kind < 0) return;
  if (kind == VALUE_REAL || kind == VALUE_STRING) {
    buffer->WriteReal(BUFFER_F64, kind == VALUE_REAL ? v->real : 0.0);
    buffer->WriteString(kind == VALUE_STRING ? v->str : nullptr);
    return;
  }
  if (kind != VALUE_ARRAY) return;
  const ScriptArray* block = v->arr;
  // Arrays nested past the bound are written empty, so a self-referencing block cannot recurse.
  if (!block || depth >= SCRIPT_VALUE_MAX_DEPTH) {
    buffer->WriteReal(BUFFER_S32, 0);
    return;
  }
  buffer->WriteReal(BUFFER_S32, block->rowCount);
  for (int32_t r = 0; r < block->rowCount; ++r) {
    const ScriptArrayRow& row = block->rows[r];
    buffer->WriteReal(BUFFER_S32, row.length);
    for (int32_t i = 0; i < row.length; ++i) WriteAt(&row.items[i], buffer, depth + 1);
  }
}

bool ReadCount(IBuffer* buffer, int32_t* out) {
  ScriptValue n{};
  if (!buffer->TryRead(BUFFER_S32, &n)) return false;
  if (n.real < 0 || n.real > kMaxEntries) return false;
  *out = static_cast<int32_t>(n.real);
  // Every entry that follows takes at least four bytes.
  return int64_t{*out} * kMinValueBytes <= buffer->Remaining();
}

bool ReadAt(ScriptValue* v, IBuffer* buffer, int depth) {
  ScriptValue kindValue{};
  if (!buffer->TryRead(BUFFER_S32, &kindValue)) return false;
  const int32_t kind = static_cast<int32_t>(kindValue.real);
  v->kind = static_cast<uint32_t>(kind);
  v->ptr = nullptr;
  v->real = 0;
  if (kind < 0) return true;
  if (kind == VALUE_REAL || kind == VALUE_STRING) {
    ScriptValue number{};
    char* text = nullptr;
    if (!buffer->TryRead(BUFFER_F64, &number) || !buffer->TryReadString(&text)) return false;
    v->real = number.real;
    if (kind == VALUE_STRING) v->str = Text_Share(text);
    QV_FREE(text);
    return true;
  }
  if (kind != VALUE_ARRAY) return true;
  // The writer stops at the same depth (arrays there are written empty), so everything it writes
  // reads back.
  if (depth > SCRIPT_VALUE_MAX_DEPTH) return false;
  ScriptArray* block = ScriptArray_Create(v);
  v->arr = block;
  int32_t rows;
  if (!ReadCount(buffer, &rows)) return false;
  if (rows > 0) {
    block->rows = static_cast<ScriptArrayRow*>(QV_ALLOC(sizeof(ScriptArrayRow) * static_cast<size_t>(rows)));
    block->rowCount = rows;
  }
  for (int32_t r = 0; r < rows; ++r) {
    int32_t length;
    if (!ReadCount(buffer, &length)) return false;
    ScriptArrayRow& row = block->rows[r];
    if (length > 0) {
      row.items = static_cast<ScriptValue*>(QV_ALLOC(sizeof(ScriptValue) * static_cast<size_t>(length)));
      row.length = length;
    }
    for (int32_t i = 0; i < length; ++i)
      if (!ReadAt(&row.items[i], buffer, depth + 1)) return false;
  }
  return true;
}

}  // namespace

void ScriptValue_WriteToBuffer(const ScriptValue* v, IBuffer* buffer) {
  if (v && buffer) WriteAt(v, buffer, 0);
}

bool ScriptValue_ReadFromBuffer(ScriptValue* v, IBuffer* buffer) {
  ScriptValue_Free(v);
  *v = ScriptValue{};
  if (!buffer) return false;
  if (ReadAt(v, buffer, 0)) return true;
  // Drop whatever was built (the kind word may be a marked or unknown one: free by kind).
  if (ScriptValue_Kind(*v) == VALUE_STRING || ScriptValue_Kind(*v) == VALUE_ARRAY) ScriptValue_Free(v);
  *v = ScriptValue{};
  Core_GeneralLog()->Output("Failed to read a value from the buffer at position %d\n", buffer->Tell());
  return false;
}
