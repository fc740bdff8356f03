/*
 * Tests of KeyedList: duplicate and case-sensitive keys, unkeyed nodes, summing walks, stable
 * sorting, clearing and erasing, and that copies, assignments and moves keep an index over their
 * own nodes.
 */
#include "base/keyed_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> keys_of(const KeyedList<int>& list) {
  std::vector<std::string> keys;
  for (const auto& node : list) keys.push_back(node.key.value_or("<none>"));
  return keys;
}

}  // namespace

TEST(KeyedList, DuplicateKeyRejectedAndCaseSensitive) {
  KeyedList<int> list;
  EXPECT_EQ(list.insert("a", 1), 0);
  EXPECT_EQ(list.insert("a", 2), -1);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.lookup("a")->data, 1);
  list.insert("foo");
  // Keys are compared bytewise, so "Foo" does not find "foo".
  EXPECT_EQ(list.lookup("Foo"), nullptr);
  EXPECT_NE(list.lookup("foo"), nullptr);
}

TEST(KeyedList, UnkeyedNodesNeverCollideNorFound) {
  KeyedList<int> list;
  list.insert_unkeyed(1);
  list.insert_unkeyed(2);
  EXPECT_EQ(list.size(), 2u);
  // Unkeyed nodes are never in the index, so even a lookup of "" finds nothing.
  EXPECT_EQ(list.lookup(""), nullptr);
}

TEST(KeyedList, ForEachSums) {
  KeyedList<int> list;
  EXPECT_EQ(list.for_each([](auto&) { return 1; }), 0);
  list.insert("x", 1);
  list.insert("y", 0);
  list.insert("z", 1);
  EXPECT_EQ(list.for_each([](auto& node) { return node.data; }), 2);
  // Plain int sums: no 16-bit wrap.
  KeyedList<int> big;
  // 40000 nodes of 1 sum to 40000, more than a 16-bit int could hold.
  for (int i = 0; i < 40000; ++i) big.insert(std::to_string(i), 1);
  EXPECT_EQ(big.for_each([](auto& node) { return node.data; }), 40000);
}

TEST(KeyedList, SortIsStable) {
  KeyedList<int> list;
  for (const char* key : {"b", "a1", "c", "a2"}) list.insert(key);
  // Sorting by first letter only, so "a1" and "a2" compare equal and must keep their insertion
  // order.
  list.sort([](const auto& x, const auto& y) { return (*x.key)[0] < (*y.key)[0]; });
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"a1", "a2", "b", "c"}));
  EXPECT_NE(list.lookup("c"), nullptr);  // the index survives sorting
}

TEST(KeyedList, ClearLeavesNoStaleKeys) {
  KeyedList<int> list;
  list.insert("old");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.lookup("old"), nullptr);
  // After clear, the old key is free for a new insert.
  EXPECT_EQ(list.insert("old"), 0);
}

TEST(KeyedList, EraseByKey) {
  KeyedList<int> list;
  list.insert("a");
  list.insert("b");
  EXPECT_TRUE(list.erase("a"));
  EXPECT_FALSE(list.erase("a"));
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"b"}));
}

// A copy is found through its own nodes, and a moved list keeps finding
// them: changing the copy leaves the original alone.
TEST(KeyedList, CopiesAndMovesFindTheirOwnNodes) {
  KeyedList<int> original;
  original.insert("a-rather-long-key-beyond-short-strings", 1);
  original.insert("b", 2);

  // The copy's index points into its own nodes: changing or erasing through it leaves the
  // original's data and keys as they were.
  KeyedList<int> copy = original;
  copy.lookup("b")->data = 20;
  copy.erase("a-rather-long-key-beyond-short-strings");
  EXPECT_EQ(original.lookup("b")->data, 2);
  ASSERT_TRUE(original.lookup("a-rather-long-key-beyond-short-strings"));
  EXPECT_EQ(keys_of(copy), std::vector<std::string>{"b"});

  KeyedList<int> assigned;
  assigned.insert("z", 0);
  assigned = original;
  EXPECT_FALSE(assigned.lookup("z"));
  assigned.lookup("b")->data = 200;
  EXPECT_EQ(original.lookup("b")->data, 2);

  // A move keeps the nodes where they are, so the index keeps finding them, long keys included,
  // with the data set through `assigned`.
  KeyedList<int> moved = std::move(assigned);
  EXPECT_EQ(moved.lookup("b")->data, 200);
  EXPECT_EQ(moved.lookup("a-rather-long-key-beyond-short-strings")->data, 1);
}
