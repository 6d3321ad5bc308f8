// The process-wide allocation counter of the benchmarks (every operator new
// of the process counts; see flip_bench.cpp).
#pragma once
#include <cstdint>

int64_t bench_allocation_count();
