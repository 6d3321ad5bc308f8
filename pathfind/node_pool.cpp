/*
 * Builds the planner's nodes in runs of 65536 and hands them out through one counter, so they come
 * back by count, not by identity. Nodes are filed by cell in a chained hash table whose bucket
 * index is built from the low bits of x and y. The cursor keeps the pointer that points at its
 * current node, so it can remove that node without rescanning the chain.
 */
#include "pathfind/node_pool.h"

#include <algorithm>
#include <cstdint>
#include <new>

NodeFactory::NodeFactory() : size(0), pool(nullptr), used(0), runs(nullptr), run_count(0) {}

NodeFactory::~NodeFactory() { drop_nodes(); }

void NodeFactory::drop_nodes() {
  for (uint32_t r = run_count; r-- > 0;) delete[] runs[r];
  delete[] runs;
  delete[] pool;
  runs = nullptr;
  run_count = 0;
  pool = nullptr;
  size = 0;
}

int32_t NodeFactory::reserve(uint32_t count) { return make_nodes(count, true); }

int32_t NodeFactory::reserve_unlisted(uint32_t count) { return make_nodes(count, false); }

int32_t NodeFactory::make_nodes(uint32_t count, bool listed) {
  if (count == 0) return 0;
  // size counts in 32 signed bits; a larger pool cannot be held.
  if (count > static_cast<uint32_t>(INT32_MAX)) throw std::bad_alloc();
  // The old nodes go first and size drops to 0, so take_node hands out nothing until size is set
  // at the end.
  drop_nodes();
  used = 0;
  if (listed) pool = new Node*[count];
  // Example: 70000 nodes give ((69999 >> 16) + 1) = 2 runs, of 65536 and 4464 nodes;
  // node_at(65540) is runs[1] + 4.
  const uint32_t run_total = ((count - 1) >> NODE_RUN_BITS) + 1;
  runs = new Node*[run_total]();
  for (uint32_t r = 0; r < run_total; ++r) {
    const uint32_t first = r << NODE_RUN_BITS;
    const uint32_t length = count - first < NODE_RUN_MASK + 1 ? count - first : NODE_RUN_MASK + 1;
    runs[r] = new Node[length];
    // Raised only after a run is allocated, so if a later allocation throws, drop_nodes frees
    // exactly the runs that were made.
    run_count = r + 1;
    if (listed) {
      for (uint32_t i = 0; i < length; ++i) pool[first + i] = runs[r] + i;
    }
  }
  size = static_cast<int32_t>(count);
  return 1;
}

Node* NodeFactory::take_node() {
  if (runs == nullptr || used >= size) return nullptr;
  // Uses node_at rather than pool, so an unlisted pool works too.
  return node_at(static_cast<uint32_t>(used++));
}

void NodeFactory::give_back_node() {
  if (used > 0) --used;
}

void NodeFactory::give_back_nodes(uint32_t count) {
  // Clamps at 0: with used 5 and count 8, used becomes 0.
  used = count >= static_cast<uint32_t>(used) ? 0 : used - static_cast<int32_t>(count);
}

// One null bucket with bits 0, so the table can be used before set_bits and every cell maps to
// bucket 0.
NodeHashTable::NodeHashTable() : buckets(new Node*[1]{nullptr}), bits(0) {}

NodeHashTable::NodeHashTable(const NodeHashTable& other) : buckets(nullptr), bits(other.bits) {
  if (other.buckets != nullptr) {
    const int32_t n = other.bucket_count();
    buckets = new Node*[n];
    std::copy(other.buckets, other.buckets + n, buckets);
  }
}

NodeHashTable& NodeHashTable::operator=(const NodeHashTable& other) {
  // Without this check, free_buckets would free the very array that is about to be copied.
  if (this == &other) return *this;
  free_buckets();
  bits = other.bits;
  if (other.buckets != nullptr) {
    const int32_t n = other.bucket_count();
    buckets = new Node*[n];
    std::copy(other.buckets, other.buckets + n, buckets);
  }
  return *this;
}

NodeHashTable::~NodeHashTable() { free_buckets(); }

int32_t NodeHashTable::set_bits(uint32_t n) {
  if (n > 24) n = 24;
  // Even bits give x and y equal halves of the index: 7 becomes 6, which means 64 buckets and 3
  // bits each.
  n &= ~1u;
  free_buckets();
  buckets = new Node*[size_t{1} << n]();
  bits = static_cast<int32_t>(n);
  return bits;
}

int32_t NodeHashTable::bucket_of(int32_t x, int32_t y) const {
  const uint32_t shift = static_cast<uint32_t>(bits) / 2;
  const uint32_t mask = (1u << shift) - 1;
  // The low bits of x form the low half of the index and y's the high half. With bits 4, cell (5,
  // 6) gives 1 | (2 << 2) = 9. Negative coordinates use their two's-complement low bits.
  return static_cast<int32_t>((static_cast<uint32_t>(x) & mask) |
                              ((static_cast<uint32_t>(y) & mask) << shift));
}

int32_t NodeHashTable::insert(Node* node) {
  if (node == nullptr || buckets == nullptr) return 0;
  Node*& head = buckets[bucket_of(node->x, node->y)];
  for (Node* k = head; k != nullptr; k = k->next) {
    // Matches by pointer, not by cell, so two nodes for one cell can both be chained. Linking in a
    // node already in the chain would make a loop.
    if (k == node) return 0;
  }
  node->next = head;
  head = node;
  return 1;
}

int32_t NodeHashTable::count() const {
  int32_t total = 0;
  const int32_t n = bucket_count();
  for (int32_t b = 0; b < n; ++b) {
    for (const Node* k = buckets[b]; k != nullptr; k = k->next) ++total;
  }
  return total;
}

void NodeHashTable::clear() { std::fill(buckets, buckets + bucket_count(), nullptr); }

void NodeHashTable::release_all(NodeFactory& factory) {
  for (int32_t b = bucket_count() - 1; b >= 0; --b) {
    // The factory only lowers used, so this has the same effect as give_back_nodes(count()).
    for (const Node* k = buckets[b]; k != nullptr; k = k->next) factory.give_back_node();
  }
  clear();
}

void NodeHashTable::free_buckets() {
  delete[] buckets;
  buckets = nullptr;
}

NodeHashCursor::NodeHashCursor(NodeHashTable* table_walked)
    : table(table_walked), bucket(0), current(nullptr), link(nullptr) {}

Node* NodeHashCursor::find(int32_t x, int32_t y) {
  if (table == nullptr || table->buckets == nullptr) return nullptr;
  bucket = table->bucket_of(x, y);
  link = &table->buckets[bucket];
  while (*link != nullptr && !((*link)->x == x && (*link)->y == y)) link = &(*link)->next;
  current = *link;
  return current;
}

Node* NodeHashCursor::unlink() {
  if (current == nullptr) return nullptr;
  *link = current->next;
  return current;
}

Node* NodeHashCursor::enter_bucket_from(int32_t index) {
  const int32_t n = table->bucket_count();
  for (int32_t b = index; b < n; ++b) {
    if (table->buckets[b] != nullptr) {
      bucket = b;
      link = &table->buckets[b];
      current = *link;
      return current;
    }
  }
  current = nullptr;
  return nullptr;
}

Node* NodeHashCursor::first() {
  if (table == nullptr) return nullptr;
  return enter_bucket_from(0);
}

Node* NodeHashCursor::next() {
  if (current == nullptr) return nullptr;
  if (current->next != nullptr) {
    // link follows along, so a later unlink or erase_and_next can bypass the new current.
    link = &current->next;
    current = current->next;
    return current;
  }
  return enter_bucket_from(bucket + 1);
}

Node* NodeHashCursor::erase_and_next() {
  if (current == nullptr) return nullptr;
  Node* removed = current;
  *link = removed->next;
  if (removed->next != nullptr) {
    // The removed node's link now points at its follower.
    current = removed->next;
  } else {
    // The removed node ended its chain, so the walk moves on to the next non-empty bucket; current
    // becomes null when none is left.
    enter_bucket_from(bucket + 1);
  }
  return removed;
}
