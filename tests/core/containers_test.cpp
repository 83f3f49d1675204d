/*
 * Checks the containers for growth, order and ownership. List holds pointers without repeats, the
 * cARRAY types differ in whether and how they release what a slot holds, and Hash owns its objects
 * until Remove or Unlink hands them back. Leaks show in the block count of the memory manager, and
 * destroyed objects in a counter.
 */
#include "core/containers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts destructions in an int of the test, which can still be read once the object is gone.
struct Counted {
  explicit Counted(int v, int* deaths) : value(v), deaths(deaths) {}
  ~Counted() { ++*deaths; }
  int value;
  int* deaths;
};

TEST(List, StartsAt32DoublesAndKeepsPointersUnique) {
  List<int> list;
  std::vector<int> items(40);
  EXPECT_EQ(list.Capacity(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(list.Add(&items[i]), i);
  EXPECT_EQ(list.Capacity(), 32);
  EXPECT_EQ(list.Add(&items[32]), 32);
  EXPECT_EQ(list.Capacity(), 64);
  // Adding a pointer already present returns its old index and leaves the count alone.
  EXPECT_EQ(list.Add(&items[5]), 5);
  EXPECT_EQ(list.Count(), 33);
  list.RemoveAt(0);
  EXPECT_EQ(list[0], &items[1]);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 64);
}

TEST(cARRAY, GrowthIsZeroFilledAndLengthZeroReleases) {
  int64_t blocks = MemoryManager::BlockCount();
  {
    cARRAY_STRUCTURE<int32_t> a;
    a.SetLength(4);
    a[3] = 9;
    a.SetLength(2);
    a.SetLength(6);  // slots beyond the old length come back empty
    EXPECT_EQ(a[3], 0);
    EXPECT_EQ(a[5], 0);
    a.SetLength(0);
    EXPECT_EQ(a.array, nullptr);

    cARRAY_MEMORY<char> names;
    names.SetLength(2);
    names.Set(0, static_cast<char*>(QV_ALLOC(8)));
    names.Set(1, static_cast<char*>(QV_ALLOC(8)));
    // Three blocks: the slot array and one for each name.
    EXPECT_EQ(MemoryManager::BlockCount(), blocks + 3);
    names.SetLength(1);  // the block of slot 1 goes with its slot
    names.SetLength(2);
    EXPECT_EQ(names[1], nullptr);
    EXPECT_EQ(MemoryManager::BlockCount(), blocks + 2);
  }
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);

  int deaths = 0;
  cARRAY_CLASS<Counted> objects;
  objects.SetLength(3);
  objects[0] = new Counted(1, &deaths);
  objects[2] = new Counted(2, &deaths);
  objects.SetLength(3);
  EXPECT_EQ(objects[1], nullptr);
  objects.SetLength(2);  // the object of slot 2 goes with its slot
  EXPECT_EQ(deaths, 1);
  objects.SetLength(0);
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(MemoryManager::BlockCount(), blocks);
}

TEST(Hash, BucketsByMaskInInsertionOrder) {
  int deaths = 0;
  Hash<Counted> h(1000);  // rounded up to 1024
  // With a power of two as size, key & mask picks the bucket: 1029 & 1023 = 5, and -1 & 1023 =
  // 1023, the last bucket, which is why 60 comes last in the iteration.
  EXPECT_EQ(h.Mask(), 1023);
  h.Insert(5, new Counted(50, &deaths));
  h.Insert(5 + 1024, new Counted(51, &deaths));  // same bucket, after the first
  h.Insert(5, new Counted(52, &deaths));         // repeated key: the oldest wins lookups
  h.Insert(-1, new Counted(60, &deaths));        // negative keys map through the mask
  EXPECT_EQ(h.Count(), 4);
  EXPECT_EQ(h.Find(5)->value, 50);
  EXPECT_EQ(h.Find(5 + 1024)->value, 51);
  EXPECT_EQ(h.Find(-1)->value, 60);
  EXPECT_EQ(h.Find(6), nullptr);

  std::vector<int> order;
  HashIterator<Counted> it(&h);
  while (Counted* c = it.Next()) order.push_back(c->value);
  EXPECT_EQ(order, (std::vector<int>{50, 51, 52, 60}));

  EXPECT_TRUE(h.Delete(5));
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(h.Find(5)->value, 52);
  EXPECT_FALSE(h.Delete(77));
  // Remove passes ownership to the caller, whereas Delete destroys the object.
  Counted* kept = h.Remove(-1);
  EXPECT_EQ(kept->value, 60);
  delete kept;
  EXPECT_EQ(h.Count(), 2);
  h.Clear();
  // One by Delete, one by the test itself and the last two by Clear.
  EXPECT_EQ(deaths, 4);
  EXPECT_EQ(h.Count(), 0);
  EXPECT_EQ(h.Find(5), nullptr);
}

TEST(Hash, IteratorSurvivesUnlinkingTheNodeItReturned) {
  int deaths = 0;
  Hash<Counted> h(4);
  for (int k = 0; k < 10; ++k) h.Insert(k, new Counted(k, &deaths));
  HashIterator<Counted> it(&h);
  int seen = 0;
  while (HashNode<Counted>* n = it.NextNode()) {
    // The iterator must not need the returned node for its next step, as the node is already out
    // of the table. Ten keys with a size of 4 also put several nodes into one bucket.
    delete h.Unlink(n);
    ++seen;
  }
  EXPECT_EQ(seen, 10);
  EXPECT_EQ(h.Count(), 0);
  EXPECT_EQ(deaths, 10);
}

}  // namespace
