/*
 * Implements the game language's arrays: sizing and resizing storage through the array_detail
 * templates, copying and filling numeric arrays, bounds queries, out-of-range reports and sorting
 * string arrays. plan_storage decides the count and capacity before any allocation, and
 * store_shape records the sizes and strides. A failed allocation ends the program through
 * out_of_memory; a bad index ends it through the fatal-error path after both report lines reach
 * the debugger and standard error.
 */
#include "core/engine_array.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "core/call_by_name.h"
#include "core/exit_release.h"
#include "core/numeric.h"
#include "core/quick_sort.h"
#include "core/shell_services.h"
#include "platform/console.h"

namespace array_detail {

// Plans without allocating; on refusal it returns false with count and capacity 0 but s0 set. A
// first size below 1 becomes 0, and later sizes below 2 count as 1, so r0 0 gives an empty array.
// Example: sizes 10, 3, 0, 0 give count 30.
bool plan_storage(int32_t r0, int32_t r1, int32_t r2, int32_t r3, CapacityRule rule, uint64_t element_size,
                  StoragePlan& plan) {
  const int64_t s0 = r0 > 0 ? r0 : 0;
  plan.s0 = static_cast<int32_t>(s0);
  plan.count = 0;
  plan.capacity = 0;
  // Each factor and each partial product stay below 2^31, so no step of the
  // product can overflow 64 bits.
  int64_t count = s0;
  for (const int32_t r : {r1, r2, r3}) {
    count *= r > 1 ? r : 1;
    if (count > INT32_MAX) return false;
  }
  int64_t capacity = 0;
  switch (rule) {
    case CapacityRule::STEP_8:
      // Rounds down to a step multiple and adds one step, so a count already on a multiple still
      // gets a full spare step, and a count of 0 still gets one step.
      capacity = count / NUMERIC_CAPACITY_STEP * NUMERIC_CAPACITY_STEP + NUMERIC_CAPACITY_STEP;
      break;
    case CapacityRule::EXACT:
      capacity = count;
      break;
    case CapacityRule::STEP_64:
      // Unlike STEP_8, an empty array gets no storage here.
      capacity = count == 0 ? 0 : count / OTHER_CAPACITY_STEP * OTHER_CAPACITY_STEP + OTHER_CAPACITY_STEP;
      break;
  }
  if (capacity > INT32_MAX) return false;
  const uint64_t bytes = static_cast<uint64_t>(capacity) * element_size;
  const uint64_t max_bytes = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
  // The byte size must fit both ptrdiff_t and size_t, so the allocation size and pointer
  // differences over the block stay representable.
  if (bytes > max_bytes || bytes > std::numeric_limits<size_t>::max()) return false;
  plan.count = static_cast<int32_t>(count);
  plan.capacity = static_cast<int32_t>(capacity);
  return true;
}

namespace {

// The 32-bit product as the sizes give it; with a negative size no index of
// that dimension is valid, so such a stride is never used to address.
int32_t wrapped_product(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace

// Each stride is the product of the sizes before its dimension: sizes 10, 3, 2 give strides 10,
// 30, 60. dims follows the last nonzero size, so a nonzero r3 gives 4 even when r1 is 0.
void store_shape(EngineArray& a, int32_t s0, int32_t r1, int32_t r2, int32_t r3, int32_t count) {
  a.size0 = s0;
  a.size1 = r1;
  a.size2 = r2;
  a.size3 = r3;
  a.stride1 = s0;
  a.stride2 = wrapped_product(s0, r1);
  a.stride3 = wrapped_product(a.stride2, r2);
  a.total = count;
  a.dims = r3 != 0 ? 4 : r2 != 0 ? 3 : r1 != 0 ? 2 : s0 > 0 ? 1 : 0;
}

void clear_shape(EngineArray& a) {
  a.size0 = a.size1 = a.size2 = a.size3 = 0;
  a.stride1 = a.stride2 = a.stride3 = 0;
  a.total = 0;
  a.dims = 0;
}

void storage_failed(EngineArray& a) {
  // Resets every field to a value-initialised EngineArray before the out-of-memory end, so the
  // shape no longer describes the failed plan.
  a = EngineArray{};
  out_of_memory();
}

void out_of_memory() {
  // The program cannot go on without the array: it says why where its user
  // looks, and does not end as a success.
  platform::write_stderr(ARRAY_OUT_OF_MEMORY_TEXT, cstr_length(ARRAY_OUT_OF_MEMORY_TEXT));
  const ShellServices& shell = shell_services();
  if (shell.log_line != nullptr) shell.log_line(ARRAY_OUT_OF_MEMORY_TEXT);
  set_last_error(ERROR_OUT_OF_MEMORY);
  end_program_with_exit_code(OUT_OF_MEMORY_EXIT_CODE);
}

void push_refused() { end_program_on_fatal_error(ERROR_ARRAY_DIMENSIONS, ARRAY_PUSH_REFUSED_CAUSE); }

void register_scratch_release(void (*step)()) { register_exit_release(step); }

}  // namespace array_detail

namespace {

using array_detail::CapacityRule;

void append_group(EngineString& line, int32_t value) {
  string_append_cstr(line, BOUNDS_GROUP_OPEN);
  string_append(line, format_number(BOUNDS_NUMBER_WIDTH, 0, value));
  string_append_cstr(line, BOUNDS_GROUP_CLOSE);
}

// The groups after the first: each further dimension only while every
// dimension before it is present.
void append_later_groups(EngineString& line, const EngineArray& a, int32_t v1, int32_t v2, int32_t v3) {
  // A size of 0 or below ends the line there, even when a later size is positive.
  if (a.size1 <= 0) return;
  append_group(line, v1);
  if (a.size2 <= 0) return;
  append_group(line, v2);
  if (a.size3 <= 0) return;
  append_group(line, v3);
}

void write_report(const EngineString& bounds, const EngineString& access) {
  // The same two lines go to the debugger, only when one is attached, and to standard error.
  debug_output(bounds);
  debug_output(access);
  platform::write_stderr(bounds.data, static_cast<size_t>(bounds.length));
  platform::write_stderr(access.data, static_cast<size_t>(access.length));
}

EngineString line_of(const char* prefix, int32_t first) {
  EngineString line(prefix);
  append_group(line, first);
  return line;
}

// A report line's groups: without its prefix and its line end.
void append_groups(EngineString& text, const EngineString& line, const char* prefix) {
  // Copies the bytes between the prefix and the line end, so the cause holds only the groups; line
  // must start with prefix and end with BOUNDS_LINE_END, as line_of and its callers build it.
  const int32_t from = static_cast<int32_t>(cstr_length(prefix));
  const int32_t to = line.length - static_cast<int32_t>(cstr_length(BOUNDS_LINE_END));
  for (int32_t i = from; i < to; ++i) string_append_char(text, static_cast<uint8_t>(line.data[i]));
}

// The bounds report, then error 9 with the index and the bounds as its cause.
void index_fatal(const EngineString& bounds, const EngineString& access) {
  write_report(bounds, access);
  // The cause reads: INDEX_OUT_OF_RANGE_CAUSE, the index groups, INDEX_OUT_OF_RANGE_BOUNDS, then
  // the size groups.
  EngineString cause(INDEX_OUT_OF_RANGE_CAUSE);
  append_groups(cause, access, ACCESS_LINE_PREFIX);
  string_append_cstr(cause, INDEX_OUT_OF_RANGE_BOUNDS);
  append_groups(cause, bounds, BOUNDS_LINE_PREFIX);
  end_program_on_fatal_error(ERROR_OUT_OF_BOUNDS, cause.data);
}

template <typename T>
void assign_numeric(EngineArray& dst, const EngineArray& src) {
  // dimension reshapes dst first, which on self-assignment would reshape src too before the copy.
  if (&dst == &src) return;
  if (!array_detail::dimension<T>(dst, src.size0, src.size1, src.size2, src.size3, CapacityRule::STEP_8)) return;
  if (dst.data == nullptr || src.data == nullptr) return;
  // Copies the smaller total, capped at src's capacity; under STEP_8 dst's capacity is at least
  // its total, so neither block is overrun.
  int32_t n = dst.total < src.total ? dst.total : src.total;
  if (n > src.capacity) n = src.capacity;
  if (n > 0) std::memcpy(dst.data, src.data, static_cast<size_t>(n) * sizeof(T));
}

template <typename T>
void fill_numeric(EngineArray& a, int32_t n, const T* values) {
  if (!array_detail::dimension<T>(a, n, 0, 0, 0, CapacityRule::STEP_8)) return;
  // With null values the array is still sized to n but its elements are not set; otherwise values
  // must hold at least n items.
  if (values == nullptr) return;
  for (int32_t k = 0; k < n; ++k) *array_at<T>(a, k) = values[k];
}

int32_t default_compare(const EngineString& a, const EngineString& b) { return std::strcmp(a.data, b.data); }

int32_t compare_with(const EngineString& a, const EngineString& b, StringCompare compare) {
  // A null compare falls back to byte order by strcmp.
  return compare != nullptr ? call_compare(a, b, compare) : default_compare(a, b);
}

}  // namespace

void array_dim_double(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  array_detail::dimension<double>(a, r0, r1, r2, r3, CapacityRule::STEP_8);
}

void array_dim_int(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  array_detail::dimension<int32_t>(a, r0, r1, r2, r3, CapacityRule::STEP_8);
}

void array_dim_double_exact(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  array_detail::dimension<double>(a, r0, r1, r2, r3, CapacityRule::EXACT);
}

void array_dim_int_exact(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  array_detail::dimension<int32_t>(a, r0, r1, r2, r3, CapacityRule::EXACT);
}

bool array_try_dim_int_exact(EngineArray& a, int32_t count) {
  // The new zeroed block is allocated before the old storage is freed, so on a count of 0 or a
  // failed allocation the array keeps its storage and shape and the caller gets false rather than
  // the program ending.
  if (count <= 0) return false;
  int32_t* block = new (std::nothrow) int32_t[static_cast<std::size_t>(count)]();
  if (block == nullptr) return false;
  array_detail::destroy_storage<int32_t>(a);
  a.data = block;
  a.capacity = count;
  array_detail::store_shape(a, count, 0, 0, 0, count);
  return true;
}

void array_assign_double(EngineArray& dst, const EngineArray& src) { assign_numeric<double>(dst, src); }
void array_assign_int(EngineArray& dst, const EngineArray& src) { assign_numeric<int32_t>(dst, src); }

void array_fill_double(EngineArray& a, int32_t n, const double* values) { fill_numeric<double>(a, n, values); }
void array_fill_int(EngineArray& a, int32_t n, const int32_t* values) { fill_numeric<int32_t>(a, n, values); }

void array_redim_double(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  array_detail::redim<double>(a, r0, r1, r2, r3, CapacityRule::STEP_8);
}

void array_redim_int(EngineArray& a, int32_t r0, int32_t r1, int32_t r2, int32_t r3) {
  array_detail::redim<int32_t>(a, r0, r1, r2, r3, CapacityRule::STEP_8);
}

int32_t array_bounds(const EngineArray& a, int32_t d) {
  switch (d) {
    case 0:
      return a.size0;
    case 1:
      return a.size1;
    case 2:
      return a.size2;
    case 3:
      return a.size3;
    // Any d outside 0 to 3 reads as a size of 0.
    default:
      return 0;
  }
}

EngineString array_bounds_line(const EngineArray& a) {
  EngineString line = line_of(BOUNDS_LINE_PREFIX, a.size0);
  append_later_groups(line, a, a.size1, a.size2, a.size3);
  string_append_cstr(line, BOUNDS_LINE_END);
  return line;
}

EngineString array_access_line(const EngineArray& a, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  EngineString line = line_of(ACCESS_LINE_PREFIX, i0);
  append_later_groups(line, a, i1, i2, i3);
  string_append_cstr(line, BOUNDS_LINE_END);
  return line;
}

void array_report_bounds(const EngineArray& a, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  write_report(array_bounds_line(a), array_access_line(a, i0, i1, i2, i3));
}

void array_report_bounds_1d(const EngineArray& a, int32_t i) {
  // Only the first group is written, even for an array with more dimensions, unlike
  // array_report_bounds.
  EngineString bounds = line_of(BOUNDS_LINE_PREFIX, a.size0);
  string_append_cstr(bounds, BOUNDS_LINE_END);
  EngineString access = line_of(ACCESS_LINE_PREFIX, i);
  string_append_cstr(access, BOUNDS_LINE_END);
  write_report(bounds, access);
}

void array_index_failed(const EngineArray& a, int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  index_fatal(array_bounds_line(a), array_access_line(a, i0, i1, i2, i3));
}

void array_index_failed_1d(const EngineArray& a, int32_t i) {
  EngineString bounds = line_of(BOUNDS_LINE_PREFIX, a.size0);
  string_append_cstr(bounds, BOUNDS_LINE_END);
  EngineString access = line_of(ACCESS_LINE_PREFIX, i);
  string_append_cstr(access, BOUNDS_LINE_END);
  index_fatal(bounds, access);
}

void string_swap(EngineString& a, EngineString& b) {
  // Exchanges the three fields in place without allocating, so sorting moves only pointers and
  // sizes.
  char* data = a.data;
  const uint32_t capacity = a.capacity;
  const int32_t length = a.length;
  a.data = b.data;
  a.capacity = b.capacity;
  a.length = b.length;
  b.data = data;
  b.capacity = capacity;
  b.length = length;
}

int32_t call_compare(const EngineString& a, const EngineString& b, StringCompare compare) {
  return truncate_to_int32(compare(a, b));
}

void sort_strings(EngineString* first, EngineString* last, StringCompare compare) {
  // A null pointer, an empty or reversed range, or a span above INT32_MAX leaves the strings as
  // they are; otherwise quick_sort gets the indices 0 and span.
  if (first == nullptr || last == nullptr || last <= first) return;
  const std::ptrdiff_t span = last - first;
  if (span > INT32_MAX) return;
  quick_sort(
      first, 0, static_cast<int32_t>(span),
      [compare](const EngineString& a, const EngineString& b) { return compare_with(a, b, compare); },
      [](EngineString& a, EngineString& b) { string_swap(a, b); });
}
