#include "support/allocation_budget.h"

#include <cstdlib>
#include <new>

namespace {

// Plain thread-locals with constant initial values: usable from the first
// allocation of every thread.
thread_local int64_t asked_bytes = 0;
thread_local int64_t limit_bytes = -1;  // -1: no budget
thread_local int64_t refused_requests = 0;
// What the refused requests asked for: not charged to the budget, so the
// small requests after a large refused one (the line that reports it) pass.
thread_local int64_t refused_bytes = 0;
thread_local int64_t large_from = 0;  // 0: not counting
thread_local int64_t refuse_from = 0;  // 0: no block too large
thread_local int32_t large_count = 0;

}  // namespace

// The replacements pair malloc with free; the sanitizers still see every
// block through them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  const int64_t wanted = static_cast<int64_t>(size);
  const int64_t charged = asked_bytes - refused_bytes;
  if ((limit_bytes >= 0 && (wanted > limit_bytes || charged > limit_bytes - wanted)) ||
      (refuse_from > 0 && wanted >= refuse_from)) {
    ++refused_requests;
    asked_bytes += wanted;
    refused_bytes += wanted;
    throw std::bad_alloc();
  }
  asked_bytes += wanted;
  if (large_from > 0 && wanted >= large_from) ++large_count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The non-throwing forms come through the same count and budget: the
// sanitizers' own would take them past it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace test_support {

int64_t thread_allocated_bytes() { return asked_bytes; }

AllocationBudget::AllocationBudget(int64_t bytes) : start_(asked_bytes), limit_before_(limit_bytes) {
  refused_requests = 0;
  limit_bytes = asked_bytes - refused_bytes + bytes;
}

AllocationBudget::~AllocationBudget() { limit_bytes = limit_before_; }

int64_t AllocationBudget::asked() const { return asked_bytes - start_; }

bool AllocationBudget::refused() const { return refused_requests > 0; }

LargeAllocationRefusal::LargeAllocationRefusal(int64_t from_bytes) : from_before_(refuse_from) {
  refused_requests = 0;
  refuse_from = from_bytes;
}

LargeAllocationRefusal::~LargeAllocationRefusal() { refuse_from = from_before_; }

bool LargeAllocationRefusal::refused() const { return refused_requests > 0; }

LargeAllocationCount::LargeAllocationCount(int64_t from_bytes) : from_before_(large_from), count_before_(large_count) {
  large_from = from_bytes;
  large_count = 0;
}

LargeAllocationCount::~LargeAllocationCount() {
  large_from = from_before_;
  large_count = count_before_;
}

int32_t LargeAllocationCount::count() const { return large_count; }

}  // namespace test_support
