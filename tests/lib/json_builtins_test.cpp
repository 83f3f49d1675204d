/*
 * Decodes JSON into script containers, inspects them with the ds_ routines and encodes them again.
 * Containers refer to each other by numeric id, and a mark on the stored value is what tells a
 * nested map or list from a plain number. Encoding and destroying both follow these marks, so the
 * tests check the marks, the text they lead to, and the number of containers still alive
 * afterwards.
 */
#include <cmath>
// JSON text to ds_map trees and back: the wrapping rule, nesting marks, number widths, json-c's
// spacing, structures that hold themselves, and no container left behind.
#include <gtest/gtest.h>

#include <string>

#include "lib/ds_tables.h"
#include "lib/file_fixture.h"
#include "lib/json_builtins.h"

namespace {

// Adds a map lookup and two counters that scan the table slots, where a freed container shows as
// null. The leak checks compare with zero and not with an earlier count, so they hold only if no
// container is left over from another test.
class JsonBuiltins : public FileBuiltins {
 protected:
  Val Find(double map, const char* key) { return Call("ds_map_find_value", {map, key}); }
  static int32_t LiveMaps() {
    int32_t n = 0;
    for (int32_t i = 0; i < Ds_MapTable.Length(); ++i) n += Ds_MapTable.Get(i) != nullptr;
    return n;
  }
  static int32_t LiveLists() {
    int32_t n = 0;
    for (int32_t i = 0; i < Ds_ListTable.Length(); ++i) n += Ds_ListTable.Get(i) != nullptr;
    return n;
  }
};

TEST_F(JsonBuiltins, ObjectsBecomeNestedMapsAndLists) {
  double m = Call("json_decode", {"{\"a\":1,\"b\":[1,2,{\"c\":null}],\"t\":true,\"s\":\"x\",\"n\":null,\"big\":3000000000}"}).real();
  ASSERT_GE(m, 0);
  EXPECT_EQ(Find(m, "a").real(), 1);
  EXPECT_EQ(Find(m, "t").real(), 1);
  EXPECT_EQ(Find(m, "s").text(), "x");
  // 3000000000 is above the 32-bit signed limit of 2147483647, so a reader that narrowed it would
  // fail here.
  EXPECT_EQ(Find(m, "big").real(), 3000000000.0);
  // A null member is not stored at all, which is also why {"c":null} becomes a map of size 0
  // below.
  EXPECT_EQ(Call("ds_map_exists", {m, "n"}).real(), 0);
  double list = Find(m, "b").real();
  EXPECT_EQ(Call("ds_list_size", {list}).real(), 3);
  EXPECT_EQ(Call("ds_list_find_value", {list, 1}).real(), 2);
  double inner = Call("ds_list_find_value", {list, 2}).real();
  EXPECT_EQ(Call("ds_map_size", {inner}).real(), 0);
  // The stored values carry the marks, so destroying the top map frees the whole tree.
  const DsMapEntry* b = nullptr;
  Ds_MapTable.Get(static_cast<int32_t>(m))->ForEach([&](const DsMapEntry& e) {
    if (ScriptValue_Text(e.key) == std::string("b")) b = &e;
  });
  ASSERT_NE(b, nullptr);
  // The pointer refers to an entry inside the map, so it has to be used before ds_map_destroy.
  EXPECT_EQ(Ds_NestedKind(b->value), VALUE_MARK_DS_LIST);
  Call("ds_map_destroy", {m});
  EXPECT_EQ(LiveMaps(), 0);
  EXPECT_EQ(LiveLists(), 0);
}

TEST_F(JsonBuiltins, TextThatIsNoObjectIsWrappedAsDefault) {
  double m = Call("json_decode", {"  [1, \"two\"]  "}).real();
  double list = Find(m, "default").real();
  EXPECT_EQ(Call("ds_list_find_value", {list, 1}).text(), "two");

  // Malformed JSON such as an unquoted key or an unclosed array is kept whole as text. A number
  // argument becomes text with two decimals, 5 giving "5.00".
  struct Case {
    Val argument;
    const char* expected;
  } cases[] = {
      {"hello", "hello"},
      {"42", "42"},
      {5, "5.00"},
      {"{a:1}", "{a:1}"},
      {"[1, 2", "[1, 2"},
  };
  for (const Case& c : cases) {
    double id = Call("json_decode", {c.argument}).real();
    ASSERT_GE(id, 0) << c.expected;
    EXPECT_EQ(Find(id, "default").text(), c.expected);
  }
  // Text that parses neither way.
  EXPECT_EQ(Call("json_decode", {"say \"hi"}).real(), -1);
}

TEST_F(JsonBuiltins, EncodeWritesJsonCsSpacingAndNumberForm) {
  double m = Call("ds_map_create").real();
  double l = Call("ds_list_create").real();
  Call("ds_list_add", {l, "x"});
  Call("ds_list_add", {l, 2.5});
  // ds_map_add_list stores the id with the list mark, so the encoder goes into the list; the plain
  // ds_map_add further down stores the same id as a number.
  Call("ds_map_add_list", {m, "b", l});
  EXPECT_EQ(Call("json_encode", {m}).text(), "{ \"b\": [ \"x\", 2.500000 ] }");

  double k = Call("ds_map_create").real();
  Call("ds_map_add", {k, 3, 1});
  EXPECT_EQ(Call("json_encode", {k}).text(), "{ \"3\": 1.000000 }");
  // A list id without its mark is a number.
  double u = Call("ds_map_create").real();
  Call("ds_map_add", {u, "list", l});
  // The expected text is built from the id, since its value depends on which table slot was given
  // out.
  EXPECT_EQ(Call("json_encode", {u}).text(), "{ \"list\": " + std::to_string(static_cast<int>(l)) + ".000000 }");

  EXPECT_EQ(Call("json_encode", {-1}).text(), "");
  Call("ds_map_destroy", {k});
  EXPECT_EQ(Call("json_encode", {k}).text(), "");
}

TEST_F(JsonBuiltins, StructuresThatHoldThemselvesWriteNull) {
  double m = Call("ds_map_create").real();
  double l = Call("ds_list_create").real();
  Call("ds_map_add_map", {m, "self", m});
  Call("ds_list_add", {l, m});
  // ds_list_add stored m as a bare number. The mark makes it a nested map, closing the second
  // loop: m, its list, then m again.
  Call("ds_list_mark_as_map", {l, 0});
  Call("ds_map_add_list", {m, "list", l});
  std::string text = Call("json_encode", {m}).text();
  // Encoding starts at m, so meeting m again, directly or through the list, writes null instead of
  // descending without end.
  EXPECT_NE(text.find("\"self\": null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"list\": [ null ]"), std::string::npos) << text;
}

TEST_F(JsonBuiltins, DecodedTextEncodesBack) {
  const char* text = "{ \"name\": \"Ann\", \"scores\": [ 1.000000, { \"best\": 2.000000 } ] }";
  double m = Call("json_decode", {text}).real();
  // The encoded string is a temporary that lives until the end of this statement, so c_str() must
  // not be kept beyond it.
  double again = Call("json_decode", {Call("json_encode", {m}).text().c_str()}).real();
  EXPECT_EQ(Find(again, "name").text(), "Ann");
  double scores = Find(again, "scores").real();
  double best = Call("ds_list_find_value", {scores, 1}).real();
  EXPECT_EQ(Find(best, "best").real(), 2);
}

TEST_F(JsonBuiltins, NumbersPastTheRealRangeEncodeAsTheReaderReadsThem) {
  // 1e999 reads as infinity; written back it must read again, as the same value.
  double m = Call("json_decode", {"{ \"big\": 1e999, \"low\": [ -1e999 ] }"}).real();
  std::string text = Call("json_encode", {m}).text();
  EXPECT_NE(text.find("\"big\": Infinity"), std::string::npos) << text;
  EXPECT_NE(text.find("\"low\": [ -Infinity ]"), std::string::npos) << text;
  double again = Call("json_decode", {text.c_str()}).real();
  ASSERT_GE(again, 0) << text;
  // HUGE_VAL is positive infinity with IEEE doubles, so the comparison is exact.
  EXPECT_EQ(Find(again, "big").real(), HUGE_VAL);
  EXPECT_EQ(Call("ds_list_find_value", {Find(again, "low").real(), 0}).real(), -HUGE_VAL);
}

TEST_F(JsonBuiltins, DeepNestingIsBoundedWithoutLeaks) {
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  double m = Call("json_decode", {deep.c_str()}).real();
  // Too deep for the parser: the text is kept as the default string.
  ASSERT_GE(m, 0);
  // All 10000 characters come back, not just the part read before the depth limit.
  EXPECT_EQ(Find(m, "default").text(), deep);
  Call("ds_map_destroy", {m});
  // Destroying the one returned map must bring both counts to zero, so nothing from the failed
  // parse may remain.
  EXPECT_EQ(LiveMaps(), 0);
  EXPECT_EQ(LiveLists(), 0);
}

}  // namespace
