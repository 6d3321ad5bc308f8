// What a piece of work allocates, the same in every build: the test
// executables' operator new counts the bytes each thread asks for, and a
// budget makes the allocation that would pass it fail with the standard
// allocation failure, as an exhausted memory does. Unlike an address-space
// limit this holds under the sanitizers, whose shadow memory leaves no room
// for one.
#pragma once
#include <cstdint>

namespace test_support {

// Bytes this thread has asked of operator new so far (what was freed is
// not taken off: what a piece of work asked for bounds what it held).
int64_t thread_allocated_bytes();

// While one lives, an allocation of this thread fails when it would bring
// what was granted since the budget began past the given bytes. A refused
// request is not charged: the smaller ones after it still pass while they
// fit, as they would once a large block could not be had.
class AllocationBudget {
 public:
  explicit AllocationBudget(int64_t bytes);
  ~AllocationBudget();
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;
  // What was asked for since it began, the failed request included.
  int64_t asked() const;
  // Whether an allocation was refused.
  bool refused() const;

 private:
  int64_t start_;
  int64_t limit_before_;
};

// While one lives, this thread's allocations of at least the given bytes
// fail and smaller ones go on, as on a machine whose memory holds no block
// that large: what a failed load does afterwards (its log line) can run.
class LargeAllocationRefusal {
 public:
  explicit LargeAllocationRefusal(int64_t from_bytes);
  ~LargeAllocationRefusal();
  LargeAllocationRefusal(const LargeAllocationRefusal&) = delete;
  LargeAllocationRefusal& operator=(const LargeAllocationRefusal&) = delete;
  bool refused() const;

 private:
  int64_t from_before_;
};

// While one lives, counts this thread's allocations of at least the given
// bytes (how often a list took a new block, say).
class LargeAllocationCount {
 public:
  explicit LargeAllocationCount(int64_t from_bytes);
  ~LargeAllocationCount();
  LargeAllocationCount(const LargeAllocationCount&) = delete;
  LargeAllocationCount& operator=(const LargeAllocationCount&) = delete;
  int32_t count() const;

 private:
  int64_t from_before_;
  int32_t count_before_;
};

}  // namespace test_support
