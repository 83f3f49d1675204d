// The one value type of the script engine: a real, a string, or a shared two-dimensional array.
// Trivially copyable; all-zero bytes are the real 0. A string's text is an immutable,
// reference-counted text (core/text_block.h): copying a value shares it, and a change makes a new
// one, so a value's string is still its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

class IBuffer;
struct tagIConsole;
struct ScriptArray;

enum : uint32_t {
  VALUE_REAL = 0,
  VALUE_STRING = 1,
  VALUE_ARRAY = 2,
  VALUE_KIND_MASK = 0x00FFFFFFu,
  // Inside ds containers only: the value names a nested ds_list / ds_map.
  VALUE_MARK_DS_LIST = 1u << 30,
  VALUE_MARK_DS_MAP = 1u << 31,
};

struct ScriptValue {
  uint32_t kind;
  union {
    char* str;          // VALUE_STRING: null, a static text or a text block's bytes (NUL-terminated
                        // UTF-8), read only; nothing else (core/text_block.h)
    ScriptArray* arr;   // VALUE_ARRAY: null or the shared block
    void* ptr;
  };
  double real;
};
static_assert(std::is_trivially_copyable_v<ScriptValue>);
static_assert(std::is_standard_layout_v<ScriptValue>);

// `capacity` and `rowCapacity` remember how many entries the storage holds, so that growing by
// one entry asks nothing of the allocator; 0 means not known (storage made elsewhere), and the
// allocator's block size is asked instead. Entries past a row's length hold whatever the storage
// held: a row is lengthened only through ScriptArrayRow_Lengthen.
struct ScriptArrayRow {
  int32_t length;
  int32_t capacity;
  ScriptValue* items;  // null when length is 0
};

// Makes item `column` (length <= column < the storage's room) the row's last, holding `value`
// (which the row then owns); the entries that come into the row before it are real 0. Growth
// leaves new storage uncleared, so that a row filled in order is written once rather than
// cleared and then written.
inline void ScriptArrayRow_Lengthen(ScriptArrayRow* row, int32_t column, const ScriptValue& value) {
  ScriptValue* items = row->items;
  for (int32_t i = row->length; i < column; ++i) items[i] = ScriptValue{};
  items[column] = value;
  row->length = column + 1;
}

struct ScriptArray {
  int32_t refCount;
  ScriptArrayRow* rows;
  const ScriptValue* owner;  // compared by identity only, never followed
  int32_t rowCount;
  int32_t rowCapacity;
};

// An element index packs row i and column j as i * 32000 + j; -1 means the whole value.
constexpr int32_t ARRAY_ROW_STRIDE = 32000;

// Filled by element reads and writes that fail; read by the VM to word its messages
// (Core_ArrayOutOfRange(), core/core_state.h).
struct ArrayOutOfRange {
  bool flag;
  int32_t row;
  int32_t column;
  int32_t rowCount;   // 0 without a block
  int32_t rowLength;  // -1 without a row
};

inline uint32_t ScriptValue_Kind(const ScriptValue& v) { return v.kind & VALUE_KIND_MASK; }
inline ScriptValue ScriptValue_Real(double d) {
  ScriptValue v{};
  v.real = d;
  return v;
}
// A string value holding a reference to text (a text of its own when text is not one; null
// stays null).
ScriptValue ScriptValue_String(const char* text);
// The text of a string value; "" for a null text or a value of another kind.
const char* ScriptValue_Text(const ScriptValue& v);
// The digits a real shows as text when it is a whole number in 32 bits (the form every
// conversion of a real to text uses for those), written to out with a closing NUL; the length,
// or -1 when the real takes the decimal form instead.
int32_t ScriptValue_WholeRealText(double d, char out[12]);
const char* ScriptValue_Text(const ScriptValue& v);

ScriptArray* ScriptArray_Create(const ScriptValue* owner);
// The registry of live array blocks, kept only once switched on (the remote debugger names
// arrays by number and must never follow one that was freed). Blocks made before are unknown.
void ScriptArray_TrackLive(bool on);
bool ScriptArray_IsLive(const ScriptArray* block);
ScriptArray* ScriptArray_Clone(ScriptArray* block, const ScriptValue* newOwner);
void ScriptValue_Free(ScriptValue* v);
void ScriptValue_Copy(ScriptValue* dst, const ScriptValue* src);
void ScriptValue_DeepCopy(ScriptValue* dst, const ScriptValue* src);
bool ScriptValue_GetElement(ScriptValue* dst, ScriptValue* src, int32_t index);
void ScriptValue_SetElement(ScriptValue* var, const ScriptValue* value, int32_t index);
ScriptValue* ScriptArray_ElementForWrite(ScriptValue* v, int32_t index);

// Text form of `string`: appends at *cursor, growing the buffer (tracked block) as needed.
void ScriptValue_AppendText(char** cursor, char** bufferStart, int32_t* capacity, const ScriptValue* v);
void ScriptValue_Print(tagIConsole* console, const ScriptValue* v);

// A plain tracked copy (not a text: for names and other texts outside values).
char* String_Duplicate(const char* text);
// The static text of one byte ("" for 0): results of one character cost no allocation.
char* String_Shared(unsigned char byte);
// A plain tracked block holding a followed by b.
char* String_Join2(const char* a, const char* b);
// Text_Append: appends tail to a value's text, in place when the value holds it alone and it has
// room (a text grows by half again, so appending over and over copies it only now and then).
char* String_Append(char* text, const char* tail);

struct StringBuilder {
  char* buffer = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;
  StringBuilder& Append(const char* text);
};

// Binary form inside a buffer (saved games, variable stores). Reading checks every count against
// the bytes remaining and returns false on bad input, leaving *v as real 0.
void ScriptValue_WriteToBuffer(const ScriptValue* v, IBuffer* buffer);
bool ScriptValue_ReadFromBuffer(ScriptValue* v, IBuffer* buffer);

// The 16 process-wide argument values read by argument0 .. argument15, and argument_count
// (Core_ScriptArguments() and Core_ScriptArgumentCount(), core/core_state.h).
constexpr int32_t SCRIPT_ARGUMENT_COUNT = 16;
// Releases the texts and arrays of the argument values (shutdown).
void VM_FreeArguments();

// Nesting bound of the recursive forms (text, debug print, binary form, deep clones). Arrays
// nested deeper are cut there rather than walked without end.
constexpr int SCRIPT_VALUE_MAX_DEPTH = 64;

// A value that is not an array indexed for reading is reported through CoreHooks.indexError
// (core/core_hooks.h).
