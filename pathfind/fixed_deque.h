// A ring buffer of fixed capacity with cheap ends, indexed access and
// insertion and removal at any index. Sized once; no operation allocates.
#pragma once
#include <algorithm>
#include <cstdint>

template <typename T>
class FixedDeque {
 public:
  explicit FixedDeque(uint32_t capacity_slots = 0)
      : items(nullptr), scratch(nullptr), capacity(0), head(0), tail(0), empty_flag(1) {
    allocate(capacity_slots);
  }
  FixedDeque(const FixedDeque&) = delete;
  FixedDeque& operator=(const FixedDeque&) = delete;
  virtual ~FixedDeque() { release(); }

  // Discards the contents and sizes both arrays anew.
  int32_t resize(uint32_t capacity_slots) {
    release();
    allocate(capacity_slots);
    return 1;
  }

  void clear() {
    head = 0;
    tail = 0;
    empty_flag = 1;
  }

  // Frees both arrays. What is left is an empty deque of capacity 0, which
  // refuses every operation instead of writing through missing storage.
  void release() {
    if (items != nullptr) {
      delete[] items;
      delete[] scratch;
    }
    items = nullptr;
    scratch = nullptr;
    capacity = 0;
    clear();
  }

  uint32_t size() const {
    if (empty_flag) return 0;
    if (head < tail) return tail - head;
    return capacity + tail - head;
  }
  bool empty() const { return empty_flag != 0; }
  // A deque of capacity 0 is full and empty at once.
  bool full() const { return capacity == 0 || (head == tail && !empty_flag); }

  // The deque must not be empty.
  T* back() { return &items[last_slot()]; }
  // i must be below the size.
  T* at(uint32_t i) { return &items[slot_of(i)]; }

  int32_t push_back(const T& x) {
    if (full()) return 0;
    items[tail] = x;
    tail = tail + 1 == capacity ? 0 : tail + 1;
    empty_flag = 0;
    return 1;
  }

  int32_t push_front(const T& x) {
    if (full()) return 0;
    head = head == 0 ? capacity - 1 : head - 1;
    items[head] = x;
    empty_flag = 0;
    return 1;
  }

  int32_t pop_back() {
    if (empty_flag) return 0;
    tail = tail == 0 ? capacity - 1 : tail - 1;
    if (tail == head) empty_flag = 1;
    return 1;
  }

  int32_t pop_front() {
    if (empty_flag) return 0;
    head = head + 1 == capacity ? 0 : head + 1;
    if (head == tail) empty_flag = 1;
    return 1;
  }

  // Inserts x so that it becomes element i.
  int32_t insert(uint32_t i, const T& x) {
    const uint32_t count = size();
    if (i > count) return 0;
    if (full()) return 0;
    const uint32_t p = slot_of(i);
    if (p == tail) return push_back(x);
    if (p == head) return push_front(x);
    copy_run(0, i, scratch);
    scratch[i] = x;
    copy_run(i, count - i, scratch + i + 1);
    std::swap(items, scratch);
    head = 0;
    tail = count + 1 == capacity ? 0 : count + 1;
    empty_flag = 0;
    return 1;
  }

  // Removes element i.
  int32_t erase(uint32_t i) {
    const uint32_t count = size();
    if (empty_flag || i >= count) return 0;
    const uint32_t p = slot_of(i);
    if (p == last_slot()) return pop_back();
    if (p == head) return pop_front();
    copy_run(0, i, scratch);
    copy_run(i + 1, count - i - 1, scratch + i);
    std::swap(items, scratch);
    head = 0;
    tail = count - 1;
    return 1;
  }

  T* items;
  T* scratch;  // takes the rebuilt contents of a middle insertion or removal
  uint32_t capacity;
  uint32_t head;  // slot of the first element
  uint32_t tail;  // slot one past the last element
  uint8_t empty_flag;

 private:
  void allocate(uint32_t capacity_slots) {
    capacity = capacity_slots;
    if (capacity_slots > 0) {
      items = new T[capacity_slots];
      scratch = new T[capacity_slots];
    }
  }
  uint32_t slot_of(uint32_t i) const {
    // Written so that head + i cannot wrap around 32 bits.
    return i >= capacity - head ? i - (capacity - head) : head + i;
  }
  uint32_t last_slot() const { return tail == 0 ? capacity - 1 : tail - 1; }
  // Copies elements [first, first + count) to out, in at most two runs:
  // up to the end of the slot array, then the wrapped part from slot 0.
  void copy_run(uint32_t first, uint32_t count, T* out) const {
    if (count == 0) return;
    const uint32_t start = slot_of(first);
    const uint32_t before_end = std::min(count, capacity - start);
    std::copy(items + start, items + start + before_end, out);
    std::copy(items, items + (count - before_end), out + before_end);
  }
};
