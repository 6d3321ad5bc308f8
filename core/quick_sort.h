// The engine's quicksort over any element type. Its order for elements that
// compare equal depends on the algorithm, so every sort that must keep that
// order runs this one: the same comparison results give the same permutation,
// whatever the elements are.
#pragma once

#include <cstdint>

namespace quick_sort_detail {

// Partitions base[first..last] around the element at position last (read
// through its position, so a swap into it changes the pivot). A consistent
// comparison stops the scans inside the range by itself; the bounds keep an
// inconsistent one there too, and make the first step always exchange, so
// every part is smaller than the range.
template <typename T, typename Compare, typename Swap>
void partition(T* base, int32_t first, int32_t last, Compare& compare, Swap& swap, int32_t& p_out, int32_t& q_out) {
  const T& pivot = base[last];
  int32_t p = first;
  int32_t q = last;
  do {
    while (p < last && compare(base[p], pivot) < 0) ++p;
    while (q > first && compare(base[q], pivot) > 0) --q;
    if (p <= q) {
      swap(base[p], base[q]);
      ++p;
      --q;
    }
  } while (p <= q);
  p_out = p;
  q_out = q;
}

// Recurses into the shorter part and loops on the longer one, so the depth
// stays logarithmic; the two parts are disjoint, so the order is the same.
template <typename T, typename Compare, typename Swap>
void sort_range(T* base, int32_t first, int32_t last, Compare& compare, Swap& swap) {
  while (first < last) {
    int32_t p = 0;
    int32_t q = 0;
    partition(base, first, last, compare, swap, p, q);
    if (q - first < last - p) {
      if (first < q) sort_range(base, first, q, compare, swap);
      first = p;
    } else {
      if (p < last) sort_range(base, p, last, compare, swap);
      last = q;
    }
  }
}

}  // namespace quick_sort_detail

// Sorts base[first..last], both inclusive. compare(a, b) gives a value below,
// at or above 0 as a orders before, with or after b; swap(a, b) exchanges two
// elements.
template <typename T, typename Compare, typename Swap>
void quick_sort(T* base, int32_t first, int32_t last, Compare compare, Swap swap) {
  quick_sort_detail::sort_range(base, first, last, compare, swap);
}
