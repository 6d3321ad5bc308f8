// Grid path planners: the abstract Planner, which owns the cost grid, the
// node pool, the open list and the closed set, and AStarPlanner, a weighted
// A* search over it.
#pragma once
#include <cstdint>
#include <memory>

#include "pathfind/node_pool.h"

// One float step above the float nearest to the square root of 2.
constexpr float PATH_DIAGONAL_FACTOR = 1.4142137f;
// Grid value of a blocked cell; passable cells lie in [1, 2].
constexpr float PATH_BLOCKED = -1.0f;

struct PlannerSetup {
  int32_t start_x;
  int32_t start_y;
  int32_t goal_x;
  int32_t goal_y;
  uint8_t diagonal_cost;   // diagonal steps cost PATH_DIAGONAL_FACTOR x the cell
  uint8_t diagonal_moves;  // try the four diagonal neighbours too
  int32_t pool_size;       // 0 = width x height
  int32_t open_capacity;   // 0 = width x height
  int32_t hash_bits;       // kept with the request; the closed set is a cell index
  float weight;            // 0 orders by g alone, 1 by h alone
  int32_t width;
  int32_t height;
  const double* costs;  // width x height, x fastest; <= 0 blocks; read by setup only
};

// Called with every node taken off the open list, in order.
using PlannerExpansionObserver = void (*)(void* context, const Node& node);

// One queued node. The key is f's bits (f is never negative, so they order
// as f does) above the queue order: the smallest f pops first and, among
// equal f, the node queued first, as from a sorted list that places a node
// in front of its equals.
struct OpenEntry {
  uint64_t key;
  uint32_t node;  // pool index
  uint32_t cell;  // the node's cell index
};

// What the search reads of a cell, in one place: its cost (NaN when
// blocked, so no step onto it is ever cheaper) and the g of the node holding
// it in the open list or the closed set (+infinity when neither does, so any
// step onto it is cheaper).
struct CellState {
  float cost;
  float g;
};
// Where a node is when it is not in the open list.
constexpr int32_t NODE_CLOSED = -1;

class Planner {
 public:
  Planner();
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;
  virtual ~Planner();

  // 1 when the request is accepted and the grid has a passable cell.
  int32_t setup(const PlannerSetup& r);
  virtual void start();
  // Runs the search to its end; returns the new value of finished.
  virtual int32_t search() = 0;
  // Gives every node of both lists back to the pool and empties them.
  virtual void reset();
  void release_grid();
  float path_cost() const;
  int32_t path_length() const;
  int32_t open_count() const;
  int32_t closed_count() const;

  uint8_t finished;
  NodeFactory nodes;
  PlannerSetup request;           // copy of the last accepted request
  std::unique_ptr<float[]> grid;  // width x height normalised costs
  int32_t search_count;
  int32_t reserved;
  Node* result;

  PlannerExpansionObserver expansion_observer;
  void* expansion_context;

 protected:
  // A node from the pool, or null when it is used up.
  Node* take_node();
  // Queues pool node i for the cell; false (the node dropped, the cell in
  // neither list) when the open list is full.
  bool open_push(uint32_t i, uint32_t cell, float f, float g);
  // Gives the queued node i its new f and queue order.
  void open_requeue(uint32_t i, uint32_t cell, float f);
  // Takes the first node off; it is now closed. Fetches the cells around
  // the one that is likely next, which the search reads as soon as it pops.
  Node* open_pop();
  void drop_held_nodes();
  // Every cell back to held by neither list.
  void clear_cells();

  // The open list: a four-way heap of open_size entries.
  std::unique_ptr<OpenEntry[]> open_storage;
  // Within open_storage, placed so that each node's four children share a
  // cache line.
  OpenEntry* open_heap;
  uint32_t open_size;
  uint32_t open_limit;     // capacity of the open list
  uint32_t open_physical;  // entries allocated: at most one per cell
  uint32_t queue_order;    // of the next cell queued

  // The closed set and the open list's lookup, one state per cell: a cell is
  // queued only when it is in neither list, so it is never held twice.
  std::unique_ptr<CellState[]> cells;
  std::unique_ptr<uint32_t[]> cell_node;  // pool index of the holder, when held
  uint32_t cell_count;
  int32_t index_width;  // width the index was built for
  bool cells_held;      // a search since the cells were last cleared
  int32_t closed_size;
  // Open-list position of each node handed out, or NODE_CLOSED. Kept by
  // node, not by cell: the nodes queued lately sit close together.
  std::unique_ptr<int32_t[]> node_slot;
  uint32_t slot_count;

 private:
  uint64_t next_key(float f);
  // Renumbers the queue orders from 0, keeping their sequence.
  void renumber_queue();
  void sift_up(uint32_t pos, OpenEntry entry);
  void sift_down(uint32_t pos, OpenEntry entry);
};

class AStarPlanner : public Planner {
 public:
  ~AStarPlanner() override;
  void start() override;
  int32_t search() override;

 private:
  template <bool DIAGONAL_MOVES>
  int32_t search_grid();
};
