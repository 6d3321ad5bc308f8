// Search nodes of the path planner, the pool they come from and the
// closed-set table keyed by cell, with its cursor.
#pragma once
#include <cstdint>

struct Node {
  Node* parent;  // the node this one was reached from; null for the start
  int32_t x;
  int32_t y;
  float f;     // priority: g + weight x (h - g)
  float g;     // cost from the start along the parent chain
  Node* next;  // bucket chain link while in a NodeHashTable
};

// Hands nodes out strictly in array order and takes them back by count, so
// a search never allocates. The nodes live in a few large runs behind the
// pointer array (runs of a size the allocator keeps for reuse, where one
// huge block would come fresh from the system on every reserve); each
// pointer still names its own node.
class NodeFactory {
 public:
  NodeFactory();
  NodeFactory(const NodeFactory&) = delete;
  NodeFactory& operator=(const NodeFactory&) = delete;
  virtual ~NodeFactory();

  // 0 for a count of 0 (the old pool stays). Otherwise drops every node and
  // makes count fresh ones, not initialised; 1.
  int32_t reserve(uint32_t count);
  // The same without the pointer array (pool stays null): for a user that
  // reaches its nodes by index, as filling the array costs a pass over it.
  int32_t reserve_unlisted(uint32_t count);
  // The node at used (pool[used] when listed), or null when every node is
  // handed out.
  Node* take_node();
  // used - 1, never below 0.
  void give_back_node();
  // The same for count nodes.
  void give_back_nodes(uint32_t count);

  // pool[i], without reading the pointer array.
  Node* node_at(uint32_t i) const { return runs[i >> NODE_RUN_BITS] + (i & NODE_RUN_MASK); }

  int32_t size;  // nodes owned
  Node** pool;   // size pointers; null after reserve_unlisted
  int32_t used;  // nodes handed out; the next one is node_at(used)

  static constexpr uint32_t NODE_RUN_BITS = 16;
  static constexpr uint32_t NODE_RUN_MASK = (1u << NODE_RUN_BITS) - 1;

 private:
  void drop_nodes();
  int32_t make_nodes(uint32_t count, bool listed);
  Node** runs;  // the storage behind pool, NODE_RUN_MASK + 1 nodes a run
  uint32_t run_count;
};

class NodeHashTable {
 public:
  NodeHashTable();
  // Copies share the chains, not the nodes.
  NodeHashTable(const NodeHashTable& other);
  NodeHashTable& operator=(const NodeHashTable& other);
  virtual ~NodeHashTable();

  // Above 24 becomes 24, odd rounds down; 1 << n empty buckets. Chained
  // nodes are forgotten, not given back. Returns the bits used.
  int32_t set_bits(uint32_t n);
  int32_t bucket_of(int32_t x, int32_t y) const;
  // 0 for null or a node already in its chain; else it heads its chain, 1.
  int32_t insert(Node* node);
  int32_t count() const;
  void clear();
  // Gives one node back to the factory for every chained node, then clears.
  void release_all(NodeFactory& factory);
  void free_buckets();

  Node** buckets;  // 1 << bits chain heads; null after free_buckets
  int32_t bits;    // even, 0 to 24

  int32_t bucket_count() const { return buckets == nullptr ? 0 : int32_t{1} << bits; }
};

// Walks and edits one NodeHashTable.
struct NodeHashCursor {
  explicit NodeHashCursor(NodeHashTable* table_walked);

  Node* find(int32_t x, int32_t y);
  Node* unlink();
  Node* first();
  Node* next();
  Node* erase_and_next();

  NodeHashTable* table;
  int32_t bucket;  // bucket of current
  Node* current;   // the node found or reached last
  Node** link;     // the pointer that points at current

 private:
  // The head of the first non-empty bucket from index on, or null.
  Node* enter_bucket_from(int32_t index);
};
