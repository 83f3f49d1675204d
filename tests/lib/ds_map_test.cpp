// The ds_map built-ins through the built-in call interface: key identity, iteration order, the
// nested forms and the text form.
#include <gtest/gtest.h>

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/builtin_table.h"
#include "lib/lib_fixture.h"
#include "core/console.h"
#include "core/error_report.h"
#include "lib/ds_builtins.h"
#include "lib/ds_map.h"
#include "lib/ds_tables.h"
#include "lib/ds_value.h"
#include "lib/maths_builtins.h"

namespace {


// Exercises ds_map from three sides: by name through Call, by direct calls to a routine with
// hand-made arguments, and on CDS_Map itself. Keys hash to a bucket, and iteration goes through
// buckets in order and through insertion order inside a bucket, so expected sequences rest on hash
// values. Maps and lists live in separate id tables, and a mark on a stored value decides whether
// clearing or destroying its holder also destroys the container it names. Tests that follow such
// marks create the containers first and ask ds_exists afterwards, with 1 for maps and 2 for lists.
TEST_F(DsBuiltins, AddReplaceAndSetFollowKeyPresence) {
  double m = Call("ds_map_create").real();
  EXPECT_EQ(Call("ds_map_add", {m, "k", 1}).real(), 1);
  // Adding an existing key returns 0 and keeps the old value 1.
  EXPECT_EQ(Call("ds_map_add", {m, "k", 2}).real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, "k"}).real(), 1);
  EXPECT_EQ(Call("ds_map_replace", {m, "k", 2}).real(), 1);
  EXPECT_EQ(Call("ds_map_find_value", {m, "k"}).real(), 2);
  // The 0 says the key was absent, not that the call failed: the value is stored anyway, as the
  // next look-up shows.
  EXPECT_EQ(Call("ds_map_replace", {m, "j", 3}).real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, "j"}).real(), 3);
  // For a new key there is no earlier value to return, so the post form gives back the new one;
  // the second call returns the replaced "v".
  EXPECT_EQ(Call("ds_map_set_post", {m, "new", "v"}).text(), "v");
  EXPECT_EQ(Call("ds_map_set_post", {m, "new", "w"}).text(), "v");
  EXPECT_EQ(Call("ds_map_set_pre", {m, "new", 5}).real(), 5);
  EXPECT_EQ(Call("ds_map_set_pre", {99, "x", "pre"}).text(), "pre");  // set before the id check
  // The three keys are "k", "j" and "new".
  EXPECT_EQ(Call("ds_map_size", {m}).real(), 3);
  Call("ds_map_delete", {m, "absent"});
  Call("ds_map_delete", {m, "k"});
  EXPECT_EQ(Call("ds_map_exists", {m, "k"}).real(), 0);
  EXPECT_EQ(Call("ds_map_find_value", {m, "k"}).real(), 0);
}

TEST_F(DsBuiltins, KeysAreToldApartByKindAndBytesNotByHashAlone) {
  double m = Call("ds_map_create").real();
  // "uejgtcuo" and "iiwucoup" have the same 32-bit hash.
  ASSERT_EQ(CDS_Map::HashKey(Val("uejgtcuo").ptr()), CDS_Map::HashKey(Val("iiwucoup").ptr()));
  EXPECT_EQ(Call("ds_map_add", {m, "uejgtcuo", 1}).real(), 1);
  EXPECT_EQ(Call("ds_map_add", {m, "iiwucoup", 2}).real(), 1);
  EXPECT_EQ(Call("ds_map_find_value", {m, "uejgtcuo"}).real(), 1);
  EXPECT_EQ(Call("ds_map_find_value", {m, "iiwucoup"}).real(), 2);
  // Deleting one of two keys with the same hash must compare the keys themselves, or it could
  // remove the other one.
  Call("ds_map_delete", {m, "iiwucoup"});
  EXPECT_EQ(Call("ds_map_find_value", {m, "uejgtcuo"}).real(), 1);

  EXPECT_EQ(Call("ds_map_add", {m, 1, "real"}).real(), 1);
  EXPECT_EQ(Call("ds_map_add", {m, "1", "text"}).real(), 1);
  // -0.0 and 0.0 are equal to the == operator but differ in their sign bit, and they count as two
  // keys.
  EXPECT_EQ(Call("ds_map_add", {m, -0.0, "minus"}).real(), 1);
  EXPECT_EQ(Call("ds_map_add", {m, 0.0, "plus"}).real(), 1);
  // "uejgtcuo", 1, "1", -0.0 and 0.0 remain after the delete.
  EXPECT_EQ(Call("ds_map_size", {m}).real(), 5);
}

TEST_F(DsBuiltins, IterationRunsByBucketThenByInsertion) {
  // With 4096 buckets "a" lies in bucket 444 and "b" in bucket 6.
  ASSERT_EQ(CDS_Map::HashKey(Val("abc").ptr()), 0xCADBBE3Du);
  double m = Call("ds_map_create").real();
  EXPECT_EQ(Call("ds_map_find_first", {m}).real(), 0);
  Call("ds_map_add", {m, "a", 1});
  Call("ds_map_add", {m, "b", 2});
  EXPECT_EQ(Call("ds_map_find_first", {m}).text(), "b");
  EXPECT_EQ(Call("ds_map_find_next", {m, "b"}).text(), "a");
  EXPECT_EQ(Call("ds_map_find_previous", {m, "a"}).text(), "b");
  EXPECT_EQ(Call("ds_map_find_last", {m}).text(), "a");
  // Stepping past the last key, from an unknown key or before the first one gives 0, as does the
  // first key of an empty map.
  EXPECT_EQ(Call("ds_map_find_next", {m, "a"}).real(), 0);
  EXPECT_EQ(Call("ds_map_find_next", {m, "zz"}).real(), 0);
  EXPECT_EQ(Call("ds_map_find_previous", {m, "b"}).real(), 0);

  // One bucket: insertion order alone.
  ScriptValue one = ScriptValue_Real(1);
  // The same variable is argument and result: it passes in a bucket count of 1 and comes back
  // holding the new map's id.
  F_DsMapCreate(one, nullptr, nullptr, 1, &one);
  double single = one.real;
  // The keys go in against alphabetical order, so a sorted walk would fail.
  for (const char* k : {"z", "y", "x"}) Call("ds_map_add", {single, k, 0});
  EXPECT_EQ(Call("ds_map_find_first", {single}).text(), "z");
  EXPECT_EQ(Call("ds_map_find_next", {single, "y"}).text(), "x");
}

TEST_F(DsBuiltins, BucketCountsBecomePowersOfTwo) {
  struct Case {
    double asked;
    int32_t buckets;
  };
  // Requests round up to a power of two, 5 to 8, with 1 as the floor and kMaxBuckets as the
  // ceiling. A power of two lets a bucket be picked by masking the hash with the count minus one.
  const Case cases[] = {{8, 8}, {5, 8}, {0, 1}, {-3, 1}, {1e12, CDS_Map::kMaxBuckets}, {4096, 4096}};
  for (const Case& c : cases) {
    ScriptValue arg = ScriptValue_Real(c.asked), result{};
    F_DsMapCreate(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(Ds_MapTable.Get(static_cast<int64_t>(result.real))->BucketCount(), c.buckets) << c.asked;
  }
  EXPECT_EQ(Ds_MapTable.Get(static_cast<int64_t>(Call("ds_map_create").real()))->BucketCount(), 4096);
}

TEST_F(DsBuiltins, NestedFormsCheckTheNestedIdAndMark) {
  double m = Call("ds_map_create").real();
  // No list 5 exists yet, so the value is refused and nothing is stored; the later add of "l" can
  // therefore still return 1.
  Call("ds_map_add_list", {m, "l", 5});
  EXPECT_NE(LastError().find("Invalid list index for value"), std::string::npos);
  double l = Call("ds_list_create").real();
  // Clearing the error makes sure the next message comes from the string id and is not left over
  // from the call above.
  Error_ResetState();
  Core_ErrorState().dialogs = false;
  EXPECT_EQ(Call("ds_map_add_list", {m, "l", "0"}).real(), 0);  // a string id is refused
  EXPECT_NE(LastError().find("Invalid list index for value"), std::string::npos);
  EXPECT_EQ(Call("ds_map_add_list", {m, "l", l}).real(), 1);
  // The mark stays inside the map: a look-up hands out a plain real.
  EXPECT_EQ(Call("ds_map_find_value", {m, "l"}).v.kind, VALUE_REAL);

  // replace_map checks among the maps and marks the value as a map.
  double inner = Call("ds_map_create").real();
  EXPECT_EQ(Call("ds_map_replace_map", {m, "n", inner}).real(), 0);
  EXPECT_EQ(Ds_MapTable.Get(m)->Find(Val("n").ptr())->value.kind, VALUE_MARK_DS_MAP);
  // There is no map 7, so the entry keeps inner and its mark, which is why inner is destroyed
  // together with m below.
  Call("ds_map_replace_map", {m, "n", 7});
  EXPECT_NE(LastError().find("Invalid map index for value"), std::string::npos);

  double kept = Call("ds_map_create").real();
  Call("ds_map_add_map", {m, "kept", kept});
  // Deleting a key removes the entry but not the map it names, so kept survives both this and the
  // destruction of m.
  Call("ds_map_delete", {m, "kept"});
  Call("ds_map_destroy", {m});
  EXPECT_EQ(Call("ds_exists", {l, 2}).real(), 0);
  EXPECT_EQ(Call("ds_exists", {inner, 1}).real(), 0);
  EXPECT_EQ(Call("ds_exists", {kept, 1}).real(), 1);
}

TEST_F(DsBuiltins, BothMarksCountAsAMap) {
  double outer = Call("ds_list_create").real();
  double map = Call("ds_map_create").real();
  Call("ds_list_create");  // list 1 must survive
  // The value 1 is also the id of the extra list. If marks outlived the replacement below,
  // clearing would destroy map 0.
  Call("ds_list_add", {outer, 1});
  Call("ds_list_mark_as_list", {outer, 0});
  Call("ds_list_mark_as_map", {outer, 0});
  // The literal 0 in the next call has to name this map.
  ASSERT_EQ(map, 0);
  Call("ds_list_replace", {outer, 0, 0});  // the element keeps no marks once replaced
  Call("ds_list_clear", {outer});
  EXPECT_EQ(Call("ds_exists", {map, 1}).real(), 1);

  Call("ds_list_add", {outer, map});
  Call("ds_list_mark_as_list", {outer, 0});
  Call("ds_list_mark_as_map", {outer, 0});
  // The element 0 names both map 0 and the list outer itself. With both marks set it is taken as a
  // map, so map 0 goes and the lists stay.
  Call("ds_list_clear", {outer});
  EXPECT_EQ(Call("ds_exists", {map, 1}).real(), 0);
  EXPECT_EQ(Call("ds_exists", {1, 2}).real(), 1);
}

TEST_F(DsBuiltins, CopyOntoItselfAndCopyKeepsMarks) {
  double m = Call("ds_map_create").real(), n = Call("ds_map_create").real();
  double l = Call("ds_list_create").real();
  Call("ds_map_add", {m, "a", 1});
  Call("ds_map_add_list", {m, "l", l});
  // Copying a map onto itself must leave it unchanged; clearing the target first would lose both
  // entries.
  Call("ds_map_copy", {m, m});
  EXPECT_EQ(Call("ds_map_size", {m}).real(), 2);
  Call("ds_map_add", {n, "old", 1});
  Call("ds_map_copy", {n, m});
  EXPECT_EQ(Call("ds_map_exists", {n, "old"}).real(), 0);
  // The copied entry kept its list mark, so clearing n destroys the list although m still holds
  // its id.
  Call("ds_map_clear", {n});
  EXPECT_EQ(Call("ds_exists", {l, 2}).real(), 0);
}

TEST_F(DsBuiltins, MapTextRoundTripsAndReadsDuplicatesAsWritten) {
  double m = Call("ds_map_create").real();
  Call("ds_map_add", {m, "a", 1});
  Call("ds_map_add", {m, "b", "x"});
  // An entry is a tag, the key and the value. Tag bit 1 stands for a text key and bit 2 for a text
  // value, so 3 is text to text. Texts are the hex of their bytes; reals are the hex of the
  // double, high byte first, with trailing zero bytes dropped: 1 is 3FF0 and 2 is 40. "b" comes
  // first because its bucket does.
  EXPECT_EQ(Call("ds_map_write", {m}).text(), "3:62:78,1:61:3FF0");
  double r = Call("ds_map_create").real();
  Call("ds_map_read", {r, "1:61:3FF0,1:61:40"});
  // Reading does not merge repeated keys: both entries stay, and a look-up finds the first.
  EXPECT_EQ(Call("ds_map_size", {r}).real(), 2);
  EXPECT_EQ(Call("ds_map_find_value", {r, "a"}).real(), 1);
  // Deleting the first of a repeated key uncovers the second; a copy keeps both.
  double c = Call("ds_map_create").real();
  Call("ds_map_copy", {c, r});
  for (double map : {r, c}) {
    Call("ds_map_delete", {map, "a"});
    EXPECT_EQ(Call("ds_map_size", {map}).real(), 1);
    EXPECT_EQ(Call("ds_map_find_value", {map, "a"}).real(), 2);
    Call("ds_map_delete", {map, "a"});
    EXPECT_EQ(Call("ds_map_exists", {map, "a"}).real(), 0);
  }

  // Marks are not written, and a read map owns no nested containers.
  double l = Call("ds_list_create").real();
  double w = Call("ds_map_create").real();
  Call("ds_map_add_list", {w, 1, l});
  std::string text = Call("ds_map_write", {w}).text();
  // Tag 0 is a real key with a real value. The list's id is 0, whose bytes are all zero, so
  // nothing follows the last colon.
  EXPECT_EQ(text, "0:3FF0:");
  Call("ds_map_read", {r, text.c_str()});
  Call("ds_map_clear", {r});
  EXPECT_EQ(Call("ds_exists", {l, 2}).real(), 1);
  // Reading over a map drops its entries without destroying what they named.
  Call("ds_map_read", {w, ""});
  EXPECT_EQ(Call("ds_map_size", {w}).real(), 0);
  EXPECT_EQ(Call("ds_exists", {l, 2}).real(), 1);
  Call("ds_map_read", {w, 5});  // not a text: ignored
}

// Many keys through few and many buckets, with deletes that reshuffle the key index: every
// look-up agrees with a plain model, and iteration stays bucket by bucket, then oldest first.
TEST_F(DsBuiltins, ManyKeysStayFoundAndKeepTheirOrder) {
  // A third of the keys are reals (n + 0.5), the rest texts "k<n>".
  auto keyOf = [](uint32_t n) { return n % 3 == 0 ? -1 - static_cast<int>(n % 700) : static_cast<int>(n % 700); };
  // Negative k stands for a real key: -1 becomes 0.5 and -8 becomes 7.5. The walk below turns keys
  // back into k the same way.
  auto value = [](int k) { return k < 0 ? Val(-k - 0.5) : Val(("k" + std::to_string(k)).c_str()); };
  // One bucket puts the keys into a single chain, 64 makes long chains and 4096 short ones.
  for (int32_t buckets : {1, 64, 4096}) {
    CDS_Map map(buckets);
    std::map<int, double> model;
    std::vector<int> order;  // insertion order of the keys present
    // A fixed seed makes a failure repeatable. Unsigned arithmetic wraps by definition, and the
    // shift by 8 drops the low bits, which repeat quickly in this kind of generator.
    uint32_t seed = 12345;
    for (int step = 0; step < 6000; ++step) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t r = seed >> 8;
      const int k = keyOf(r);
      Val key = value(k);
      if (r % 4 == 0) {
        map.Delete(key.ptr());
        // A key absent from the model was absent from the map too, and deleting it must change
        // nothing.
        if (model.erase(k)) order.erase(std::find(order.begin(), order.end(), k));
      } else {
        const bool added = map.Add(key.ptr(), Val(step).ptr());
        ASSERT_EQ(added, model.count(k) == 0) << k;
        // A refused add keeps the older value and position, so the model and the order are updated
        // just for new keys. A key deleted and added again moves to the end.
        if (added) {
          model[k] = step;
          order.push_back(k);
        }
      }
    }
    ASSERT_EQ(map.Size(), static_cast<int32_t>(model.size()));
    for (const auto& [k, v] : model) {
      const DsMapEntry* e = map.Find(value(k).ptr());
      ASSERT_NE(e, nullptr) << k;
      EXPECT_EQ(e->value.real, v) << k;
    }
    auto bucketOf = [&](int k) {
      return CDS_Map::HashKey(value(k).ptr()) & static_cast<uint32_t>(map.BucketCount() - 1);
    };
    // The sort must be stable: keys with the same bucket have to keep their insertion order, which
    // is the order the walk is expected to show.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return bucketOf(a) < bucketOf(b); });
    std::vector<int> walked;
    map.ForEach([&](const DsMapEntry& e) {
      walked.push_back(e.key.kind == VALUE_STRING ? std::stoi(e.key.str + 1)
                                                  : -1 - static_cast<int>(e.key.real));
    });
    EXPECT_EQ(walked, order) << buckets;
  }
}

// The key and value arguments belong to the call: the map takes over the texts it stores and
// leaves real 0 in their slots; what it does not store stays for the caller to release.
TEST_F(DsBuiltins, StoringRoutinesTakeOnlyTheTextsTheyStore) {
  struct Case {
    const char* routine;
    // When the key is already there, the stored entry keeps its own key text, so the passed one
    // stays with the caller even where the value is taken.
    bool keyThere;
    bool keyTaken, valueTaken;
  };
  const Case cases[] = {
      {"ds_map_add", false, true, true},      {"ds_map_add", true, false, false},
      {"ds_map_set", false, true, true},      {"ds_map_set", true, false, true},
      {"ds_map_replace", false, true, true},  {"ds_map_replace", true, false, true},
      {"ds_map_set_post", true, false, true},
  };
  for (const Case& c : cases) {
    const double m = Call("ds_map_create").real();
    if (c.keyThere) Call("ds_map_add", {m, "k", "old"});
    ScriptValue args[3] = {ScriptValue_Real(m), ScriptValue_String("k"), ScriptValue_String("new")};
    ScriptValue result{};
    // The routine is called directly because the argument slots have to be inspected after it
    // returns.
    Code_Function_Get(Id(c.routine))->routine(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(args[1].kind == VALUE_REAL && args[1].str == nullptr, c.keyTaken) << c.routine << c.keyThere;
    EXPECT_EQ(args[2].kind == VALUE_REAL && args[2].str == nullptr, c.valueTaken) << c.routine << c.keyThere;
    // ds_map_add on an existing key is the one case in the table that leaves "old" in place.
    const bool stored = !c.keyThere || std::string(c.routine) != "ds_map_add";
    EXPECT_EQ(Call("ds_map_find_value", {m, "k"}).text(), stored ? "new" : "old") << c.routine;
    EXPECT_EQ(Call("ds_map_size", {m}).real(), 1) << c.routine;
    // Freeing all three slots fits both outcomes: a taken one is real 0 and holds no text, an
    // untaken one still owns its text.
    for (ScriptValue& a : args) ScriptValue_Free(&a);
    ScriptValue_Free(&result);
  }
  // Past a short argument list the key and value are real 0.
  const double m = Call("ds_map_create").real();
  ScriptValue id = ScriptValue_Real(m), result{};
  // The count of 1 covers just the map id, so the entry stored is key 0 with value 0.
  Code_Function_Get(Id("ds_map_add"))->routine(result, nullptr, nullptr, 1, &id);
  EXPECT_EQ(result.real, 1);
  EXPECT_EQ(Call("ds_map_exists", {m, 0}).real(), 1);
}

TEST_F(DsBuiltins, AsyncMapsAreBuiltFromKeyTexts) {
  // The first argument counts the triples of key, real and text that follow. A null text selects
  // the real, otherwise the text is stored. The second "id" finds its key taken, so 4 stays and
  // the map ends with two entries.
  int32_t id = CreateDsMap(3, "id", 4.0, static_cast<const char*>(nullptr), "url", 0.0, "http://x", "id", 9.0,
                           static_cast<const char*>(nullptr));
  EXPECT_EQ(Call("ds_map_size", {id}).real(), 2);
  EXPECT_EQ(Call("ds_map_find_value", {id, "id"}).real(), 4);
  EXPECT_EQ(Call("ds_map_find_value", {id, "url"}).text(), "http://x");
  EXPECT_TRUE(DsMap_AddReal(id, "status", 0));
  // Adding under an existing key reports false, as does adding to an id that names no map.
  EXPECT_FALSE(DsMap_AddString(id, "status", "again"));
  EXPECT_FALSE(DsMap_AddReal(id + 1, "status", 0));
}

}  // namespace
