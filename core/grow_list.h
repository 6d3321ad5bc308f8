// The engine's growable array. Each list carries its own growth settings:
// a request makes the capacity jump to first_capacity at once, then grow in
// whole steps of grow_step; a list filled one element at a time grows by at
// least half its capacity, so that each element moves a few times in all.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

constexpr int32_t GROW_LIST_STEP = 128;
constexpr int32_t GROW_LIST_FIRST_CAPACITY = 512;

template <typename T>
struct GrowList;

template <typename T>
bool reserve(GrowList<T>& list, int32_t n);
template <typename T>
void append(GrowList<T>& list, const T& x);
template <typename T>
void clear(GrowList<T>& list, bool release);
template <typename T>
void copy_list(GrowList<T>& target, const GrowList<T>& source);

// Elements of class type live in an array of constructed elements, all
// `capacity` of them, and move by move assignment when the list grows (a
// copy would duplicate everything each element owns); plain records
// (anything trivially copyable) live in raw storage and move bytewise.
template <typename T>
struct GrowList {
  T* data = nullptr;  // capacity elements, or null
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t grow_step = GROW_LIST_STEP;
  int32_t first_capacity = GROW_LIST_FIRST_CAPACITY;

  GrowList() = default;
  GrowList(int32_t step, int32_t first) : grow_step(step), first_capacity(first) {}
  GrowList(const GrowList& other) { copy_list(*this, other); }
  GrowList& operator=(const GrowList& other) {
    copy_list(*this, other);
    return *this;
  }
  // A moved-from list keeps its settings and has no storage.
  GrowList(GrowList&& other) noexcept
      : data(other.data),
        count(other.count),
        capacity(other.capacity),
        grow_step(other.grow_step),
        first_capacity(other.first_capacity) {
    other.data = nullptr;
    other.count = 0;
    other.capacity = 0;
  }
  GrowList& operator=(GrowList&& other) noexcept {
    if (this != &other) {
      GrowList old(static_cast<GrowList&&>(*this));
      data = other.data;
      count = other.count;
      capacity = other.capacity;
      grow_step = other.grow_step;
      first_capacity = other.first_capacity;
      other.data = nullptr;
      other.count = 0;
      other.capacity = 0;
    }
    return *this;
  }
  ~GrowList() { clear(*this, true); }
};

using Int32List = GrowList<int32_t>;
using ByteList = GrowList<uint8_t>;

namespace grow_list_detail {

template <typename T>
constexpr bool IS_PLAIN = std::is_trivially_copyable<T>::value;

// The capacity that reserve takes for a request of n (n >= 0 past the
// current capacity). A capacity beyond int32 is an allocation failure.
inline int32_t capacity_for(int32_t n, int32_t grow_step, int32_t first_capacity) {
  if (n <= first_capacity) return first_capacity;
  // A step below 1 would divide by zero or shrink; it grows by one instead.
  const int64_t step = grow_step > 0 ? grow_step : 1;
  const int64_t wanted = step * (static_cast<int64_t>(n) / step + 1);
  if (wanted > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  return static_cast<int32_t>(wanted);
}

template <typename T>
T* make_storage(int32_t capacity) {
  const uint64_t elements = capacity > 0 ? static_cast<uint64_t>(capacity) : 0;
  if (elements > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T)) {
    throw std::bad_alloc();
  }
  T* data = std::allocator<T>().allocate(static_cast<size_t>(elements));
  if constexpr (!IS_PLAIN<T>) {
    // Constructed in place rather than by new[], whose count in front of
    // the array costs a list of one small element a fifth of its bytes.
    size_t made = 0;
    try {
      for (; made < elements; ++made) ::new (static_cast<void*>(data + made)) T();
    } catch (...) {
      std::destroy_n(data, made);
      std::allocator<T>().deallocate(data, static_cast<size_t>(elements));
      throw;
    }
  }
  return data;
}

template <typename T>
void free_storage(T* data, int32_t capacity) {
  if (!data) return;
  const size_t elements = static_cast<size_t>(capacity > 0 ? capacity : 0);
  // Destroyed from the last, as delete[] does: freed the other way round,
  // the blocks they own come back to the allocator in an order it then
  // serves many times slower.
  if constexpr (!IS_PLAIN<T>) {
    for (size_t i = elements; i-- > 0;) data[i].~T();
  }
  std::allocator<T>().deallocate(data, elements);
}

// Frees its storage unless released; keeps reserve from leaking when an
// element copy fails.
template <typename T>
struct StorageGuard {
  T* data;
  int32_t capacity;
  ~StorageGuard() { free_storage(data, capacity); }
  T* release() {
    T* kept = data;
    data = nullptr;
    return kept;
  }
};

template <typename T>
void copy_elements(T* target, const T* source, int32_t count) {
  if (count <= 0) return;
  if constexpr (IS_PLAIN<T>) {
    std::memcpy(static_cast<void*>(target), static_cast<const void*>(source), sizeof(T) * static_cast<size_t>(count));
  } else {
    for (int32_t i = 0; i < count; ++i) target[i] = source[i];
  }
}

// Growth moves the elements: each leaves an empty element behind, which
// the old storage's release destroys.
template <typename T>
void move_elements(T* target, T* source, int32_t count) {
  if (count <= 0) return;
  if constexpr (IS_PLAIN<T>) {
    std::memcpy(static_cast<void*>(target), static_cast<const void*>(source), sizeof(T) * static_cast<size_t>(count));
  } else {
    for (int32_t i = 0; i < count; ++i) target[i] = static_cast<T&&>(source[i]);
  }
}

template <typename T>
void store(T* slot, const T& x) {
  if constexpr (IS_PLAIN<T>) {
    std::memcpy(static_cast<void*>(slot), static_cast<const void*>(&x), sizeof(T));
  } else {
    *slot = x;
  }
}

}  // namespace grow_list_detail

// Makes room for a request of n; count is unchanged. Nothing happens while
// capacity > n. Always true: a failed allocation raises std::bad_alloc.
template <typename T>
bool reserve(GrowList<T>& list, int32_t n) {
  using namespace grow_list_detail;
  if (list.capacity > n) return true;
  const int32_t new_capacity = capacity_for(n, list.grow_step, list.first_capacity);
  StorageGuard<T> fresh{make_storage<T>(new_capacity), new_capacity};
  move_elements(fresh.data, list.data, list.count);
  free_storage(list.data, list.capacity);
  list.data = fresh.release();
  list.capacity = new_capacity;
  return true;
}

// As reserve, with room for exactly n when the list must grow (a reader
// sizing a list from what its file holds); the grow settings stay.
template <typename T>
bool reserve_exactly(GrowList<T>& list, int32_t n) {
  if (list.capacity >= n) return true;
  // The owner's first capacity comes back also when the growth fails.
  struct KeepFirst {
    GrowList<T>& list;
    const int32_t first;
    ~KeepFirst() { list.first_capacity = first; }
  } keep{list, list.first_capacity};
  list.first_capacity = n;
  reserve(list, n);
  return true;
}

template <typename T>
void append(GrowList<T>& list, const T& x) {
  if (list.count < list.capacity) {
    grow_list_detail::store(list.data + list.count, x);
    ++list.count;
    return;
  }
  if (list.count == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  // x may be an element of this very list, which the growth moves.
  T kept(x);
  // Grown by a step alone, n appends would move n * n / (2 * step) elements.
  const int64_t stepped = grow_list_detail::capacity_for(list.count + 1, list.grow_step, list.first_capacity);
  const int64_t half_again = static_cast<int64_t>(list.capacity) + list.capacity / 2;
  if (half_again > stepped) {
    reserve_exactly(list, static_cast<int32_t>(std::min<int64_t>(half_again, std::numeric_limits<int32_t>::max())));
  } else {
    reserve(list, list.count + 1);
  }
  if constexpr (grow_list_detail::IS_PLAIN<T>) {
    grow_list_detail::store(list.data + list.count, kept);
  } else {
    list.data[list.count] = static_cast<T&&>(kept);
  }
  ++list.count;
}

// count := 0; with release the elements are destroyed and the storage freed.
// The grow settings stay.
template <typename T>
void clear(GrowList<T>& list, bool release) {
  list.count = 0;
  if (!release) return;
  grow_list_detail::free_storage(list.data, list.capacity);
  list.data = nullptr;
  list.capacity = 0;
}

// The target gets fresh storage with room for the source's elements (none
// for an empty source: a copy costs what the source holds, not a first
// capacity of its own), a copy of them, and the source's grow settings.
template <typename T>
void copy_list(GrowList<T>& target, const GrowList<T>& source) {
  GrowList<T> fresh;
  if (source.count > 0) reserve_exactly(fresh, source.count);
  grow_list_detail::copy_elements(fresh.data, source.data, source.count);
  fresh.count = source.count;
  fresh.grow_step = source.grow_step;
  fresh.first_capacity = source.first_capacity;
  target = static_cast<GrowList<T>&&>(fresh);
}
