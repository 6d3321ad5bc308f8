// The process-wide allocation counter of the benchmarks (every operator new
// of the process counts; see flip_bench.cpp).
#pragma once
#include <cstdint>

int64_t bench_allocation_count();
// The bytes those allocations asked for, all of them (what is freed is not
// taken off): what a piece of work allocated bounds what it held at once.
int64_t bench_allocated_bytes();
// The bytes of the blocks allocated and not yet freed: what the process
// holds at this moment.
int64_t bench_live_bytes();
