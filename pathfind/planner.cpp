#include "pathfind/planner.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/memory.h"

namespace {

constexpr uint32_t HEAP_ARITY = 4;
constexpr uintptr_t CACHE_LINE = 64;
constexpr uint32_t HEAP_ALIGN_SLACK = CACHE_LINE / sizeof(OpenEntry) - 1;

// A cost as the 32-bit float the grid holds. Only finite positive floats
// are passable: a cost too small for a float becomes 0; one too large for
// it, an infinity or NaN could not be normalised into (1, 2].
bool passable_cost(double value, float& cost) {
  if (!(value > 0.0) || !(value <= static_cast<double>(FLT_MAX))) return false;
  cost = static_cast<float>(value);
  return cost > 0.0f;
}

// Each rounded once: computed in double from float inputs, then to float.
inline float step_cost(float g, float c, double factor) {
  return static_cast<float>(static_cast<double>(g) + static_cast<double>(c) * factor);
}
inline float priority(float g, int64_t h, double w) {
  const double gd = static_cast<double>(g);
  return static_cast<float>(gd + w * (static_cast<double>(h) - gd));
}
inline float normalised(float value, double largest) {
  return static_cast<float>(static_cast<double>(value) / largest + 1.0);
}

constexpr float NOT_HELD = std::numeric_limits<float>::infinity();
constexpr float NO_STEP = std::numeric_limits<float>::quiet_NaN();

// The largest passable cost as a float; 0 when no cell is passable.
float largest_cost(const double* costs, uint32_t n) {
  uint32_t i = 0;
  float m = 0.0f;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  const __m128d top = _mm_set1_pd(static_cast<double>(FLT_MAX));
  __m128 best = _mm_setzero_ps();
  for (; i + 2 <= n; i += 2) {
    const __m128d v = _mm_loadu_pd(costs + i);
    const __m128d ok = _mm_and_pd(_mm_cmpgt_pd(v, zero), _mm_cmple_pd(v, top));
    // Blocked lanes become +0, which no passable cost is below.
    best = _mm_max_ps(best, _mm_cvtpd_ps(_mm_and_pd(v, ok)));
  }
  float lanes[4];
  _mm_storeu_ps(lanes, best);
  m = lanes[0] > lanes[1] ? lanes[0] : lanes[1];
#endif
  for (; i < n; ++i) {
    float c = 0.0f;
    if (passable_cost(costs[i], c) && c > m) m = c;
  }
  return m;
}

// Writes the normalised grid and the cells' costs, every cell held by
// neither list; the same roundings as normalised().
void normalise_grid(const double* costs, uint32_t n, double largest, float* grid, CellState* cells) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd();
  const __m128d top = _mm_set1_pd(static_cast<double>(FLT_MAX));
  const __m128d m = _mm_set1_pd(largest);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128 blocked = _mm_set1_ps(PATH_BLOCKED);
  const __m128 no_step = _mm_set1_ps(NO_STEP);
  const __m128 not_held = _mm_set1_ps(NOT_HELD);
  for (; i + 2 <= n; i += 2) {
    const __m128d v = _mm_loadu_pd(costs + i);
    const __m128d in_range = _mm_and_pd(_mm_cmpgt_pd(v, zero), _mm_cmple_pd(v, top));
    // The cost as a float and back, exactly; one too small for a float is
    // 0 here, and blocked.
    const __m128d c = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_and_pd(v, in_range)));
    const __m128d ok = _mm_cmpgt_pd(c, zero);
    const __m128 value = _mm_cvtpd_ps(_mm_add_pd(_mm_div_pd(c, m), one));
    const __m128 okf = _mm_shuffle_ps(_mm_castpd_ps(ok), _mm_castpd_ps(ok), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 kept = _mm_and_ps(okf, value);
    _mm_storel_pi(reinterpret_cast<__m64*>(grid + i), _mm_or_ps(kept, _mm_andnot_ps(okf, blocked)));
    const __m128 cost = _mm_or_ps(kept, _mm_andnot_ps(okf, no_step));
    _mm_storeu_ps(reinterpret_cast<float*>(cells + i), _mm_unpacklo_ps(cost, not_held));
  }
#endif
  for (; i < n; ++i) {
    float c = 0.0f;
    if (passable_cost(costs[i], c)) {
      grid[i] = normalised(c, largest);
      cells[i] = CellState{grid[i], NOT_HELD};
    } else {
      grid[i] = PATH_BLOCKED;
      cells[i] = CellState{NO_STEP, NOT_HELD};
    }
  }
}

inline int64_t distance(int32_t a, int32_t b) {
  const int64_t d = int64_t{a} - b;
  return d < 0 ? -d : d;
}

}  // namespace

Planner::Planner()
    : finished(1),
      request{},
      search_count(0),
      reserved(0),
      result(nullptr),
      expansion_observer(nullptr),
      expansion_context(nullptr),
      open_heap(nullptr),
      open_size(0),
      open_limit(0),
      open_physical(0),
      queue_order(0),
      cell_count(0),
      index_width(0),
      cells_held(false),
      closed_size(0),
      slot_count(0) {}

Planner::~Planner() {
  drop_held_nodes();
  result = nullptr;
  finished = 1;
  grid.reset();
}

int32_t Planner::setup(const PlannerSetup& r) {
  if (!(r.start_x >= 0 && r.start_x < r.width)) return 0;
  if (!(r.start_y >= 0 && r.start_y < r.height)) return 0;
  if (!(r.goal_x >= 0 && r.goal_x < r.width)) return 0;
  if (!(r.goal_y >= 0 && r.goal_y < r.height)) return 0;
  if (r.start_x == r.goal_x && r.start_y == r.goal_y) return 0;
  // Counts of nodes and cells are 32-bit signed; there must be costs to read.
  const uint64_t area = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
  if (area > static_cast<uint64_t>(INT32_MAX) || r.costs == nullptr) return 0;
  const uint32_t cell_total = static_cast<uint32_t>(area);

  // The pool, grid and lists of a large map are tens of megabytes, made and
  // freed on every command.
  platform::keep_large_freed_blocks();
  if (grid) release_grid();
  grid.reset(new float[cell_total]);
  const float m = largest_cost(r.costs, cell_total);
  if (!(m > 0.0f)) {
    std::fill(grid.get(), grid.get() + cell_total, PATH_BLOCKED);
    return 0;
  }
  if (cell_total != cell_count || !cells) {
    cells.reset();
    cell_node.reset();
    cells.reset(new CellState[cell_total]);
    cell_node.reset(new uint32_t[cell_total]);
    cell_count = cell_total;
  }
  normalise_grid(r.costs, cell_total, static_cast<double>(m), grid.get(), cells.get());
  cells_held = false;

  const uint32_t pool_count = r.pool_size == 0 ? cell_total : static_cast<uint32_t>(r.pool_size);
  nodes.reserve_unlisted(pool_count);
  if (pool_count != slot_count || !node_slot) {
    node_slot.reset();
    node_slot.reset(new int32_t[pool_count]);
    slot_count = pool_count;
  }
  // The open list never holds a cell twice, so it needs at most one entry
  // per cell whatever its capacity.
  open_limit = r.open_capacity == 0 ? cell_total : static_cast<uint32_t>(r.open_capacity);
  const uint32_t physical = open_limit < cell_total ? open_limit : cell_total;
  if (physical != open_physical || !open_storage) {
    open_storage.reset();
    open_storage.reset(new OpenEntry[physical + HEAP_ALIGN_SLACK]);
    // The children of entry p are 4p + 1 to 4p + 4: with entry 1 on a line
    // boundary, each group of four fills one line.
    const uintptr_t second = reinterpret_cast<uintptr_t>(open_storage.get() + 1);
    const uintptr_t skip = (CACHE_LINE - second % CACHE_LINE) % CACHE_LINE / sizeof(OpenEntry);
    open_heap = open_storage.get() + skip;
    open_physical = physical;
  }
  open_size = 0;
  queue_order = 0;
  index_width = r.width;
  closed_size = 0;

  request = r;
  result = nullptr;
  request.weight = 1.0f > request.weight ? request.weight : 1.0f;  // NaN becomes 1
  request.weight = request.weight > 0.0f ? request.weight : 0.0f;
  search_count = 0;
  reserved = 0;
  finished = 1;
  return 1;
}

void Planner::start() {
  finished = 0;
  search_count = 0;
  result = nullptr;
}

void Planner::reset() {
  drop_held_nodes();
  result = nullptr;
  finished = 1;
}

Node* Planner::take_node() {
  // Every node handed out has its place in node_slot.
  if (static_cast<uint32_t>(nodes.used) >= slot_count) return nullptr;
  return nodes.take_node();
}

void Planner::drop_held_nodes() {
  nodes.give_back_nodes(open_size);
  open_size = 0;
  nodes.give_back_nodes(static_cast<uint32_t>(closed_size));
  closed_size = 0;
}

void Planner::clear_cells() {
  for (uint32_t i = 0; i < cell_count; ++i) cells[i].g = NOT_HELD;
  cells_held = false;
}

void Planner::release_grid() {
  if (!grid) return;
  grid.reset();
  search_count = 0;
  result = nullptr;
  request = PlannerSetup{};
}

float Planner::path_cost() const { return result == nullptr ? -1.0f : result->g; }

int32_t Planner::path_length() const {
  int32_t n = 0;
  for (const Node* k = result; k != nullptr; k = k->parent) ++n;
  return n;
}

int32_t Planner::open_count() const { return static_cast<int32_t>(open_size); }

int32_t Planner::closed_count() const { return closed_size; }

void Planner::sift_up(uint32_t pos, const OpenEntry entry) {
  OpenEntry* heap = open_heap;
  int32_t* where = node_slot.get();
  while (pos > 0) {
    const uint32_t parent = (pos - 1) / HEAP_ARITY;
    if (heap[parent].key < entry.key) break;
    const uint32_t moved = heap[parent].node;
    heap[pos] = heap[parent];
    where[moved] = static_cast<int32_t>(pos);
    pos = parent;
  }
  heap[pos] = entry;
  where[entry.node] = static_cast<int32_t>(pos);
}

void Planner::sift_down(uint32_t pos, const OpenEntry entry) {
  OpenEntry* heap = open_heap;
  int32_t* where = node_slot.get();
  const uint32_t n = open_size;
  for (;;) {
    const uint32_t first = HEAP_ARITY * pos + 1;
    if (first >= n) break;
    // The smallest child, chosen without branches; the keys are distinct.
    uint32_t best = first;
    uint64_t best_key = heap[first].key;
    if (n - first >= HEAP_ARITY) {
      const uint64_t k1 = heap[first + 1].key;
      const uint64_t k2 = heap[first + 2].key;
      const uint64_t k3 = heap[first + 3].key;
      const uint32_t a = k1 < best_key ? first + 1 : first;
      const uint64_t ka = k1 < best_key ? k1 : best_key;
      const uint32_t b = k3 < k2 ? first + 3 : first + 2;
      const uint64_t kb = k3 < k2 ? k3 : k2;
      best = kb < ka ? b : a;
      best_key = kb < ka ? kb : ka;
    } else {
      for (uint32_t c = first + 1; c < n; ++c) {
        const uint64_t key = heap[c].key;
        const bool smaller = key < best_key;
        best = smaller ? c : best;
        best_key = smaller ? key : best_key;
      }
    }
    if (entry.key < best_key) break;
    // The moved node's index from the child, not from the entry just
    // stored, which would wait on the store.
    const uint32_t moved = heap[best].node;
    heap[pos] = heap[best];
    where[moved] = static_cast<int32_t>(pos);
    pos = best;
  }
  heap[pos] = entry;
  where[entry.node] = static_cast<int32_t>(pos);
}

uint64_t Planner::next_key(float f) {
  if (queue_order == UINT32_MAX) renumber_queue();
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return (static_cast<uint64_t>(bits) << 32) | queue_order++;
}

void Planner::renumber_queue() {
  OpenEntry* heap = open_heap;
  std::sort(heap, heap + open_size, [](const OpenEntry& a, const OpenEntry& b) {
    return static_cast<uint32_t>(a.key) < static_cast<uint32_t>(b.key);
  });
  for (uint32_t i = 0; i < open_size; ++i) heap[i].key = (heap[i].key & 0xFFFFFFFF00000000u) | i;
  queue_order = open_size;
  // The keys keep their sequence, so the heap rebuilt from them pops as before.
  for (uint32_t i = 0; i < open_size; ++i) node_slot[heap[i].node] = static_cast<int32_t>(i);
  for (uint32_t i = open_size; i-- > 0;) sift_down(i, heap[i]);
}

bool Planner::open_push(uint32_t i, uint32_t cell, float f, float g) {
  cells_held = true;
  if (open_size >= open_limit || open_size >= open_physical) {
    cells[cell].g = NOT_HELD;  // in neither list
    return false;
  }
  cells[cell].g = g;
  cell_node[cell] = i;
  const uint64_t key = next_key(f);
  ++open_size;
  sift_up(open_size - 1, OpenEntry{key, i, cell});
  return true;
}

void Planner::open_requeue(uint32_t i, uint32_t cell, float f) {
  const uint64_t key = next_key(f);  // may renumber, which moves entries
  const uint32_t pos = static_cast<uint32_t>(node_slot[i]);
  const OpenEntry entry{key, i, cell};
  // A later queue order never moves an entry up on its own; a smaller f may.
  if (pos > 0 && entry.key < open_heap[(pos - 1) / HEAP_ARITY].key) {
    sift_up(pos, entry);
  } else {
    sift_down(pos, entry);
  }
}

Node* Planner::open_pop() {
  const uint32_t i = open_heap[0].node;
  node_slot[i] = NODE_CLOSED;
  --open_size;
  if (open_size > 0) {
    sift_down(0, open_heap[open_size]);
    const uint32_t next = open_heap[0].cell;
    const uint32_t row = static_cast<uint32_t>(index_width);
    if (next < cell_count) {
      __builtin_prefetch(&cells[next >= row ? next - row : next]);
      __builtin_prefetch(&cells[next]);
      __builtin_prefetch(&cells[cell_count - next > row ? next + row : next]);
    }
  }
  return nodes.node_at(i);
}

AStarPlanner::~AStarPlanner() = default;

void AStarPlanner::start() {
  Planner::start();
  // Nodes still held from a search that was not reset: give them back, so
  // the start cell is not queued twice.
  if (open_size > 0 || closed_size > 0) drop_held_nodes();
  if (cells_held) clear_cells();
  Node* n = take_node();
  if (n == nullptr) return;
  n->parent = nullptr;
  n->g = 0.0f;
  n->x = request.start_x;
  n->y = request.start_y;
  // Alone in the list, it leaves first; its f is never read. A pool in use
  // comes from setup, and with it the cell index.
  const uint32_t cell =
      static_cast<uint32_t>(n->x) + static_cast<uint32_t>(n->y) * static_cast<uint32_t>(index_width);
  open_push(static_cast<uint32_t>(nodes.used) - 1, cell, 0.0f, 0.0f);
}

int32_t AStarPlanner::search() {
  ++search_count;
  return request.diagonal_moves ? search_grid<true>() : search_grid<false>();
}

template <bool DIAGONAL_MOVES>
int32_t AStarPlanner::search_grid() {
  const double factor = request.diagonal_cost ? static_cast<double>(PATH_DIAGONAL_FACTOR) : 1.0;
  const double w = static_cast<double>(request.weight);
  const int32_t width = request.width;
  const int32_t height = request.height;
  const int32_t goal_x = request.goal_x;
  const int32_t goal_y = request.goal_y;
  const uint32_t row = static_cast<uint32_t>(width);
  CellState* state = cells.get();

  for (;;) {
    if (open_size == 0) {
      finished = 1;
      return 1;
    }
    Node* n = open_pop();
    ++closed_size;  // n ends in the closed set on every way out below
    if (expansion_observer != nullptr) expansion_observer(expansion_context, *n);
    const int32_t x = n->x;
    const int32_t y = n->y;
    const float g = n->g;
    if (x == goal_x && y == goal_y) {
      finished = 1;
      result = n;
      return 1;
    }
    // One neighbour; false when the pool ran dry, which ends the search.
    auto visit = [&](int32_t nx, int32_t ny, uint32_t cell, double step_factor)
                     __attribute__((always_inline)) -> bool {
      CellState& held = state[cell];
      const float g2 = step_cost(g, held.cost, step_factor);
      // Also false for a blocked cell, whose cost is NaN.
      if (!(g2 < held.g)) return true;
      const float f2 = priority(g2, distance(goal_x, nx) + distance(goal_y, ny), w);
      if (held.g != NOT_HELD) {
        const uint32_t i = cell_node[cell];
        Node* better = nodes.node_at(i);
        better->parent = n;
        better->g = g2;
        better->f = f2;
        if (node_slot[i] == NODE_CLOSED) {
          --closed_size;
          // Dropped when the open list is full; it stays handed out.
          open_push(i, cell, f2, g2);
        } else {
          held.g = g2;
          open_requeue(i, cell, f2);
        }
        return true;
      }
      Node* fresh = take_node();
      if (fresh == nullptr) {
        finished = 1;
        return false;
      }
      fresh->x = nx;
      fresh->y = ny;
      fresh->parent = n;
      fresh->g = g2;
      fresh->f = f2;
      // Dropped when the open list is full; it stays handed out.
      open_push(static_cast<uint32_t>(nodes.used) - 1, cell, f2, g2);
      return true;
    };
    const uint32_t here = static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * row;
    const bool up = y > 0;
    const bool down = y + 1 < height;
    const bool left = x > 0;
    const bool right = x + 1 < width;
    // The order in which the neighbours are tried is part of the search.
    if (DIAGONAL_MOVES && up && left && !visit(x - 1, y - 1, here - row - 1, factor)) return 1;
    if (up && !visit(x, y - 1, here - row, 1.0)) return 1;
    if (DIAGONAL_MOVES && up && right && !visit(x + 1, y - 1, here - row + 1, factor)) return 1;
    if (right && !visit(x + 1, y, here + 1, 1.0)) return 1;
    if (left && !visit(x - 1, y, here - 1, 1.0)) return 1;
    if (DIAGONAL_MOVES && down && left && !visit(x - 1, y + 1, here + row - 1, factor)) return 1;
    if (down && !visit(x, y + 1, here + row, 1.0)) return 1;
    if (DIAGONAL_MOVES && down && right && !visit(x + 1, y + 1, here + row + 1, factor)) return 1;
  }
}
