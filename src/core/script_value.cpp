// Script values and their copy-on-write arrays.
#include "core/script_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "core/core_state.h"
#include "core/error_report.h"
#include "core/memory_manager.h"
#include "core/real_convert.h"
#include "core/text_block.h"
#include "core/text_helpers.h"
#include "platform/platform_memory.h"


namespace {

void DefaultIndexError(const char* message) { Error_ReportRuntime(message, true); }


inline bool IsArray(const ScriptValue* v) { return ScriptValue_Kind(*v) == VALUE_ARRAY; }
inline bool IsString(const ScriptValue* v) { return ScriptValue_Kind(*v) == VALUE_STRING; }

void DecodeIndex(int32_t index, int32_t* row, int32_t* column) {
  *row = index / ARRAY_ROW_STRIDE;
  *column = index - *row * ARRAY_ROW_STRIDE;
}

void RecordOutOfRange(const ScriptArray* block, int32_t row, int32_t column) {
  Core_ArrayOutOfRange().flag = true;
  Core_ArrayOutOfRange().row = row;
  Core_ArrayOutOfRange().column = column;
  Core_ArrayOutOfRange().rowCount = block ? block->rowCount : 0;
  Core_ArrayOutOfRange().rowLength =
      (block && row >= 0 && row < block->rowCount) ? block->rows[row].length : -1;
}

// Frees a block whose last reference has gone, with its items. Nested blocks that lose their
// last reference go on a work list rather than down the call stack: a script can nest arrays as
// deep as it likes, and freeing them must not run out of stack.
void FreeDeadBlock(ScriptArray* block) {
  ScriptArray* near[16];
  std::vector<ScriptArray*> far;
  int32_t nearCount = 0;
  auto push = [&](ScriptArray* b) {
    if (nearCount < 16)
      near[nearCount++] = b;
    else
      far.push_back(b);
  };
  push(block);
  while (nearCount > 0 || !far.empty()) {
    ScriptArray* b;
    if (!far.empty()) {
      b = far.back();
      far.pop_back();
    } else {
      b = near[--nearCount];
    }
    for (int32_t r = 0; r < b->rowCount; ++r) {
      ScriptArrayRow& row = b->rows[r];
      // Taken once: the frees below might otherwise be thought to change the row.
      ScriptValue* const items = row.items;
      ScriptValue* const end = items + row.length;
      for (ScriptValue* at = items; at != end; ++at) {
        ScriptValue& item = *at;
        // Most items are reals, which own nothing: one test passes them.
        static_assert(VALUE_REAL == 0 && VALUE_STRING == 1 && VALUE_ARRAY == 2);
        if (__builtin_expect((item.kind & 3) == 0, 1)) continue;
        switch (ScriptValue_Kind(item)) {
          case VALUE_STRING:
            Text_Drop(item.str);
            break;
          case VALUE_ARRAY:
            if (ScriptArray* inner = item.arr) {
              if (inner->owner == &item) inner->owner = nullptr;
              if (--inner->refCount <= 0) push(inner);
            }
            break;
          default:
            break;
        }
      }
      QV_FREE(items);
    }
    QV_FREE(b->rows);
    if (Core_State().liveArrays) {
      Core_State().liveArrays->erase(b);
      Buffer_ForgetAddress(b);
    }
    QV_FREE(b);
  }
}

// Drops one reference; the last one frees the whole block with its items.
void ReleaseBlock(ScriptArray* block, const ScriptValue* holder) {
  if (!block) return;
  if (block->owner == holder) block->owner = nullptr;
  if (--block->refCount > 0) return;
  FreeDeadBlock(block);
}

// The number of T that fit in a tracked block (the allocator keeps the size it handed out).
template <typename T>
size_t Capacity(const T* block) {
  return MemoryManager::BlockSize(block) / sizeof(T);
}

// New row storage of at least this many bytes has its pages backed at once (a system request
// costs about what two page faults do).
constexpr size_t kPrefaultBytes = 16 * 1024;

// Room for `needed` entries where `capacity` fit: at least double, so that filling a row one
// element at a time costs amortised constant time, but never past the 32000 an index can name.
size_t GrownCapacity(size_t capacity, size_t needed) {
  size_t doubled = std::min<size_t>(capacity * 2, ARRAY_ROW_STRIDE);
  return std::max(needed, doubled);
}

// Makes sure the block has a row `row` (rows grow empty) and, for a column of 0 or more, that the
// row has an item `column` (items come in as real 0). Storage grows geometrically. A row shorter
// than the row before it grows toward that length four times at a time, and takes it once it is
// within four times what the row needs: the rows of a two-index array are mostly filled to one
// length, one after the other, and each is then moved and copied half as often. (Never more than
// four times what it needs: a short row under a long one stays short.)
void GrowTo(ScriptArray* block, int32_t row, int32_t column) {
  if (row < 0) return;
  if (row >= block->rowCount) {
    size_t needed = static_cast<size_t>(row) + 1;
    size_t capacity = block->rowCapacity > 0 ? static_cast<size_t>(block->rowCapacity) : Capacity(block->rows);
    if (needed > capacity) {
      capacity = GrownCapacity(capacity, needed);
      MemoryManager::ResizeField(reinterpret_cast<void**>(&block->rows), sizeof(ScriptArrayRow) * capacity,
                                 __FILE__, __LINE__);
      block->rowCapacity = static_cast<int32_t>(Capacity(block->rows));  // what the block holds
    }
    block->rowCount = row + 1;
  }
  ScriptArrayRow& r = block->rows[row];
  if (column < 0 || column < r.length) return;
  size_t needed = static_cast<size_t>(column) + 1;
  size_t capacity = r.capacity > 0 ? static_cast<size_t>(r.capacity) : Capacity(r.items);
  if (needed > capacity) {
    const ScriptValue* oldItems = r.items;
    size_t grown = GrownCapacity(capacity, needed);
    if (row > 0) {
      const size_t above = static_cast<size_t>(block->rows[row - 1].length);
      if (above > grown) grown = std::min(above, 4 * needed);
    }
    // Storage of several pages is about to be written in order: its pages are had at once. A
    // row under another mostly moves (rows grow in turn, so the heap seldom has room after it):
    // its new storage is had before the items move in, which a move by the heap would fault in
    // page by page. A first row (a one-index array) may grow where it lies: only its new part.
    const size_t bytes = sizeof(ScriptValue) * grown;
    auto* moved = row > 0 && bytes >= kPrefaultBytes
                      ? static_cast<ScriptValue*>(MemoryManager::Allocate(bytes, __FILE__, __LINE__, false))
                      : nullptr;
    if (moved) {
      Platform_PrefaultForWrite(moved, bytes);
      if (r.length > 0)
        std::memcpy(static_cast<void*>(moved), r.items, sizeof(ScriptValue) * static_cast<size_t>(r.length));
      MemoryManager::Release(r.items);
      r.items = moved;
    } else {
      r.items = static_cast<ScriptValue*>(MemoryManager::Reallocate(r.items, bytes, __FILE__, __LINE__, false));
      const size_t fresh = sizeof(ScriptValue) * (grown - static_cast<size_t>(r.length));
      if (fresh >= kPrefaultBytes) Platform_PrefaultForWrite(r.items + r.length, fresh);
    }
    r.capacity = static_cast<int32_t>(Capacity(r.items));
    // Items that own nested blocks are owners by address: follow them to where they moved.
    if (oldItems && r.items != oldItems) {
      for (int32_t i = 0; i < r.length; ++i) {
        ScriptValue& item = r.items[i];
        if (IsArray(&item) && item.arr && item.arr->owner == oldItems + i) item.arr->owner = &item;
      }
    }
  }
  ScriptArrayRow_Lengthen(&r, column, ScriptValue{});
}

// True when `from` holds `target` within the nesting bound (or is it). Storing such a value into
// `target` would make the block contain itself, which can never be freed and never be printed.
// Each block is visited once: a block shared by many items (a[0] = b; a[1] = b; ...) would
// otherwise be walked once per path, which doubles with every level.
bool BlockReaches(const ScriptArray* from, const ScriptArray* target) {
  if (from == target) return true;
  if (!from) return false;
  // Breadth first, so that a block is first met at its shallowest depth.
  std::vector<std::pair<const ScriptArray*, int>> pending{{from, 0}};
  std::unordered_set<const ScriptArray*> seen{from};
  for (size_t next = 0; next < pending.size(); ++next) {
    auto [block, depth] = pending[next];
    if (depth >= SCRIPT_VALUE_MAX_DEPTH) continue;
    for (int32_t r = 0; r < block->rowCount; ++r) {
      const ScriptArrayRow& row = block->rows[r];
      for (int32_t i = 0; i < row.length; ++i) {
        const ScriptValue& item = row.items[i];
        if (!IsArray(&item) || !item.arr) continue;
        if (item.arr == target) return true;
        if (seen.insert(item.arr).second) pending.push_back({item.arr, depth + 1});
      }
    }
  }
  return false;
}

// True when the block holds a nested array at all: most stored arrays hold none, and then the
// walk above needs no bookkeeping.
bool HoldsArrays(const ScriptArray* block) {
  for (int32_t r = 0; r < block->rowCount; ++r) {
    const ScriptArrayRow& row = block->rows[r];
    for (int32_t i = 0; i < row.length; ++i)
      if (IsArray(&row.items[i]) && row.items[i].arr) return true;
  }
  return false;
}

using CloneMap = std::unordered_map<const ScriptArray*, ScriptArray*>;

// A clone that shares no array with its source within the nesting bound. A block reached along
// several paths is cloned once and its clone shared the same way, so the copy keeps the shape
// (and the size) of the source.
ScriptArray* CloneDeep(const ScriptArray* block, const ScriptValue* owner, int depth, CloneMap* done) {
  ScriptArray* copy = ScriptArray_Create(owner);
  if (!block) return copy;
  done->emplace(block, copy);
  if (block->rowCount > 0) {
    copy->rows = static_cast<ScriptArrayRow*>(
        QV_ALLOC(sizeof(ScriptArrayRow) * static_cast<size_t>(block->rowCount)));
    copy->rowCount = block->rowCount;
  }
  for (int32_t r = 0; r < block->rowCount; ++r) {
    const ScriptArrayRow& src = block->rows[r];
    ScriptArrayRow& dst = copy->rows[r];
    if (src.length <= 0) continue;
    dst.items = static_cast<ScriptValue*>(QV_ALLOC(sizeof(ScriptValue) * static_cast<size_t>(src.length)));
    dst.length = src.length;
    for (int32_t i = 0; i < src.length; ++i) {
      const ScriptValue& item = src.items[i];
      if (IsArray(&item) && item.arr && depth < SCRIPT_VALUE_MAX_DEPTH) {
        dst.items[i].kind = item.kind;
        auto it = done->find(item.arr);
        if (it != done->end()) {
          dst.items[i].arr = it->second;
          ++it->second->refCount;
        } else {
          dst.items[i].arr = CloneDeep(item.arr, &dst.items[i], depth + 1, done);
        }
      } else {
        ScriptValue_Copy(&dst.items[i], &item);
      }
    }
  }
  return copy;
}

// Gives `var` a block it may write into: a private one unless it owns the shared block.
void PrepareBlockForWrite(ScriptValue* var, bool cloneUnlessSole) {
  ScriptArray* block = var->arr;
  if (!block) {
    var->arr = ScriptArray_Create(var);
    return;
  }
  bool mustClone = cloneUnlessSole ? block->refCount != 1
                                   : (block->owner != var && block->refCount != 1);
  if (mustClone) {
    var->arr = ScriptArray_Clone(block, var);
    ReleaseBlock(block, var);
  }
}

void MakeArrayValue(ScriptValue* v) {
  ScriptValue_Free(v);
  v->kind = VALUE_ARRAY;
  v->arr = nullptr;
}

}  // namespace

ScriptValue ScriptValue_String(const char* text) {
  ScriptValue v{};
  v.kind = VALUE_STRING;
  v.str = Text_Share(text);
  return v;
}

int32_t ScriptValue_WholeRealText(double d, char out[12]) {
  // In range (which NaN is not) the conversion is exact for whole numbers; no rounding call.
  if (!(d >= INT32_MIN && d <= INT32_MAX)) return -1;
  const int32_t n = static_cast<int32_t>(d);
  if (static_cast<double>(n) != d) return -1;
  // Digits by hand, written from the last: the C formatter costs more than the rest of a
  // number's conversion.
  // Two digits at a time from a table of pairs.
  static constexpr char kPairs[] =
      "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
      "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
  uint32_t u = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  int32_t length = n < 0 ? 1 : 0;
  for (uint32_t rest = u; ++length, rest >= 10;) rest /= 10;
  out[length] = '\0';
  char* p = out + length;
  for (; u >= 100; u /= 100) {
    p -= 2;
    std::memcpy(p, &kPairs[2 * (u % 100)], 2);
  }
  if (u >= 10) {
    p -= 2;
    std::memcpy(p, &kPairs[2 * u], 2);
  } else {
    *--p = static_cast<char>('0' + u);
  }
  if (n < 0) *--p = '-';
  return length;
}

const char* ScriptValue_Text(const ScriptValue& v) {
  return (ScriptValue_Kind(v) == VALUE_STRING && v.str) ? v.str : "";
}

ScriptArray* ScriptArray_Create(const ScriptValue* owner) {
  auto* block = static_cast<ScriptArray*>(QV_ALLOC(sizeof(ScriptArray)));
  block->refCount = 1;
  block->owner = owner;
  if (Core_State().liveArrays) Core_State().liveArrays->insert(block);
  return block;
}

void ScriptArray_TrackLive(bool on) {
  if (on && !Core_State().liveArrays) Core_State().liveArrays = new std::unordered_set<const ScriptArray*>();
  if (!on) {
    delete Core_State().liveArrays;
    Core_State().liveArrays = nullptr;
  }
}

bool ScriptArray_IsLive(const ScriptArray* block) {
  return block && Core_State().liveArrays && Core_State().liveArrays->count(block) != 0;
}

ScriptArray* ScriptArray_Clone(ScriptArray* block, const ScriptValue* newOwner) {
  ScriptArray* copy = ScriptArray_Create(newOwner);
  if (!block || block->rowCount <= 0) return copy;
  copy->rows = static_cast<ScriptArrayRow*>(
      QV_ALLOC(sizeof(ScriptArrayRow) * static_cast<size_t>(block->rowCount)));
  copy->rowCount = block->rowCount;
  for (int32_t r = 0; r < block->rowCount; ++r) {
    const ScriptArrayRow& src = block->rows[r];
    if (src.length <= 0) continue;
    ScriptArrayRow& dst = copy->rows[r];
    dst.items = static_cast<ScriptValue*>(QV_ALLOC(sizeof(ScriptValue) * static_cast<size_t>(src.length)));
    dst.length = src.length;
    for (int32_t i = 0; i < src.length; ++i) ScriptValue_Copy(&dst.items[i], &src.items[i]);
  }
  return copy;
}

void ScriptValue_Free(ScriptValue* v) {
  switch (ScriptValue_Kind(*v)) {
    case VALUE_STRING:
      Text_Drop(v->str);
      v->str = nullptr;
      break;
    case VALUE_ARRAY: {
      ScriptArray* block = v->arr;
      v->kind = VALUE_REAL;
      v->arr = nullptr;
      ReleaseBlock(block, v);
      break;
    }
    default:
      break;
  }
}

void ScriptValue_Copy(ScriptValue* dst, const ScriptValue* src) {
  if (dst == src) return;
  if (IsArray(dst)) {
    // The source may live inside the destination's block: take the copy before releasing it.
    ScriptValue tmp{};
    ScriptValue_Copy(&tmp, src);
    ScriptValue_Free(dst);
    *dst = tmp;
    return;
  }
  const uint32_t kind = src->kind;
  switch (kind & VALUE_KIND_MASK) {
    case VALUE_STRING: {
      // Shared before the old text is dropped: the two may be one.
      char* text = Text_ShareHeld(src->str);
      if (IsString(dst)) Text_Drop(dst->str);
      dst->str = text;
      dst->kind = kind;
      dst->real = 0;
      break;
    }
    case VALUE_ARRAY:
      if (IsString(dst)) Text_Drop(dst->str);
      dst->kind = kind;
      dst->arr = src->arr;
      if (src->arr) ++src->arr->refCount;
      break;
    default:
      if (IsString(dst)) Text_Drop(dst->str);
      dst->kind = kind;
      dst->ptr = nullptr;
      dst->real = src->real;
      break;
  }
}

void ScriptValue_DeepCopy(ScriptValue* dst, const ScriptValue* src) {
  if (dst == src) return;
  if (!IsArray(src)) {
    ScriptValue_Copy(dst, src);
    return;
  }
  ScriptArray* clone = src->arr ? ScriptArray_Clone(src->arr, dst) : nullptr;
  ScriptValue_Free(dst);
  dst->kind = src->kind;
  dst->arr = clone;
  dst->real = src->real;
}

bool ScriptValue_GetElement(ScriptValue* dst, ScriptValue* src, int32_t index) {
  if (!IsArray(src)) {
    if (index != -1) {
      (Core_State().hooks.indexError ? Core_State().hooks.indexError : DefaultIndexError)(
          "trying to index variable that is not an array");
      // Only reached when the error does not end the process (debugger evaluation, tests).
      ScriptValue_Free(dst);
      *dst = ScriptValue_Real(0);
      return false;
    }
    ScriptValue_Copy(dst, src);
    return true;
  }
  ScriptArray* block = src->arr;
  if (block && !block->owner) block->owner = src;
  if (index == -1) {
    ScriptValue_Copy(dst, src);
    return true;
  }
  int32_t row, column;
  DecodeIndex(index, &row, &column);
  if (block && row >= 0 && row < block->rowCount && column >= 0 &&
      column < block->rows[row].length) {
    ScriptValue_Copy(dst, &block->rows[row].items[column]);
    return true;
  }
  RecordOutOfRange(block, row, column);
  ScriptValue_Free(dst);
  *dst = ScriptValue_Real(0);
  return false;
}

void ScriptValue_SetElement(ScriptValue* var, const ScriptValue* value, int32_t index) {
  if (index == -1) {
    if (IsArray(value) && value->arr && !value->arr->owner) value->arr->owner = value;
    if (var == value) return;
    ScriptValue tmp{};
    ScriptValue_Copy(&tmp, value);
    ScriptValue_Free(var);
    *var = tmp;
    return;
  }
  // Taken before the block can grow or be cloned: the value may be one of its own items.
  ScriptValue tmp{};
  ScriptValue_Copy(&tmp, value);
  // Storing an array into a block it holds (a[0] = a) would make the block contain itself:
  // store an independent copy of the value as it is now instead.
  if (IsArray(&tmp) && tmp.arr && IsArray(var) && var->arr &&
      (tmp.arr == var->arr || (HoldsArrays(tmp.arr) && BlockReaches(tmp.arr, var->arr)))) {
    CloneMap done;
    ScriptArray* clone = CloneDeep(tmp.arr, nullptr, 0, &done);
    ScriptValue_Free(&tmp);
    tmp.kind = value->kind;
    tmp.arr = clone;
  }

  if (!IsArray(var)) MakeArrayValue(var);
  PrepareBlockForWrite(var, false);
  ScriptArray* block = var->arr;
  // A block left without an owner (its owner was freed) is adopted by the variable that writes.
  if (!block->owner) block->owner = var;

  int32_t row, column;
  DecodeIndex(index, &row, &column);
  if (row >= ARRAY_ROW_STRIDE) {
    RecordOutOfRange(block, row, column);
    ScriptValue_Free(&tmp);
    return;
  }
  GrowTo(block, row, column);
  if (row < 0 || column < 0) {
    RecordOutOfRange(block, row, column);
    ScriptValue_Free(&tmp);
    return;
  }
  ScriptValue* element = &block->rows[row].items[column];
  ScriptValue_Free(element);
  *element = tmp;
  if (IsArray(element) && element->arr && !element->arr->owner) element->arr->owner = element;
}

ScriptValue* ScriptArray_ElementForWrite(ScriptValue* v, int32_t index) {
  int32_t row, column;
  DecodeIndex(index, &row, &column);
  if (!IsArray(v) || !v->arr) {
    MakeArrayValue(v);
    v->arr = ScriptArray_Create(v);
  } else {
    PrepareBlockForWrite(v, true);
  }
  ScriptArray* block = v->arr;
  if (row >= ARRAY_ROW_STRIDE) {
    RecordOutOfRange(block, row, column);
    return nullptr;
  }
  GrowTo(block, row, column);
  if (row < 0 || column < 0) {
    RecordOutOfRange(block, row, column);
    return nullptr;
  }
  return &block->rows[row].items[column];
}

// ---- text forms -------------------------------------------------------------------------------

namespace {

// Fixed-point text with a '.' whatever locale the process runs in (printf's "%.Nf" would take
// the locale's decimal mark once anything in the process sets one).
void FormatFixed(char* out, size_t size, double d, int decimals) {
  std::to_chars_result r = std::to_chars(out, out + size - 1, d, std::chars_format::fixed, decimals);
  *(r.ec == std::errc{} ? r.ptr : out) = '\0';
}

void AppendRaw(char** cursor, char** start, int32_t* capacity, const char* text, size_t len) {
  if (!*start) {
    *start = static_cast<char*>(QV_ALLOC(static_cast<size_t>(*capacity > 0 ? *capacity : 1)));
    if (*capacity <= 0) *capacity = 1;
    *cursor = *start;
  }
  int64_t used = (*cursor - *start) + 1;
  if (*capacity < used + static_cast<int64_t>(len)) {
    int64_t grown = std::max<int64_t>(int64_t{*capacity} * 2, used + static_cast<int64_t>(len) + 1);
    char* moved = static_cast<char*>(QV_REALLOC(*start, static_cast<size_t>(grown)));
    *cursor = moved + (*cursor - *start);
    *start = moved;
    *capacity = static_cast<int32_t>(grown);
  }
  std::memcpy(*cursor, text, len);
  (*cursor)[len] = '\0';
  *cursor += len;
}

void AppendTextAt(char** cursor, char** start, int32_t* capacity, const ScriptValue* v, int depth) {
  char number[400];
  switch (v->kind) {  // the whole kind word: marked values print nothing
    case VALUE_REAL: {
      double d = v->real;
      if (std::isnan(d)) {
        std::snprintf(number, sizeof number, "NaN");
      } else {
        if (ScriptValue_WholeRealText(d, number) < 0) FormatFixed(number, sizeof number, d, 2);
      }
      AppendRaw(cursor, start, capacity, number, std::strlen(number));
      break;
    }
    case VALUE_STRING:
      if (v->str) AppendRaw(cursor, start, capacity, v->str, Text_Length(v->str));
      break;
    case VALUE_ARRAY: {
      AppendRaw(cursor, start, capacity, "{ ", 2);
      const ScriptArray* block = v->arr;
      if (block && depth >= SCRIPT_VALUE_MAX_DEPTH) {
        AppendRaw(cursor, start, capacity, "...", 3);
      } else if (block) {
        for (int32_t r = 0; r < block->rowCount; ++r) {
          const ScriptArrayRow& row = block->rows[r];
          for (int32_t i = 0; i < row.length; ++i) {
            if (i > 0) AppendRaw(cursor, start, capacity, ",", 1);
            AppendTextAt(cursor, start, capacity, &row.items[i], depth + 1);
          }
        }
      }
      AppendRaw(cursor, start, capacity, " }", 2);
      break;
    }
    default:
      break;
  }
}

void PrintAt(tagIConsole* console, const ScriptValue* v, int depth) {
  switch (v->kind) {
    case VALUE_REAL: {
      double d = v->real;
      double r = std::nearbyint(d);
      if (!std::isnan(d) && r == d && std::fabs(d) <= 2147483647.0) {
        console->Output("%d", static_cast<int>(r));
      } else {
        char number[400];
        FormatFixed(number, sizeof number, d, 6);
        console->Output("%s", number);
      }
      break;
    }
    case VALUE_STRING:
      console->Output("\"%s\"", v->str ? v->str : "");
      break;
    case VALUE_ARRAY: {
      console->Output("{ ");
      const ScriptArray* block = v->arr;
      if (block && depth >= SCRIPT_VALUE_MAX_DEPTH) {
        console->Output(" ... ");
      } else if (block) {
        constexpr int32_t kShown = 30;
        for (int32_t r = 0; r < block->rowCount && r < kShown; ++r) {
          const ScriptArrayRow& row = block->rows[r];
          console->Output("{ ");
          for (int32_t i = 0; i < row.length && i < kShown; ++i) {
            if (i > 0) console->Output(" ,");
            PrintAt(console, &row.items[i], depth + 1);
          }
          if (row.length > kShown) console->Output(" ... ");
          console->Output("},  ");
        }
        if (block->rowCount > kShown) console->Output(" ... ");
      }
      console->Output(" }");
      break;
    }
    default:
      break;
  }
}

}  // namespace

void ScriptValue_AppendText(char** cursor, char** bufferStart, int32_t* capacity, const ScriptValue* v) {
  AppendTextAt(cursor, bufferStart, capacity, v, 0);
}

void ScriptValue_Print(tagIConsole* console, const ScriptValue* v) {
  if (console) PrintAt(console, v, 0);
}

// ---- string helpers ---------------------------------------------------------------------------

char* String_Duplicate(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemoryManager::Allocate(n, __FILE__, __LINE__, false));
  std::memcpy(copy, text, n);
  return copy;
}

char* String_Shared(unsigned char byte) { return Text_OfByte(byte); }

char* String_Join2(const char* a, const char* b) {
  if (!a) return String_Duplicate(b);
  if (!b) return String_Duplicate(a);
  size_t na = std::strlen(a), nb = std::strlen(b);
  char* joined = static_cast<char*>(MemoryManager::Allocate(na + nb + 1, __FILE__, __LINE__, false));
  std::memcpy(joined, a, na);
  std::memcpy(joined + na, b, nb + 1);
  return joined;
}

char* String_Append(char* text, const char* tail) { return Text_Append(text, tail); }

StringBuilder& StringBuilder::Append(const char* text) {
  if (!text) return *this;
  int32_t n = static_cast<int32_t>(std::strlen(text));
  if (capacity - length - 1 < n + 1) {
    int64_t grown = (capacity == 0 ? int64_t{n} + 1 : int64_t{capacity}) * 3 / 2;
    int64_t needed = (int64_t{length} + n + 1) * 3 / 2;
    if (grown < needed) grown = needed;
    auto* block = static_cast<char*>(Code_MemAlloc(static_cast<size_t>(grown)));
    if (buffer) {
      std::memcpy(block, buffer, static_cast<size_t>(length));
      Code_MemFree(buffer);
    }
    buffer = block;
    capacity = static_cast<int32_t>(grown);
  }
  std::memcpy(buffer + length, text, static_cast<size_t>(n) + 1);
  length += n;
  return *this;
}

void VM_FreeArguments() {
  for (ScriptValue& v : Core_ScriptArguments()) ScriptValue_Free(&v);
}
