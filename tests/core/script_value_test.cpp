#include "core/core_hooks.h"
#include "core/core_state.h"
#include "core/script_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/console.h"
#include "core/memory_manager.h"

namespace {

// A value slot that frees itself; it never moves, so it can own array blocks.
struct Var {
  ScriptValue v{};
  Var() = default;
  Var(const Var&) = delete;
  ~Var() { ScriptValue_Free(&v); }
  ScriptValue* operator&() { return &v; }
};

void Set(Var& var, int32_t index, double value) {
  ScriptValue r = ScriptValue_Real(value);
  ScriptValue_SetElement(&var.v, &r, index);
}

double Get(Var& var, int32_t index, bool* ok = nullptr) {
  ScriptValue out{};
  bool r = ScriptValue_GetElement(&out, &var.v, index);
  if (ok) *ok = r;
  double d = out.real;
  ScriptValue_Free(&out);
  return d;
}

std::string Text(const ScriptValue& v) {
  int32_t capacity = 256;
  char* start = static_cast<char*>(QV_ALLOC(static_cast<size_t>(capacity)));
  char* cursor = start;
  ScriptValue_AppendText(&cursor, &start, &capacity, &v);
  std::string s(start);
  QV_FREE(start);
  return s;
}

std::vector<uint8_t> Bytes(IBuffer& b) { return std::vector<uint8_t>(b.Data(), b.Data() + b.Tell()); }

void AppendLE(std::vector<uint8_t>& out, const void* p, size_t n) {
  auto* bytes = static_cast<const uint8_t*>(p);
  out.insert(out.end(), bytes, bytes + n);
}

}  // namespace

TEST(ScriptArray, ElementWritesGrowRowsAndColumns) {
  Var a;
  Set(a, 3, 1);
  ASSERT_EQ(ScriptValue_Kind(a.v), VALUE_ARRAY);
  ASSERT_EQ(a.v.arr->rowCount, 1);
  EXPECT_EQ(a.v.arr->rows[0].length, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.v.arr->rows[0].items[i].kind, VALUE_REAL);
  EXPECT_EQ(Get(a, 3), 1);

  Var b;
  Set(b, 1 * ARRAY_ROW_STRIDE + 2, 7);
  ASSERT_EQ(b.v.arr->rowCount, 2);
  EXPECT_EQ(b.v.arr->rows[0].length, 0);
  EXPECT_EQ(b.v.arr->rows[0].items, nullptr);
  EXPECT_EQ(b.v.arr->rows[1].length, 3);
  EXPECT_EQ(Get(b, 32002), 7);
}

// Row storage grows uncleared: every entry a write brings into a row, before the written one,
// still reads as real 0, whether the row grows to the length of the row above or lengthens
// within the room it has.
TEST(ScriptArray, EntriesAWriteSkipsReadAsZero) {
  Var a;
  for (int32_t j = 0; j < 40; ++j) Set(a, j, 100 + j);
  Set(a, ARRAY_ROW_STRIDE + 0, 1);
  Set(a, ARRAY_ROW_STRIDE + 2, 2);
  Set(a, ARRAY_ROW_STRIDE + 11, 4);  // outgrows its storage near the row above: takes its length
  ASSERT_GE(a.v.arr->rows[1].capacity, 40);
  Set(a, ARRAY_ROW_STRIDE + 30, 3);  // within that room
  const ScriptArrayRow& row = a.v.arr->rows[1];
  ASSERT_EQ(row.length, 31);
  for (int32_t j = 0; j < row.length; ++j) {
    EXPECT_EQ(row.items[j].kind, VALUE_REAL) << j;
    EXPECT_EQ(row.items[j].real, j == 0 ? 1 : j == 2 ? 2 : j == 11 ? 4 : j == 30 ? 3 : 0) << j;
  }
}

TEST(ScriptArray, AShortRowUnderALongOneStaysShort) {
  Var a;
  Set(a, 31999, 1);
  for (int32_t j = 0; j < 20; ++j) Set(a, ARRAY_ROW_STRIDE + j, j);
  EXPECT_LT(a.v.arr->rows[1].capacity, 1000);
}

TEST(ScriptArray, CopyOnWriteFollowsTheOwner) {
  // b = a, then b[0] = 9: b clones, a is unchanged.
  Var a, b;
  Set(a, 0, 1);
  ScriptValue_SetElement(&b.v, &a.v, -1);
  EXPECT_EQ(a.v.arr, b.v.arr);
  Set(b, 0, 9);
  EXPECT_NE(a.v.arr, b.v.arr);
  EXPECT_EQ(Get(a, 0), 1);
  EXPECT_EQ(Get(b, 0), 9);
  EXPECT_EQ(a.v.arr->refCount, 1);

  // c = a, then a[0] = 9: a owns the block and writes in place, so c sees it.
  Var c;
  ScriptValue_SetElement(&c.v, &a.v, -1);
  Set(a, 0, 9);
  EXPECT_EQ(a.v.arr, c.v.arr);
  EXPECT_EQ(Get(c, 0), 9);

  // Element writes of compiled code clone whenever the block is shared, owner or not.
  ScriptValue* e = ScriptArray_ElementForWrite(&a.v, 0);
  ASSERT_NE(e, nullptr);
  *e = ScriptValue_Real(5);
  EXPECT_NE(a.v.arr, c.v.arr);
  EXPECT_EQ(Get(c, 0), 9);
  EXPECT_EQ(Get(a, 0), 5);
  EXPECT_EQ(c.v.arr->refCount, 1);
}

TEST(ScriptArray, OutOfRangeReadsAndWrites) {
  struct Case {
    int32_t index;
    int32_t row, column, rowCount, rowLength;
  };
  // a holds one row of three items.
  const Case reads[] = {
      {5, 0, 5, 1, 3},
      {70000, 2, 6000, 1, -1},
      {-32000, -1, 0, 1, -1},
      {-5, 0, -5, 1, 3},
  };
  Var a;
  Set(a, 2, 1);
  for (const Case& c : reads) {
    Core_ArrayOutOfRange() = {};
    bool ok = true;
    EXPECT_EQ(Get(a, c.index, &ok), 0) << c.index;
    EXPECT_FALSE(ok) << c.index;
    EXPECT_TRUE(Core_ArrayOutOfRange().flag) << c.index;
    EXPECT_EQ(Core_ArrayOutOfRange().row, c.row) << c.index;
    EXPECT_EQ(Core_ArrayOutOfRange().column, c.column) << c.index;
    EXPECT_EQ(Core_ArrayOutOfRange().rowCount, c.rowCount) << c.index;
    EXPECT_EQ(Core_ArrayOutOfRange().rowLength, c.rowLength) << c.index;
  }

  // Index -5 stores nothing but gives an array without rows an empty row 0; -32000 grows nothing.
  Var b;
  Core_ArrayOutOfRange() = {};
  Set(b, -5, 1);
  EXPECT_TRUE(Core_ArrayOutOfRange().flag);
  ASSERT_NE(b.v.arr, nullptr);
  EXPECT_EQ(b.v.arr->rowCount, 1);
  EXPECT_EQ(b.v.arr->rows[0].length, 0);
  Var c;
  Core_ArrayOutOfRange() = {};
  Set(c, -32000, 1);
  EXPECT_TRUE(Core_ArrayOutOfRange().flag);
  EXPECT_EQ(c.v.arr->rowCount, 0);
  EXPECT_EQ(ScriptArray_ElementForWrite(&c.v, -32000), nullptr);
  // Rows stop at 31999: a larger packed index is refused rather than growing the table.
  Core_ArrayOutOfRange() = {};
  EXPECT_EQ(ScriptArray_ElementForWrite(&c.v, 32000 * 32000), nullptr);
  EXPECT_TRUE(Core_ArrayOutOfRange().flag);
  EXPECT_EQ(c.v.arr->rowCount, 0);
}

TEST(ScriptArray, IndexingANonArrayGoesToTheErrorHook) {
  static std::string seen;
  Core_SetHooks(CoreHooks{.indexError = [](const char* m) { seen = m; }});
  Var s;
  s.v = ScriptValue_String("abc");
  ScriptValue out{};
  EXPECT_FALSE(ScriptValue_GetElement(&out, &s.v, 3));
  EXPECT_EQ(seen, "trying to index variable that is not an array");
  EXPECT_TRUE(ScriptValue_GetElement(&out, &s.v, -1));
  EXPECT_STREQ(ScriptValue_Text(out), "abc");
  ScriptValue_Free(&out);
  Core_SetHooks(CoreHooks{});
}

TEST(ScriptArray, StoringAnArrayIntoItselfStoresAClone) {
  Var a;
  Set(a, 0, 1);
  Set(a, 1, 2);
  ScriptValue_SetElement(&a.v, &a.v, 2);  // a[2] = a
  ScriptValue& inner = a.v.arr->rows[0].items[2];
  ASSERT_EQ(ScriptValue_Kind(inner), VALUE_ARRAY);
  EXPECT_NE(inner.arr, a.v.arr);
  EXPECT_EQ(a.v.arr->refCount, 1);
  EXPECT_EQ(Text(a.v), "{ 1,2,{ 1,2 } }");

  // b[0] = a then a[3] = b would close a ring through b: also stored as an independent copy.
  Var b;
  ScriptValue_SetElement(&b.v, &a.v, 0);
  ScriptValue_SetElement(&a.v, &b.v, 3);
  EXPECT_NE(a.v.arr->rows[0].items[3].arr, b.v.arr);
}

TEST(ScriptValue, CopyReleasesAnArrayHeldByTheDestination) {
  Var a, d;
  Set(a, 0, 1);
  ScriptValue_SetElement(&d.v, &a.v, -1);
  ASSERT_EQ(a.v.arr->refCount, 2);
  ScriptValue s = ScriptValue_String("x");
  ScriptValue_Copy(&d.v, &s);
  EXPECT_EQ(a.v.arr->refCount, 1);
  EXPECT_STREQ(ScriptValue_Text(d.v), "x");
  ScriptValue_Free(&s);

  // Deep copies share nothing and leave the source's count alone.
  Var e;
  ScriptValue_DeepCopy(&e.v, &a.v);
  EXPECT_NE(e.v.arr, a.v.arr);
  EXPECT_EQ(a.v.arr->refCount, 1);
}

TEST(ScriptValue, TextForms) {
  struct Case {
    double real;
    const char* text;
  };
  const Case cases[] = {{5, "5"},       {-0.5, "-0.50"}, {123456789012.0, "123456789012.00"},
                        {3, "3"},       {2.5, "2.50"},   {1e10, "10000000000.00"},
                        {NAN, "NaN"},   {-0.0, "0"}};
  for (const Case& c : cases) EXPECT_EQ(Text(ScriptValue_Real(c.real)), c.text) << c.real;

  Var a;
  Set(a, 0, 1);
  Set(a, 1, 2);
  Set(a, 32000, 3);
  Set(a, 32001, 4);
  EXPECT_EQ(Text(a.v), "{ 1,23,4 }");
  ScriptValue empty{};
  empty.kind = VALUE_ARRAY;
  EXPECT_EQ(Text(empty), "{  }");
  ScriptValue marked = ScriptValue_Real(3);
  marked.kind |= VALUE_MARK_DS_LIST;
  EXPECT_EQ(Text(marked), "");

  // The buffer grows from a small capacity.
  int32_t capacity = 2;
  char* start = static_cast<char*>(QV_ALLOC(2));
  char* cursor = start;
  ScriptValue s = ScriptValue_String("hello world");
  ScriptValue_AppendText(&cursor, &start, &capacity, &s);
  ScriptValue_AppendText(&cursor, &start, &capacity, &s);
  EXPECT_STREQ(start, "hello worldhello world");
  EXPECT_GE(capacity, 23);
  QV_FREE(start);
  ScriptValue_Free(&s);
}

TEST(ScriptValue, StringHelpers) {
  char* ab = String_Join2("ab", nullptr);
  EXPECT_STREQ(ab, "ab");
  EXPECT_EQ(String_Join2(nullptr, nullptr), nullptr);
  char* abcd = String_Join2(ab, "cd");
  EXPECT_STREQ(abcd, "abcd");
  QV_FREE(ab);
  QV_FREE(abcd);

  StringBuilder sb;
  sb.Append("hello");
  EXPECT_EQ(sb.capacity, 9);
  EXPECT_EQ(sb.length, 5);
  sb.Append(nullptr).Append(", world");
  EXPECT_STREQ(sb.buffer, "hello, world");
  EXPECT_EQ(sb.length, 12);
  Code_MemFree(sb.buffer);
}

TEST(ScriptValue, WholeRealsShowTheirDigits) {
  const struct {
    double real;
    const char* text;  // null: the decimal form instead
  } cases[] = {
      {0, "0"}, {-0.0, "0"}, {7, "7"}, {-7, "-7"}, {10, "10"}, {99, "99"}, {-100, "-100"},
      {1000000, "1000000"}, {2147483647, "2147483647"}, {-2147483648.0, "-2147483648"},
      {2147483648.0, nullptr}, {0.5, nullptr}, {std::nan(""), nullptr},
  };
  for (const auto& c : cases) {
    char out[12];
    const int32_t length = ScriptValue_WholeRealText(c.real, out);
    if (!c.text) {
      EXPECT_EQ(length, -1) << c.real;
      continue;
    }
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text)));
  }
}

TEST(ScriptValueBuffer, GoldenBytes) {
  struct Case {
    const char* name;
    ScriptValue value;
    std::vector<uint8_t> bytes;
  };
  auto bytes = [](int32_t kind, double real, const char* tail, size_t tailLength) {
    std::vector<uint8_t> out;
    AppendLE(out, &kind, 4);
    AppendLE(out, &real, 8);
    AppendLE(out, tail, tailLength);
    return out;
  };
  ScriptValue noBlock{};
  noBlock.kind = VALUE_ARRAY;
  std::vector<uint8_t> noBlockBytes = {2, 0, 0, 0, 0, 0, 0, 0};
  ScriptValue marked = ScriptValue_Real(4);
  marked.kind |= VALUE_MARK_DS_MAP;
  std::vector<uint8_t> markedBytes = {0, 0, 0, 0x80};
  // Rows (1) and (2): the row count, then each row's length followed by its items.
  ScriptValue rows{};
  ScriptValue one = ScriptValue_Real(1), two = ScriptValue_Real(2);
  ScriptValue_SetElement(&rows, &one, 0);
  ScriptValue_SetElement(&rows, &two, 32000);
  std::vector<uint8_t> rowsBytes;
  auto s32 = [&](int32_t v) { AppendLE(rowsBytes, &v, 4); };
  auto append = [&](const std::vector<uint8_t>& more) { rowsBytes.insert(rowsBytes.end(), more.begin(), more.end()); };
  s32(2);
  s32(2);
  s32(1);
  append(bytes(0, 1, "\x04", 2));
  s32(1);
  append(bytes(0, 2, "\x04", 2));
  Case cases[] = {
      {"string abc", ScriptValue_String("abc"), bytes(1, 0, "abc", 4)},
      {"real 2.5", ScriptValue_Real(2.5), bytes(0, 2.5, "\x04", 2)},
      {"array without block", noBlock, noBlockBytes},
      {"negative kind word", marked, markedBytes},
      {"array of two rows", rows, rowsBytes},
  };
  for (Case& c : cases) {
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    ScriptValue_WriteToBuffer(&c.value, &buffer);
    EXPECT_EQ(Bytes(buffer), c.bytes) << c.name;
    ScriptValue_Free(&c.value);
  }
}

TEST(ScriptValueBuffer, RoundTrip) {
  Var a;
  Set(a, 0, 1.5);
  ScriptValue s = ScriptValue_String("text");
  ScriptValue_SetElement(&a.v, &s, 32001);
  ScriptValue_Free(&s);
  ScriptValue nul{};
  nul.kind = VALUE_STRING;  // a string with no text stays one
  ScriptValue_SetElement(&a.v, &nul, 2);
  Var inner;
  Set(inner, 1, 7);
  ScriptValue_SetElement(&a.v, &inner.v, 64000);

  Buffer_Standard buffer(8, BUFFER_GROW, 1);
  ScriptValue_WriteToBuffer(&a.v, &buffer);
  int32_t end = buffer.Tell();
  buffer.Seek(BUFFER_SEEK_START, 0);
  Var back;
  ASSERT_TRUE(ScriptValue_ReadFromBuffer(&back.v, &buffer));
  EXPECT_EQ(buffer.Tell(), end);
  EXPECT_EQ(Text(back.v), Text(a.v));
  EXPECT_EQ(back.v.arr->owner, &back.v);
  EXPECT_EQ(back.v.arr->rows[0].items[2].kind, VALUE_STRING);
  EXPECT_EQ(back.v.arr->rows[0].items[2].str, nullptr);

  // An array without a block reads back as an empty array owned by the value read.
  ScriptValue noBlock{};
  noBlock.kind = VALUE_ARRAY;
  Buffer_Standard b2(8, BUFFER_GROW, 1);
  ScriptValue_WriteToBuffer(&noBlock, &b2);
  b2.Seek(BUFFER_SEEK_START, 0);
  Var empty;
  ASSERT_TRUE(ScriptValue_ReadFromBuffer(&empty.v, &b2));
  ASSERT_NE(empty.v.arr, nullptr);
  EXPECT_EQ(empty.v.arr->rowCount, 0);
  EXPECT_EQ(empty.v.arr->owner, &empty.v);
}

TEST(ScriptValueBuffer, HostileInputIsRefused) {
  auto s32 = [](std::vector<uint8_t>& out, int32_t v) { AppendLE(out, &v, 4); };
  std::vector<uint8_t> truncatedString = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'};
  std::vector<uint8_t> hugeRows;
  s32(hugeRows, 2);
  s32(hugeRows, 1000000);
  std::vector<uint8_t> rowsBeyondData;
  s32(rowsBeyondData, 2);
  s32(rowsBeyondData, 30000);
  std::vector<uint8_t> negativeLength;
  s32(negativeLength, 2);
  s32(negativeLength, 1);
  s32(negativeLength, -4);
  std::vector<uint8_t> deep;
  for (int i = 0; i < 200; ++i) {
    s32(deep, 2);
    s32(deep, 1);
    s32(deep, 1);
  }
  std::vector<uint8_t> shortReal = {0, 0, 0, 0, 1, 2};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"truncated string", truncatedString}, {"huge row count", hugeRows},
               {"rows beyond the data", rowsBeyondData}, {"negative row length", negativeLength},
               {"nesting too deep", deep}, {"short real", shortReal}, {"empty", {}}};
  for (Case& c : cases) {
    int64_t blocks = MemoryManager::BlockCount();
    {
      Buffer_Standard buffer(static_cast<int32_t>(c.bytes.size()), BUFFER_FIXED, 1);
      if (!c.bytes.empty()) std::memcpy(buffer.Data(), c.bytes.data(), c.bytes.size());
      ScriptValue v = ScriptValue_String("old");
      EXPECT_FALSE(ScriptValue_ReadFromBuffer(&v, &buffer)) << c.name;
      EXPECT_EQ(v.kind, VALUE_REAL) << c.name;
      EXPECT_EQ(v.real, 0) << c.name;
      EXPECT_EQ(v.ptr, nullptr) << c.name;
    }
    EXPECT_EQ(MemoryManager::BlockCount(), blocks) << c.name;  // nothing built is kept
  }
}

TEST(ScriptValueBuffer, NestingBeyondTheBoundIsCutOnWriteAndReadsBack) {
  Var root;
  ScriptValue* cur = &root.v;
  for (int i = 0; i < SCRIPT_VALUE_MAX_DEPTH + 6; ++i) cur = ScriptArray_ElementForWrite(cur, 0);
  *cur = ScriptValue_Real(1);
  Buffer_Standard buffer(8, BUFFER_GROW, 1);
  ScriptValue_WriteToBuffer(&root.v, &buffer);
  buffer.Seek(BUFFER_SEEK_START, 0);
  Var back;
  ASSERT_TRUE(ScriptValue_ReadFromBuffer(&back.v, &buffer));
  EXPECT_EQ(Text(back.v), Text(root.v));
  EXPECT_NE(Text(root.v).find("{ ... }"), std::string::npos);
}

// A first row grows by the heap; a row under a long one moves into storage of its own once it
// spans several pages. Either way its items keep their values and nested owners follow them.
TEST(ScriptArray, NestedOwnersFollowTheirItemsWhenARowGrows) {
  for (const int32_t row : {0, 1}) {
    Var a;
    for (int32_t j = 0; j < 1000 * row; ++j) Set(a, j, j);  // the long row above
    const int32_t first = row * ARRAY_ROW_STRIDE;
    Var inner;
    Set(inner, 0, 1);
    ScriptValue_SetElement(&a.v, &inner.v, first);  // a[row, 0] shares inner's block
    ScriptValue_Free(&inner.v);                     // inner leaves: the block has no owner now
    Set(a, first + 1, 5);
    Var probe;
    ScriptValue_GetElement(&probe.v, &a.v, -1);
    ScriptValue* item = &a.v.arr->rows[row].items[0];
    ScriptValue out{};
    ScriptValue_GetElement(&out, item, -1);  // the item adopts the ownerless block
    ScriptValue_Free(&out);
    ASSERT_EQ(item->arr->owner, item);
    ScriptValue_Free(&probe.v);
    Set(a, first + 999, 2);  // the row's items move
    ScriptValue* moved = &a.v.arr->rows[row].items[0];
    EXPECT_EQ(moved->arr->owner, moved) << row;
    EXPECT_EQ(Get(a, first + 1), 5) << row;
    EXPECT_EQ(Get(a, first + 998), 0) << row;
    EXPECT_EQ(Get(a, first + 999), 2) << row;
  }
}

TEST(ScriptArray, SharedNestingIsWalkedOncePerBlock) {
  // x[k] = { x[k-1], x[k-1] }: the number of paths doubles with every level, the blocks do not.
  constexpr int kLevels = 48;
  Var x[kLevels + 1];
  Set(x[0], 0, 1);
  for (int k = 1; k <= kLevels; ++k) {
    ScriptValue_SetElement(&x[k].v, &x[k - 1].v, 0);
    ScriptValue_SetElement(&x[k].v, &x[k - 1].v, 1);
  }
  Var y;
  Set(y, 0, 5);
  ScriptValue_SetElement(&y.v, &x[kLevels].v, 1);  // no ring: shared as it is
  EXPECT_EQ(y.v.arr->rows[0].items[1].arr, x[kLevels].v.arr);

  // Storing the top into itself clones it once per block, keeping the sharing inside.
  Var a;
  ScriptValue_SetElement(&a.v, &x[kLevels].v, -1);
  ScriptValue_SetElement(&a.v, &a.v, 2);
  const ScriptArray* clone = a.v.arr->rows[0].items[2].arr;
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone, x[kLevels].v.arr);
  const ScriptArray* left = clone->rows[0].items[0].arr;
  EXPECT_EQ(left, clone->rows[0].items[1].arr);
  EXPECT_NE(left, x[kLevels - 1].v.arr);
  EXPECT_EQ(left->refCount, 2);
  for (int k = kLevels; k >= 0; --k) ScriptValue_Free(&x[k].v);
}

TEST(ScriptValue, DebugForms) {
  struct CaptureOut : tagIConsole {
    std::string text;
    void Output(const char* format, ...) override {
      char piece[512];
      va_list args;
      va_start(args, format);
      std::vsnprintf(piece, sizeof piece, format, args);
      va_end(args);
      text += piece;
    }
  };
  Var rows;
  Set(rows, 0, 1);
  Set(rows, 1, 2);
  Set(rows, 32000, 3);
  Var wide;
  Set(wide, 31, 1);  // 32 items: the first 30 are shown
  ScriptValue noBlock{};
  noBlock.kind = VALUE_ARRAY;
  ScriptValue text = ScriptValue_String("hi");
  struct Case {
    const ScriptValue* value;
    std::string printed;
  } cases[] = {
      {&rows.v, "{ { 1 ,2},  { 3},   }"},
      {&noBlock, "{  }"},
      {&text, "\"hi\""},
  };
  for (const Case& c : cases) {
    CaptureOut out;
    ScriptValue_Print(&out, c.value);
    EXPECT_EQ(out.text, c.printed);
  }
  struct RealCase {
    double real;
    const char* printed;
  } reals[] = {{3, "3"}, {-2.5, "-2.500000"}, {1e10, "10000000000.000000"}};
  for (const RealCase& c : reals) {
    CaptureOut out;
    ScriptValue v = ScriptValue_Real(c.real);
    ScriptValue_Print(&out, &v);
    EXPECT_EQ(out.text, c.printed) << c.real;
  }
  CaptureOut out;
  ScriptValue_Print(&out, &wide.v);
  std::string zeros = "0";
  for (int i = 1; i < 30; ++i) zeros += " ,0";
  EXPECT_EQ(out.text, "{ { " + zeros + " ... },   }");
  ScriptValue_Free(&text);
}

TEST(ScriptArray, DeepNestingIsFreedWithoutRecursion) {
  // Far deeper than any call stack could follow one level per frame.
  Var root;
  ScriptValue* cur = &root.v;
  for (int i = 0; i < 300000; ++i) cur = ScriptArray_ElementForWrite(cur, 1);
  *cur = ScriptValue_String("leaf");
  int64_t before = MemoryManager::BlockCount();
  ScriptValue_Free(&root.v);
  EXPECT_EQ(MemoryManager::BlockCount(), before - 300000 * 3 - 1);  // block, rows, items; text
}
