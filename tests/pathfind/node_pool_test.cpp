/*
 * Tests the node hash table, its cursor and the node factory against fixed tables of expected
 * values. The table keeps a power-of-two array of buckets, each a chain of nodes linked through
 * next with the latest insert at the head. The cursor keeps the link slot that points at its
 * current node, so unlink and erase_and_next splice a node out of its chain; the factory hands
 * nodes out and takes them back by a used count.
 */
#include "pathfind/node_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// A node at cell (x, y) with every other field zero or null.
Node make_node(int32_t x, int32_t y) { return Node{nullptr, x, y, 0.0f, 0.0f, nullptr}; }

TEST(NodeHashTable, SetBitsTable) {
  struct Row {
    uint32_t requested;
    int32_t bits;
  };
  // Per these rows an odd request rounds down to the even number below, requests stop at 24 bits,
  // and 0 gives a single bucket.
  const Row rows[] = {{7, 6}, {8, 8}, {25, 24}, {static_cast<uint32_t>(-1), 24}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.requested);
    NodeHashTable table;
    EXPECT_EQ(table.set_bits(row.requested), row.bits);
    EXPECT_EQ(table.bits, row.bits);
    const int32_t buckets = int32_t{1} << row.bits;
    EXPECT_EQ(table.bucket_count(), buckets);
    EXPECT_EQ(table.buckets[buckets - 1], nullptr);
    EXPECT_EQ(table.count(), 0);
  }
}

TEST(NodeHashTable, BucketOfTable) {
  struct Row {
    uint32_t bits;
    int32_t x, y;
    int32_t bucket;
  };
  // Per these rows the bucket is x mod 2^(bits/2) plus y mod 2^(bits/2) times 2^(bits/2): with 8
  // bits, (17, 33) gives 1 + 1 * 16 = 17, (-1, 0) gives 15 and (16, 16) wraps to 0; with 6 bits,
  // (9, 10) gives 1 + 2 * 8 = 17.
  const Row rows[] = {
      {8, 0, 0, 0},      {8, 1, 0, 1},     {8, 0, 1, 16},  {8, 17, 33, 17}, {8, 15, 15, 255},
      {8, 16, 16, 0},    {8, -1, 0, 15},   {6, 9, 10, 17}, {0, 123, 456, 0}, {10, 31, 31, 1023},
  };
  NodeHashTable table;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.bits << " " << row.x << "," << row.y);
    table.set_bits(row.bits);
    EXPECT_EQ(table.bucket_of(row.x, row.y), row.bucket);
  }
}

// Builds a table of 8 bits with nodes in buckets 0, 5 and 9 (cells (0,0),
// (16,0), (5,0), (9,0), (25,0)); chains head the node inserted last.
struct ThreeBuckets : ::testing::Test {
  void SetUp() override {
    table.set_bits(8);
    for (Node& n : nodes) ASSERT_EQ(table.insert(&n), 1);
  }
  Node nodes[5] = {make_node(0, 0), make_node(16, 0), make_node(5, 0), make_node(9, 0), make_node(25, 0)};
  NodeHashTable table;
};

TEST_F(ThreeBuckets, InsertTwiceAndCount) {
  EXPECT_EQ(table.count(), 5);
  // Inserting a node already present, or null, is refused and leaves the count at 5.
  EXPECT_EQ(table.insert(&nodes[0]), 0);
  EXPECT_EQ(table.insert(nullptr), 0);
  EXPECT_EQ(table.count(), 5);
  EXPECT_EQ(table.buckets[0], &nodes[1]);
  EXPECT_EQ(nodes[1].next, &nodes[0]);
  EXPECT_EQ(nodes[0].next, nullptr);
}

TEST_F(ThreeBuckets, FindUnlinkAndAbsentCells) {
  NodeHashCursor cursor(&table);
  // Absent from a chain of two: link ends on the last node's next field.
  EXPECT_EQ(cursor.find(32, 0), nullptr);
  EXPECT_EQ(cursor.link, &nodes[0].next);
  EXPECT_EQ(*cursor.link, nullptr);
  // Absent from an empty chain: link is the bucket slot.
  EXPECT_EQ(cursor.find(3, 0), nullptr);
  EXPECT_EQ(cursor.link, &table.buckets[3]);
  // With nothing at the link slot, unlink returns null.
  EXPECT_EQ(cursor.unlink(), nullptr);

  EXPECT_EQ(cursor.find(0, 0), &nodes[0]);
  EXPECT_EQ(cursor.bucket, 0);
  EXPECT_EQ(cursor.unlink(), &nodes[0]);
  EXPECT_EQ(cursor.unlink(), &nodes[0]);  // the same store again
  // The repeated unlink stores the same next pointer again, so the count drops only once.
  EXPECT_EQ(table.count(), 4);
  EXPECT_EQ(table.buckets[0], &nodes[1]);
  EXPECT_EQ(nodes[1].next, nullptr);
  EXPECT_EQ(cursor.find(0, 0), nullptr);

  // A cursor over no table returns null from every search and walk call.
  NodeHashCursor nothing(nullptr);
  EXPECT_EQ(nothing.find(0, 0), nullptr);
  EXPECT_EQ(nothing.first(), nullptr);
  EXPECT_EQ(nothing.next(), nullptr);
  EXPECT_EQ(nothing.erase_and_next(), nullptr);
}

TEST_F(ThreeBuckets, FirstAndNextWalkBucketsInOrder) {
  NodeHashCursor cursor(&table);
  std::vector<Node*> walked;
  for (Node* n = cursor.first(); n != nullptr; n = cursor.next()) walked.push_back(n);
  // Buckets come in ascending order, each chain from its head: bucket 0 gives (16,0) then (0,0),
  // bucket 5 gives (5,0), bucket 9 gives (25,0) then (9,0).
  EXPECT_EQ(walked, (std::vector<Node*>{&nodes[1], &nodes[0], &nodes[2], &nodes[4], &nodes[3]}));
  EXPECT_EQ(cursor.current, nullptr);
  EXPECT_EQ(cursor.next(), nullptr);

  NodeHashTable empty;
  empty.set_bits(4);
  NodeHashCursor none(&empty);
  EXPECT_EQ(none.first(), nullptr);
}

TEST_F(ThreeBuckets, EraseAndNextKeepsTheLinkRule) {
  NodeHashCursor cursor(&table);
  // Inside a chain: bucket 0 holds (16,0) then (0,0).
  ASSERT_EQ(cursor.first(), &nodes[1]);
  EXPECT_EQ(cursor.erase_and_next(), &nodes[1]);
  // erase_and_next returns the erased node and moves current on, while link stays on the slot that
  // now holds the new current.
  EXPECT_EQ(cursor.current, &nodes[0]);
  EXPECT_EQ(cursor.link, &table.buckets[0]);
  EXPECT_EQ(*cursor.link, &nodes[0]);
  // At the end of a chain: on to the head of bucket 5.
  EXPECT_EQ(cursor.erase_and_next(), &nodes[0]);
  EXPECT_EQ(table.buckets[0], nullptr);
  // When a chain runs out the cursor moves to the next non-empty bucket, and link becomes that
  // bucket's slot.
  EXPECT_EQ(cursor.current, &nodes[2]);
  EXPECT_EQ(cursor.bucket, 5);
  EXPECT_EQ(cursor.link, &table.buckets[5]);
  // Bucket 9 holds (25,0) then (9,0): step in, erase the second.
  ASSERT_EQ(cursor.next(), &nodes[4]);
  ASSERT_EQ(cursor.next(), &nodes[3]);
  EXPECT_EQ(cursor.link, &nodes[4].next);
  EXPECT_EQ(cursor.erase_and_next(), &nodes[3]);
  EXPECT_EQ(cursor.current, nullptr);
  EXPECT_EQ(nodes[4].next, nullptr);
  EXPECT_EQ(table.count(), 2);
  EXPECT_EQ(cursor.erase_and_next(), nullptr);
}

TEST_F(ThreeBuckets, ReleaseAllGivesBackByCountNeverBelowZero) {
  struct Row {
    int32_t taken;
    int32_t used_after;
  };
  // release_all gives back one node per node in the table, 5 here, and used never drops below
  // zero: 7 taken leave 2, 3 taken leave 0.
  const Row rows[] = {{5, 0}, {7, 2}, {3, 0}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.taken);
    // The copy shares the chains, so emptying it must leave the original's count at 5.
    NodeHashTable copy(table);
    NodeFactory factory;
    ASSERT_EQ(factory.reserve(8), 1);
    for (int32_t i = 0; i < row.taken; ++i) ASSERT_NE(factory.take_node(), nullptr);
    copy.release_all(factory);
    EXPECT_EQ(factory.used, row.used_after);
    EXPECT_EQ(copy.count(), 0);
    EXPECT_EQ(table.count(), 5);  // the original still holds its chains
  }
}

TEST_F(ThreeBuckets, CopiesShareChainsAndSelfAssignmentDoesNothing) {
  NodeHashTable copy(table);
  // A copy gets its own bucket array holding the same chain heads.
  EXPECT_NE(copy.buckets, table.buckets);
  EXPECT_EQ(copy.bits, 8);
  for (int32_t b = 0; b < 256; ++b) ASSERT_EQ(copy.buckets[b], table.buckets[b]);

  NodeHashTable assigned;
  assigned = table;
  EXPECT_EQ(assigned.bits, 8);
  EXPECT_EQ(assigned.buckets[9], &nodes[4]);
  Node** before = assigned.buckets;
  NodeHashTable& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.buckets, before);
  EXPECT_EQ(assigned.count(), 5);

  assigned.clear();
  EXPECT_EQ(assigned.count(), 0);
  EXPECT_EQ(table.count(), 5);
  assigned.free_buckets();
  // With the buckets freed, insert is refused.
  EXPECT_EQ(assigned.insert(&nodes[0]), 0);
  EXPECT_EQ(assigned.count(), 0);
}

TEST(NodeFactory, HandsOutInOrderAndReserveZeroKeepsThePool) {
  NodeFactory factory;
  // An empty factory hands out nothing, and reserve(0) fails.
  EXPECT_EQ(factory.take_node(), nullptr);
  EXPECT_EQ(factory.reserve(0), 0);
  EXPECT_EQ(factory.size, 0);

  ASSERT_EQ(factory.reserve(3), 1);
  std::set<Node*> distinct(factory.pool, factory.pool + 3);
  EXPECT_EQ(distinct.size(), 3u);
  Node* first = factory.take_node();
  EXPECT_EQ(first, factory.pool[0]);
  EXPECT_EQ(factory.take_node(), factory.pool[1]);
  EXPECT_EQ(factory.take_node(), factory.pool[2]);
  EXPECT_EQ(factory.take_node(), nullptr);
  EXPECT_EQ(factory.used, 3);

  Node** pool = factory.pool;
  EXPECT_EQ(factory.reserve(0), 0);
  EXPECT_EQ(factory.pool, pool);
  EXPECT_EQ(factory.size, 3);
  EXPECT_EQ(factory.used, 3);

  // Four give-backs after three takes stop used at 0, so the first node comes out again.
  for (int i = 0; i < 4; ++i) factory.give_back_node();
  EXPECT_EQ(factory.used, 0);
  EXPECT_EQ(factory.take_node(), first);

  ASSERT_EQ(factory.reserve(5), 1);
  EXPECT_EQ(factory.used, 0);
  EXPECT_EQ(factory.size, 5);
}

// Unlisted, the pool hands out the same distinct nodes in the same order,
// by index alone.
TEST(NodeFactory, UnlistedPoolHandsOutByIndex) {
  NodeFactory factory;
  ASSERT_EQ(factory.reserve_unlisted(0), 0);
  const uint32_t count = NodeFactory::NODE_RUN_MASK + 3;  // two runs
  ASSERT_EQ(factory.reserve_unlisted(count), 1);
  // An unlisted pool keeps no pointer array; nodes are reached by index through node_at.
  EXPECT_EQ(factory.pool, nullptr);
  EXPECT_EQ(factory.size, static_cast<int32_t>(count));
  std::set<Node*> distinct;
  for (uint32_t i = 0; i < count; ++i) {
    Node* n = factory.take_node();
    ASSERT_EQ(n, factory.node_at(i));
    distinct.insert(n);
  }
  EXPECT_EQ(distinct.size(), size_t{count});
  EXPECT_EQ(factory.take_node(), nullptr);
  factory.give_back_node();
  // After one give-back the last node is handed out again.
  EXPECT_EQ(factory.take_node(), factory.node_at(count - 1));

  // Listed again, the pointers name the nodes by index.
  ASSERT_EQ(factory.reserve(5), 1);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(factory.pool[i], factory.node_at(i));
}

}  // namespace
