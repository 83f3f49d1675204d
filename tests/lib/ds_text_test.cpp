// The text forms of the containers: the record format byte for byte, round trips of every value
// kind, and readers that refuse malformed text without touching the container.
#include <gtest/gtest.h>

#include <string>

#include "lib/ds_tables.h"
#include "lib/ds_text.h"
#include "lib/ds_value.h"

namespace {

ScriptValue Str(const char* s) { return ScriptValue_String(s); }

class DsText : public ::testing::Test {
 protected:
  void TearDown() override { Ds_FreeAll(); }
};

TEST_F(DsText, ListRecordsMatchTheFormatByteForByte) {
  CDS_List list;
  EXPECT_EQ(list.Write(), "2D01000000000000");
  ScriptValue one = ScriptValue_Real(1);
  list.Add(&one);
  EXPECT_EQ(list.Write(), "2D0100000100000000000000000000000000F03F");
  CDS_List text;
  ScriptValue ab = Str("ab");
  text.Add(&ab);
  ScriptValue_Free(&ab);
  EXPECT_EQ(text.Write(), "2D0100000100000001000000020000006162");

  // Reading the empty list empties a list of three; lower-case digits read too.
  for (int i = 0; i < 3; ++i) text.Add(&one);
  EXPECT_TRUE(text.Read("2d01000000000000"));
  EXPECT_EQ(text.Size(), 0);
}

TEST_F(DsText, HeadersMustMatchTheKind) {
  CDS_Stack stack;
  ScriptValue one = ScriptValue_Real(1);
  stack.Push(&one);
  EXPECT_FALSE(stack.Read("2D01000000000000"));  // a list text
  EXPECT_FALSE(stack.Read(""));
  EXPECT_EQ(stack.Size(), 1);
  CDS_Stack other;
  EXPECT_TRUE(other.Read(stack.Write().c_str()));
  EXPECT_EQ(other.Top()->real, 1);
}

TEST_F(DsText, QueueRecordsKeepHeadTailCapacityAndLeftOvers) {
  CDS_Queue q;
  for (int i = 0; i < 17; ++i) {
    ScriptValue v = ScriptValue_Real(i);
    q.Enqueue(&v);
  }
  ScriptValue out;
  q.Dequeue(&out);
  q.Dequeue(&out);
  std::string text = q.Write();
  EXPECT_EQ(text.substr(0, 32), "C9000000110000000200000020000000");  // 201, tail 17, head 2, capacity 32
  EXPECT_EQ(text.size(), 32u + 32u * 24u);
  CDS_Queue r;
  ASSERT_TRUE(r.Read(text.c_str()));
  EXPECT_EQ(r.Write(), text);
  EXPECT_EQ(r.Head()->real, 2);
}

TEST_F(DsText, EveryValueKindSurvivesARoundTrip) {
  CDS_List list;
  ScriptValue s = Str("h\xC3\xA9llo"), r = ScriptValue_Real(-2.5), a{}, empty = Str("");
  ScriptValue cell = ScriptValue_Real(7);
  ScriptValue_SetElement(&a, &cell, 0);
  ScriptValue_SetElement(&a, &s, 1 * ARRAY_ROW_STRIDE + 1);
  list.Add(&s);
  list.Add(&r);
  list.Add(&a);
  list.Add(&empty);
  CDS_List back;
  ASSERT_TRUE(back.Read(list.Write().c_str()));
  ASSERT_EQ(back.Size(), 4);
  EXPECT_STREQ(ScriptValue_Text(*back.Get(0)), "h\xC3\xA9llo");
  EXPECT_EQ(back.Get(1)->real, -2.5);
  const ScriptArray* arr = back.Get(2)->arr;
  ASSERT_EQ(back.Get(2)->kind, VALUE_ARRAY);
  ASSERT_EQ(arr->rowCount, 2);
  EXPECT_EQ(arr->rows[0].length, 1);
  EXPECT_EQ(arr->rows[1].length, 2);
  EXPECT_STREQ(ScriptValue_Text(arr->rows[1].items[1]), "h\xC3\xA9llo");
  EXPECT_EQ(back.Get(3)->kind, VALUE_STRING);
  EXPECT_EQ(back.Write(), list.Write());
  for (ScriptValue* v : {&s, &a, &empty}) ScriptValue_Free(v);
}

TEST_F(DsText, MarkedElementsAreWrittenAsPlainReals) {
  CDS_List list;
  ScriptValue marked = ScriptValue_Real(4);
  marked.kind = VALUE_MARK_DS_LIST;
  list.Add(&marked);
  EXPECT_EQ(list.Write(), "2D01000001000000000000000000000000001040");
}

TEST_F(DsText, PriorityAndGridRecords) {
  CDS_Priority p;
  ScriptValue v = Str("v"), prio = ScriptValue_Real(3);
  p.Add(&v, &prio);
  CDS_Priority p2;
  ASSERT_TRUE(p2.Read(p.Write().c_str()));
  EXPECT_STREQ(ScriptValue_Text(*p2.FindMin()), "v");
  EXPECT_EQ(p2.FindPriority(&v)->real, 3);
  ScriptValue_Free(&v);

  CDS_Grid g(2, 3);
  ScriptValue x = ScriptValue_Real(5);
  g.CellOp(0, DS_CELL_SET, 1, 2, &x);
  std::string text = g.Write();
  EXPECT_EQ(text.substr(0, 24), "590200000200000003000000");
  CDS_Grid h(0, 0);
  ASSERT_TRUE(h.Read(text.c_str()));
  EXPECT_EQ(h.Width(), 2);
  EXPECT_EQ(h.Height(), 3);
  EXPECT_EQ(h.Cell(1, 2)->real, 5);
}

TEST_F(DsText, ShortRecordsEndInZeros) {
  CDS_List list;
  // Count 3, one real 1, then nothing.
  ASSERT_TRUE(list.Read("2D01000003000000" "00000000" "000000000000F03F"));
  ASSERT_EQ(list.Size(), 3);
  EXPECT_EQ(list.Get(0)->real, 1);
  EXPECT_EQ(list.Get(2)->real, 0);
}

TEST_F(DsText, MalformedRecordsAreRefusedAndChangeNothing) {
  const char* bad[] = {
      "2D0100000",                                          // odd digit count
      "2D01000001000000ZZ",                                 // not hex
      "2D010000FFFFFFFF",                                   // negative count
      "2D010000FFFFFF7F",                                   // count far beyond the text
      "2D010000010000000700000000000000",                   // unknown kind
      "2D01000001000000010000006400000061",                 // text longer than the data
      "C900000005000000060000000800000000",                 // head beyond tail
      "C9000000090000000000000002000000",                   // tail beyond capacity
      "5902000000000100000001000000",                       // grid larger than the text
      "590200000000008000000000",                           // negative grid width
  };
  for (const char* text : bad) {
    CDS_List list;
    CDS_Queue queue;
    CDS_Grid grid(1, 1);
    ScriptValue keep = ScriptValue_Real(9);
    list.Add(&keep);
    queue.Enqueue(&keep);
    grid.Clear(&keep);
    EXPECT_FALSE(list.Read(text) || queue.Read(text) || grid.Read(text)) << text;
    EXPECT_EQ(list.Size(), 1) << text;
    EXPECT_EQ(queue.Size(), 1) << text;
    EXPECT_EQ(grid.Cell(0, 0)->real, 9) << text;
  }
}

TEST_F(DsText, ArraysNestOnlySoDeep) {
  // Each level: kind 2, one row of one value.
  auto nested = [](int depth) {
    std::string text = "2D01000001000000";
    for (int i = 0; i < depth; ++i) text += "020000000100000001000000";
    return text + "000000000000000000000000";
  };
  CDS_List list;
  EXPECT_TRUE(list.Read(nested(DS_MAX_ARRAY_DEPTH).c_str()));
  EXPECT_FALSE(list.Read(nested(DS_MAX_ARRAY_DEPTH + 1).c_str()));
  EXPECT_EQ(list.Size(), 1);

  // An array that holds itself writes a finite text that reads back.
  ScriptValue self{}, zero = ScriptValue_Real(0);
  ScriptValue_SetElement(&self, &zero, 0);
  ScriptValue_SetElement(&self, &self, 0);
  CDS_List cyclic;
  cyclic.Add(&self);
  std::string text = cyclic.Write();
  EXPECT_TRUE(list.Read(text.c_str()));
  EXPECT_EQ(list.Write(), text);
  ScriptValue_SetElement(&self, &zero, 0);  // break the cycle so the block can be freed
  cyclic.Clear();
  ScriptValue_Free(&self);
}

TEST_F(DsText, MapFieldsWriteRealsFromTheTopByte) {
  struct Case {
    double real;
    const char* hex;
  };
  const Case cases[] = {{0, ""}, {1, "3FF0"}, {2, "40"}, {0.5, "3FE0"}, {3, "4008"}, {-1, "BFF0"}};
  for (const Case& c : cases) {
    std::string out;
    Ds_HexOfReal(c.real, &out);
    EXPECT_EQ(out, c.hex) << c.real;
    double back = -7;
    EXPECT_TRUE(Ds_ReadHexReal(out.data(), out.data() + out.size(), &back));
    EXPECT_EQ(back, c.real);
  }
  CDS_Map map;
  ScriptValue zero = ScriptValue_Real(0), x = Str("x"), one = ScriptValue_Real(1);
  map.Add(&zero, &zero);
  EXPECT_EQ(map.WriteText(), "0::");
  map.Clear();
  map.Add(&one, &x);
  EXPECT_EQ(map.WriteText(), "2:3FF0:78");
  ScriptValue_Free(&x);
}

TEST_F(DsText, MalformedMapTextIsRefusedAndChangesNothing) {
  const char* bad[] = {
      "4:61:3FF0",              // unknown type
      "1:6:3FF0",               // odd string digits
      "1:61:3FF0000000000000F",  // real longer than 8 bytes
      "1:6G:3FF0",              // not hex
      "1:61",                   // no value field
      "1:61:3FF0:00",           // extra field
      "161:3FF0",               // no colon after the type
  };
  for (const char* text : bad) {
    CDS_Map map;
    ScriptValue k = ScriptValue_Real(1);
    map.Add(&k, &k);
    EXPECT_FALSE(map.ReadText(text)) << text;
    EXPECT_EQ(map.Size(), 1) << text;
  }
  CDS_Map map;
  EXPECT_TRUE(map.ReadText("1:61:3ff0,"));  // lower case and a trailing comma are accepted
  EXPECT_EQ(map.Size(), 1);
}

}  // namespace
