// The language's arrays: one record for every element type (double, int32_t,
// uint8_t, EngineString, and the game's record types), up to four dimensions,
// the first index varying fastest.
//
// The record does not know its element type; every operation that touches
// elements is a template over it (or a named numeric form), and the owner must
// use the same type throughout, including array_release<T> when the array goes
// away. Element types other than double, int32_t, uint8_t and EngineString are
// records: they are addressed by their first index alone, take T() as their
// default and are copied with array_copy_element(target, source), which the
// record's own code may overload.
//
// An index out of range writes the bounds report once, then ends the program
// on the fatal error 9. Should end_program return (the program is already ending),
// array_at hands out a scratch element of the type, reset to its default, so
// the caller's read or write never leaves the storage.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "core/engine_string.h"
#include "core/last_error.h"
#include "core/program_end.h"

struct EngineArray {
  void* data;        // capacity constructed elements, or null
  int32_t stride1;   // position step of the second index (= size0)
  int32_t stride2;   // of the third (= size0 x size1)
  int32_t stride3;   // of the fourth (= size0 x size1 x size2)
  int32_t size0;     // never negative
  int32_t size1;     // 0 = dimension absent
  int32_t size2;
  int32_t size3;
  int32_t total;     // size0 x max(1, size1) x max(1, size2) x max(1, size3)
  int32_t dims;      // 0 to 4
  int32_t capacity;  // elements the storage holds
};

constexpr const char* BOUNDS_LINE_PREFIX = "bounds: ";
constexpr const char* ACCESS_LINE_PREFIX = "access: ";
constexpr const char* BOUNDS_GROUP_OPEN = "[";
constexpr const char* BOUNDS_GROUP_CLOSE = "]";
constexpr const char* BOUNDS_LINE_END = "\n";
// The causes the engine log names for a fatal index and a refused push: the
// index's groups follow the first, then the second and the bounds' groups.
constexpr const char* INDEX_OUT_OF_RANGE_CAUSE = "an array index out of range: ";
constexpr const char* INDEX_OUT_OF_RANGE_BOUNDS = " outside the bounds ";
constexpr const char* ARRAY_PUSH_REFUSED_CAUSE = "a push onto an array of more than one dimension";
constexpr const char* ARRAY_OUT_OF_MEMORY_TEXT = "out of memory: an array's storage cannot be had\n";
constexpr int32_t BOUNDS_NUMBER_WIDTH = 4;

// Capacity steps: numeric arrays round up to 8 elements, the others to 64.
constexpr int32_t NUMERIC_CAPACITY_STEP = 8;
constexpr int32_t OTHER_CAPACITY_STEP = 64;

// Numeric arrays (default rule of 8, or exactly the element count).
void array_dim_double(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3);
void array_dim_int(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3);
void array_dim_double_exact(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3);
void array_dim_int_exact(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3);
// One dimension of exactly count ints, zeroed, when memory holds them;
// otherwise false with the array, the last error and the program as they
// were: for a load that fails as too large rather than end the program.
bool array_try_dim_int_exact(EngineArray& a, int32_t count);
// dst becomes an element-by-element copy of src; assigning an array to itself
// leaves it as it is.
void array_assign_double(EngineArray& dst, const EngineArray& src);
void array_assign_int(EngineArray& dst, const EngineArray& src);
// Dimensions to n elements and stores values[0..n-1].
void array_fill_double(EngineArray& a, int32_t n, const double* values);
void array_fill_int(EngineArray& a, int32_t n, const int32_t* values);
void array_redim_double(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3);
void array_redim_int(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3);

// size0 to size3 for d = 0 to 3, else 0.
int32_t array_bounds(const EngineArray& a, int32_t d);

// The bounds report: "bounds: " with the sizes and "access: " with the
// indices, each number as "[" + right-aligned in four characters + "]"; both
// lines to the debugger (when attached) and then to standard error.
void array_report_bounds(const EngineArray& a, int32_t i0, int32_t i1, int32_t i2, int32_t i3);
void array_report_bounds_1d(const EngineArray& a, int32_t i);
// The two texts of the report, as written (exposed for tests).
EngineString array_bounds_line(const EngineArray& a);
EngineString array_access_line(const EngineArray& a, int32_t i0, int32_t i1, int32_t i2, int32_t i3);

// A failed index check: the report, then the fatal error 9.
void array_index_failed(const EngineArray& a, int32_t i0, int32_t i1, int32_t i2, int32_t i3);
void array_index_failed_1d(const EngineArray& a, int32_t i);

// Sorting string ranges: first and last inclusive, compare optional (null =
// bytewise as strcmp). Results between -1 and 1 count as equal.
using StringCompare = double (*)(const EngineString& a, const EngineString& b);
void sort_strings(EngineString* first, EngineString* last, StringCompare compare);
void string_swap(EngineString& a, EngineString& b);
int32_t call_compare(const EngineString& a, const EngineString& b, StringCompare compare);

// ---------------------------------------------------------------------------
// Element kinds

template <typename T>
constexpr bool array_is_numeric = std::is_same_v<T, double> || std::is_same_v<T, int32_t>;
template <typename T>
constexpr bool array_is_record =
    !array_is_numeric<T> && !std::is_same_v<T, uint8_t> && !std::is_same_v<T, EngineString>;

// The element copy of record types: every field. A record type may overload it.
template <typename R>
void array_copy_element(R& target, const R& source) {
  target = source;
}

namespace array_detail {

enum class CapacityRule : int32_t { STEP_8, EXACT, STEP_64 };

struct StoragePlan {
  int32_t s0;
  int32_t count;
  int32_t capacity;
};

// Element count and capacity of a request, computed in 64 bits; false when
// either does not fit in 32 bits or the storage size in memory.
bool plan_storage(int32_t r0, int32_t r1, int32_t r2, int32_t r3, CapacityRule rule, uint64_t element_size,
                  StoragePlan& plan);
void store_shape(EngineArray& a, int32_t s0, int32_t r1, int32_t r2, int32_t r3, int32_t count);
// Sizes, strides, total and dims to 0; storage kept.
void clear_shape(EngineArray& a);
// The array is left empty without storage; then as out_of_memory.
void storage_failed(EngineArray& a);
// The fatal error 8.
void push_refused();
// The line above to the standard error and the engine log, error 7, and
// the program ends with OUT_OF_MEMORY_EXIT_CODE, the array untouched.
void out_of_memory();
void register_scratch_release(void (*step)());

template <typename T>
void reset_element(T& e) {
  e = T();
}
inline void reset_element(EngineString& s) {
  // Strings become empty but keep their buffers.
  if (s.capacity != 0) s.data[0] = 0;
  s.length = 0;
}

template <typename T>
void copy_element(T& target, const T& source) {
  if constexpr (array_is_record<T>) {
    array_copy_element(target, source);
  } else if constexpr (std::is_same_v<T, EngineString>) {
    if (&target != &source) string_assign(target, source);
  } else {
    target = source;
  }
}

// Moves source into target when source is about to be discarded.
template <typename T>
void take_element(T& target, T& source) {
  if constexpr (std::is_same_v<T, EngineString>) {
    string_swap(target, source);
  } else {
    copy_element(target, source);
  }
}

template <typename T>
T*& scratch_slot() {
  static T* slot = nullptr;
  return slot;
}

template <typename T>
void release_scratch() {
  if (scratch_slot<T>() != nullptr) *scratch_slot<T>() = T();
}

// The element handed out by a failed access, reset to its default each time.
template <typename T>
T* scratch_element() {
  T*& slot = scratch_slot<T>();
  if (slot == nullptr) {
    slot = new T();
    if constexpr (!std::is_trivially_destructible_v<T>) register_scratch_release(&release_scratch<T>);
  }
  *slot = T();
  return slot;
}

template <typename T>
void destroy_storage(EngineArray& a) {
  delete[] static_cast<T*>(a.data);
  a.data = nullptr;
  a.capacity = 0;
}

// Dimensioning by a capacity rule; false when storage could not be obtained
// (error 7 set, end_program called, the array left empty).
template <typename T>
bool dimension(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3, CapacityRule rule) {
  StoragePlan plan{0, 0, 0};
  const bool fits = plan_storage(r0, r1, r2, r3, rule, sizeof(T), plan);
  if (!fits || a.data == nullptr || a.capacity < plan.count || r0 <= 0) {
    destroy_storage<T>(a);
    if (!fits) {
      storage_failed(a);
      return false;
    }
    if (plan.capacity > 0) {
      T* block = new (std::nothrow) T[static_cast<std::size_t>(plan.capacity)]();
      if (block == nullptr) {
        storage_failed(a);
        return false;
      }
      a.data = block;
      a.capacity = plan.capacity;
    }
  } else {
    T* elements = static_cast<T*>(a.data);
    for (int32_t k = 0; k < plan.count; ++k) reset_element(elements[k]);
  }
  store_shape(a, plan.s0, r1, r2, r3, plan.count);
  return true;
}

inline bool index_fits(int32_t i, int32_t size) { return size == 0 ? i == 0 : (i >= 0 && i < size); }

// Levels of the overlap copied by a resize: records are addressed by their
// first index alone; every other type keeps the whole overlap.
template <typename T>
constexpr int32_t redim_levels = array_is_record<T> ? 1 : 4;

}  // namespace array_detail

// ---------------------------------------------------------------------------
// Checked access

template <typename T>
T* array_at(EngineArray& a, int32_t i0, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0) {
  if (i0 < 0) i0 += a.size0;
  if constexpr (array_is_record<T>) {
    if (a.data != nullptr && i0 >= 0 && i0 < a.size0 && i0 < a.capacity) return static_cast<T*>(a.data) + i0;
    array_index_failed_1d(a, i0);
  } else {
    using array_detail::index_fits;
    if (a.data != nullptr && i0 >= 0 && i0 < a.size0 && index_fits(i1, a.size1) && index_fits(i2, a.size2) &&
        index_fits(i3, a.size3)) {
      const int64_t position = int64_t{i0} + int64_t{i1} * a.stride1 + int64_t{i2} * a.stride2 +
                               int64_t{i3} * a.stride3;
      if (position >= 0 && position < a.capacity) return static_cast<T*>(a.data) + position;
    }
    array_index_failed(a, i0, i1, i2, i3);
  }
  return array_detail::scratch_element<T>();
}

template <typename T>
const T* array_at(const EngineArray& a, int32_t i0, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0) {
  return array_at<T>(const_cast<EngineArray&>(a), i0, i1, i2, i3);
}

// ---------------------------------------------------------------------------
// String, byte and record arrays

// Dimensions with the rule of 64 (a count of 0 gives no storage).
template <typename T>
void array_dim(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  static_assert(!array_is_numeric<T>, "numeric arrays use array_dim_double / array_dim_int");
  array_detail::dimension<T>(a, r0, r1, r2, r3, array_detail::CapacityRule::STEP_64);
}

namespace array_detail {

// Resize keeping the overlap; false when new storage could not be obtained
// (the array is then left as it was).
template <typename T>
bool redim(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3, CapacityRule rule) {
  if (r0 < 1) {
    clear_shape(a);
    return true;
  }
  EngineArray fresh{};
  if (!dimension<T>(fresh, r0, r1, r2, r3, rule)) return false;
  const int32_t m0 = a.size0 < r0 ? a.size0 : r0;
  const int32_t m1 = a.size1 < r1 ? a.size1 : r1;
  const int32_t m2 = a.size2 < r2 ? a.size2 : r2;
  const int32_t m3 = a.size3 < r3 ? a.size3 : r3;
  constexpr int32_t levels = redim_levels<T>;
  const int32_t n1 = (levels < 2 || m1 == 0) ? 1 : m1;
  const int32_t n2 = (levels < 3 || m2 == 0) ? 1 : m2;
  const int32_t n3 = (levels < 4 || m3 == 0) ? 1 : m3;
  for (int32_t i3 = 0; i3 < n3; ++i3) {
    for (int32_t i2 = 0; i2 < n2; ++i2) {
      for (int32_t i1 = 0; i1 < n1; ++i1) {
        for (int32_t i0 = 0; i0 < m0; ++i0) {
          take_element(*array_at<T>(fresh, i0, i1, i2, i3), *array_at<T>(a, i0, i1, i2, i3));
        }
      }
    }
  }
  destroy_storage<T>(a);
  a = fresh;
  return true;
}

}  // namespace array_detail

template <typename T>
void array_redim(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  static_assert(!array_is_numeric<T>, "numeric arrays use array_redim_double / array_redim_int");
  array_detail::redim<T>(a, r0, r1, r2, r3, array_detail::CapacityRule::STEP_64);
}

// Copies element b onto element a with copy; b is checked first, then a.
template <typename T>
void array_move_element(EngineArray& a, int32_t to, int32_t from, void (*copy)(T& target, const T& source)) {
  if (from < 0) from += a.size0;
  if (a.data == nullptr || from < 0 || from >= a.size0 || from >= a.capacity) {
    array_index_failed_1d(a, from);
    return;
  }
  if (to < 0) to += a.size0;
  if (to < 0 || to >= a.size0 || to >= a.capacity) {
    array_index_failed_1d(a, to);
    return;
  }
  T* elements = static_cast<T*>(a.data);
  copy(elements[to], elements[from]);
}

// Appends a copy of value to a one-dimensional string or record array.
template <typename T>
void array_push(EngineArray& a, const T& value) {
  static_assert(!array_is_numeric<T>, "push serves string and record arrays");
  if (a.dims > 1 || a.size1 != 0) {
    array_detail::push_refused();
    return;
  }
  if (int64_t{a.size0} + 1 < a.capacity) {
    ++a.size0;
    ++a.total;
    if (a.size0 == 1) a.dims = 1;
    array_detail::copy_element(*array_at<T>(a, a.size0 - 1), value);
    return;
  }
  // value may be an element of this very array, whose storage the resize
  // replaces: keep a copy first.
  T saved{};
  array_detail::copy_element(saved, value);
  if (a.size0 == INT32_MAX) {
    array_detail::out_of_memory();
    return;
  }
  if (!array_detail::redim<T>(a, a.size0 + 1, 0, 0, 0, array_detail::CapacityRule::STEP_64)) return;
  array_detail::take_element(*array_at<T>(a, a.size0 - 1), saved);
}

// Removes element i of the first dimension; the storage stays.
template <typename T>
void array_delete_at(EngineArray& a, int32_t i) {
  if (i < 0) i += a.size0;
  if (a.data == nullptr || i < 0 || i >= a.size0 || a.size0 > a.capacity) {
    array_index_failed_1d(a, i);
    return;
  }
  if (a.size1 != 0) {
    for (int32_t k = i; k < a.size0 - 1; ++k) array_move_element<T>(a, k, k + 1, &array_detail::copy_element<T>);
  } else {
    T* elements = static_cast<T*>(a.data);
    for (int32_t k = i; k < a.size0 - 1; ++k) array_detail::take_element(elements[k], elements[k + 1]);
  }
  --a.size0;
  --a.total;
}

// Releases the storage with its elements; the array becomes a fresh one.
template <typename T>
void array_release(EngineArray& a) {
  array_detail::destroy_storage<T>(a);
  a = EngineArray{};
}
