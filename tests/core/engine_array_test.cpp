/*
 * Tests EngineArray, storage of up to four dimensions in which the first index varies fastest,
 * with helpers to dimension, index, resize, assign, fill, push, delete, move and sort numbers,
 * strings and records. Each array records its sizes, strides, element total, dimension count and a
 * capacity that can exceed the total. The tables check how capacity is rounded, and that storage
 * is zero-filled or emptied in place. A failed index check reports the bounds and indices, sets
 * error 9, ends the program and hands back a zeroed scratch element outside the storage. Refused
 * storage sets ERROR_OUT_OF_MEMORY and leaves the array empty.
 */
#include "core/engine_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "platform/process.h"
#include "support/program_end_fixture.h"

// A small record type of the kind a game declares; its element copy counts
// its calls so tests see that the arrays use it.
struct Probe {
  double a;
  double b;
};

// Tests reset this to 0 just before the step whose record copies they count.
int probe_copies = 0;

// Copies field by field and counts the call, so tests can see that record arrays copy through this
// function.
void array_copy_element(Probe& target, const Probe& source) {
  ++probe_copies;
  target.a = source.a;
  target.b = source.b;
}

namespace {

using testing_support::ProgramEndFixture;

// Arrays owned by a test release their storage at its end.
template <typename T>
struct Owned {
  // Starts with every field zero; the destructor releases the storage even when an ASSERT leaves
  // the test early.
  EngineArray a{};
  ~Owned() { array_release<T>(a); }
};

// Built from data and length, so the text is read up to length and not up to a zero byte.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

// ---------------------------------------------------------------------------
// Dimensioning and capacity

enum class Kind { DOUBLE, INT, DOUBLE_EXACT, INT_EXACT, STRING, BYTE, RECORD };

struct DimCase {
  const char* name;
  Kind kind;
  int32_t r0, r1, r2, r3;
  int32_t size0, stride1, stride2, stride3, total, dims, capacity;
};

// total is 0 when the first size is 0 or less; otherwise it is the product of the positive sizes
// (5,0,3 gives 15; 4,-2 gives 4). Each stride is the product of all earlier sizes, so a zero or
// negative size makes later strides 0 or negative. dims is the position of the last nonzero size.
// In the non-exact numeric rows, capacity is the next power of two above total, at least 8 (5→8,
// 8→16, 120→128). String, byte and record rows give 64 for totals up to 63 and 128 for 64 and 65.
// The exact forms use total itself.
const DimCase DIM_CASES[] = {
    {"int_5", Kind::INT, 5, 0, 0, 0, 5, 5, 0, 0, 5, 1, 8},
    {"int_8_rounds_up", Kind::INT, 8, 0, 0, 0, 8, 8, 0, 0, 8, 1, 16},
    {"double_empty_has_8", Kind::DOUBLE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8},
    {"double_negative_first", Kind::DOUBLE, -3, 2, 0, 0, 0, 0, 0, 0, 0, 2, 8},
    {"int_gap_in_middle", Kind::INT, 5, 0, 3, 0, 5, 5, 0, 0, 15, 3, 16},
    {"int_four_dims", Kind::INT, 2, 3, 4, 5, 2, 2, 6, 24, 120, 4, 128},
    {"int_negative_second", Kind::INT, 4, -2, 0, 0, 4, 4, -8, 0, 4, 2, 8},
    {"int_exact", Kind::INT_EXACT, 7, 0, 0, 0, 7, 7, 0, 0, 7, 1, 7},
    {"double_exact_2d", Kind::DOUBLE_EXACT, 3, 3, 0, 0, 3, 3, 9, 0, 9, 2, 9},
    {"int_exact_empty", Kind::INT_EXACT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"string_empty_no_storage", Kind::STRING, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"string_1", Kind::STRING, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 64},
    {"string_64", Kind::STRING, 64, 0, 0, 0, 64, 64, 0, 0, 64, 1, 128},
    {"string_65", Kind::STRING, 65, 0, 0, 0, 65, 65, 0, 0, 65, 1, 128},
    {"byte_2d", Kind::BYTE, 3, 2, 0, 0, 3, 3, 6, 0, 6, 2, 64},
    {"record_4", Kind::RECORD, 4, 0, 0, 0, 4, 4, 0, 0, 4, 1, 64},
};

class Dimensioning : public ::testing::TestWithParam<DimCase> {};

TEST_P(Dimensioning, SetsShapeCapacityAndDefaults) {
  const DimCase& c = GetParam();
  // Zero-initialized, so every dimensioning starts from an array with no storage.
  EngineArray a{};
  switch (c.kind) {
    case Kind::DOUBLE: array_dim_double(a, c.r0, c.r1, c.r2, c.r3); break;
    case Kind::INT: array_dim_int(a, c.r0, c.r1, c.r2, c.r3); break;
    case Kind::DOUBLE_EXACT: array_dim_double_exact(a, c.r0, c.r1, c.r2, c.r3); break;
    case Kind::INT_EXACT: array_dim_int_exact(a, c.r0, c.r1, c.r2, c.r3); break;
    case Kind::STRING: array_dim<EngineString>(a, c.r0, c.r1, c.r2, c.r3); break;
    case Kind::BYTE: array_dim<uint8_t>(a, c.r0, c.r1, c.r2, c.r3); break;
    case Kind::RECORD: array_dim<Probe>(a, c.r0, c.r1, c.r2, c.r3); break;
  }
  EXPECT_EQ(a.size0, c.size0);
  EXPECT_EQ(a.size1, c.r1);
  EXPECT_EQ(a.size2, c.r2);
  EXPECT_EQ(a.size3, c.r3);
  EXPECT_EQ(a.stride1, c.stride1);
  EXPECT_EQ(a.stride2, c.stride2);
  EXPECT_EQ(a.stride3, c.stride3);
  EXPECT_EQ(a.total, c.total);
  EXPECT_EQ(a.dims, c.dims);
  EXPECT_EQ(a.capacity, c.capacity);
  // Storage exists only when capacity is above 0: empty string and empty exact arrays get none,
  // while an empty double array still gets 8.
  EXPECT_EQ(a.data != nullptr, c.capacity > 0);
  // The whole new storage holds defaults.
  for (int32_t k = 0; k < a.capacity; ++k) {
    switch (c.kind) {
      case Kind::DOUBLE:
      case Kind::DOUBLE_EXACT: EXPECT_EQ(static_cast<double*>(a.data)[k], 0.0); break;
      case Kind::INT:
      case Kind::INT_EXACT: EXPECT_EQ(static_cast<int32_t*>(a.data)[k], 0); break;
      case Kind::STRING: EXPECT_EQ(static_cast<EngineString*>(a.data)[k].length, 0); break;
      case Kind::BYTE: EXPECT_EQ(static_cast<uint8_t*>(a.data)[k], 0); break;
      case Kind::RECORD:
        EXPECT_EQ(static_cast<Probe*>(a.data)[k].a, 0.0);
        EXPECT_EQ(static_cast<Probe*>(a.data)[k].b, 0.0);
        break;
    }
  }
  // Releases by element type, so string and record elements are released as their kind; afterwards
  // data is null and capacity is 0.
  switch (c.kind) {
    case Kind::DOUBLE:
    case Kind::DOUBLE_EXACT: array_release<double>(a); break;
    case Kind::INT:
    case Kind::INT_EXACT: array_release<int32_t>(a); break;
    case Kind::STRING: array_release<EngineString>(a); break;
    case Kind::BYTE: array_release<uint8_t>(a); break;
    case Kind::RECORD: array_release<Probe>(a); break;
  }
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Dimensioning, ::testing::ValuesIn(DIM_CASES),
                         [](const ::testing::TestParamInfo<DimCase>& info) { return info.param.name; });

TEST(ArrayStorage, LargeEnoughStorageIsReusedAndOnlyTheCountIsCleared) {
  Owned<int32_t> ints;
  array_dim_int(ints.a, 5, 0, 0, 0);
  int32_t* block = static_cast<int32_t*>(ints.a.data);
  for (int32_t k = 0; k < 8; ++k) block[k] = 100 + k;
  array_dim_int(ints.a, 3, 0, 0, 0);
  ASSERT_EQ(ints.a.data, block);
  EXPECT_EQ(ints.a.capacity, 8);
  // Only the new total of 3 elements is cleared; slots 3 to 7 keep 103 to 107.
  const std::vector<int32_t> expected = {0, 0, 0, 103, 104, 105, 106, 107};
  EXPECT_EQ(std::vector<int32_t>(block, block + 8), expected);

  // A first size of 0 or less always replaces the storage, zero-filled.
  block[0] = 9;
  array_dim_int(ints.a, 0, 0, 0, 0);
  // An empty numeric array is back at the floor of 8, and slot 5, which a count of 0 would never
  // clear, is zero because the new block is filled whole.
  EXPECT_EQ(ints.a.capacity, 8);
  EXPECT_EQ(static_cast<int32_t*>(ints.a.data)[0], 0);
  EXPECT_EQ(static_cast<int32_t*>(ints.a.data)[5], 0);

  // Strings become empty but keep their buffers.
  Owned<EngineString> strings;
  array_dim<EngineString>(strings.a, 5, 0, 0, 0);
  string_assign_cstr(*array_at<EngineString>(strings.a, 0), "hello");
  string_assign_cstr(*array_at<EngineString>(strings.a, 4), "kept");
  // The buffer size of "hello", used to show that re-dimensioning empties the string in place
  // instead of freeing its buffer.
  const uint32_t buffer = array_at<EngineString>(strings.a, 0)->capacity;
  array_dim<EngineString>(strings.a, 3, 0, 0, 0);
  const EngineString& first = static_cast<EngineString*>(strings.a.data)[0];
  EXPECT_EQ(first.length, 0);
  EXPECT_STREQ(first.data, "");
  EXPECT_EQ(first.capacity, buffer);
  // Slot 4 lies past the new total of 3, so it keeps its text, as the ints did.
  EXPECT_EQ(text(static_cast<EngineString*>(strings.a.data)[4]), "kept");
}

// ---------------------------------------------------------------------------
// Element placement

TEST(ArrayAccess, FirstIndexVariesFastest) {
  Owned<int32_t> grid;
  array_dim_int(grid.a, 3, 4, 0, 0);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 3; ++i) *array_at<int32_t>(grid.a, i, j) = 10 * i + j;
  const int32_t* block = static_cast<int32_t*>(grid.a.data);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(block[i + j * 3], 10 * i + j);

  Owned<double> cube;
  array_dim_double(cube.a, 2, 3, 4, 5);
  // Sizes 2, 3, 4, 5 give strides 2, 6 and 24, so (1,2,3,4) sits at 1 + 4 + 18 + 96 = 119, the
  // last of the 120 elements.
  EXPECT_EQ(array_at<double>(cube.a, 1, 2, 3, 4), static_cast<double*>(cube.a.data) + 1 + 2 * 2 + 3 * 6 + 4 * 24);

  // With an absent second dimension the later strides are 0: (i, 0, k)
  // shares the position of (i, 0, 0).
  Owned<int32_t> gap;
  array_dim_int(gap.a, 5, 0, 3, 0);
  EXPECT_EQ(array_at<int32_t>(gap.a, 4, 0, 2), array_at<int32_t>(gap.a, 4, 0, 0));
}

TEST(ArrayAccess, NegativeFirstIndexCountsFromTheEnd) {
  Owned<double> a;
  array_dim_double(a.a, 5, 0, 0, 0);
  // A negative first index adds size0: with 5 elements, -1 maps to 4 and -5 maps to 0.
  EXPECT_EQ(array_at<double>(a.a, -1), static_cast<double*>(a.a.data) + 4);
  EXPECT_EQ(array_at<double>(a.a, -5), static_cast<double*>(a.a.data));
  Owned<Probe> records;
  array_dim<Probe>(records.a, 4, 0, 0, 0);
  // Records follow the same rule: -2 with 4 elements maps to 2.
  EXPECT_EQ(array_at<Probe>(records.a, -2), static_cast<Probe*>(records.a.data) + 2);
}

TEST(ArrayAccess, BoundsQueryGivesEachSizeAndZeroOtherwise) {
  Owned<int32_t> a;
  array_dim_int(a.a, 2, 3, 4, 5);
  // Dimensions 0 to 3 give their sizes; -1 and anything from 4 up give 0.
  const int32_t expected[] = {0, 2, 3, 4, 5, 0, 0};
  const int32_t dims[] = {-1, 0, 1, 2, 3, 4, 100};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(array_bounds(a.a, dims[k]), expected[k]) << dims[k];
}

// ---------------------------------------------------------------------------
// Failed index checks

class ArrayFatal : public ProgramEndFixture {
 protected:
  // Runs an access that must fail, checks the report written once to the
  // debugger and standard error, error 9 and the program's end.
  template <typename Access>
  void expect_out_of_range(Access access, const std::string& bounds, const std::string& indices) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    access();
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Expected report lines; each also reaches the debugger sink once, prefixed with "TX" there.
    const std::string line1 = BOUNDS_LINE_PREFIX + bounds + "\n";
    const std::string line2 = ACCESS_LINE_PREFIX + indices + "\n";
    EXPECT_EQ(debugger_text(), "TX" + line1 + "TX" + line2);
    // The debugger sink of this platform also echoes to standard error;
    // without a shell's engine log the fatal line goes there too.
    const std::string fatal_line =
        FATAL_ERROR_PREFIX + std::string("9: ") + INDEX_OUT_OF_RANGE_CAUSE + indices + INDEX_OUT_OF_RANGE_BOUNDS + bounds + "\n";
    // Echoed debugger lines, then the two lines again on standard error, then the fatal line with
    // the cause, the indices and the bounds.
    EXPECT_EQ(err, "TX" + line1 + "TX" + line2 + line1 + line2 + fatal_line);
    EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_BOUNDS);
    EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
  }
};

struct RangeCase {
  const char* name;
  int32_t r0, r1, r2, r3;
  int32_t i0, i1, i2, i3;
  const char* bounds;
  const char* access;
};

// Sizes and indices are printed in a field of four and widen when needed (12345). A negative index
// is shown after size0 is added, so -6 with size 5 shows as -1. The bounds list stops at the first
// size of 0 or less, so (5,0,3) shows only [5] even though the third index 3 is the one that
// failed. An index given for an absent second dimension fails too.
const RangeCase RANGE_CASES[] = {
    {"past_first", 5, 3, 0, 0, 7, 1, 0, 0, "[   5][   3]", "[   7][   1]"},
    {"second_too_big", 5, 3, 0, 0, 1, 3, 0, 0, "[   5][   3]", "[   1][   3]"},
    {"below_minus_size", 5, 0, 0, 0, -6, 0, 0, 0, "[   5]", "[  -1]"},
    {"index_for_absent_dim", 5, 0, 0, 0, 2, 1, 0, 0, "[   5]", "[   2]"},
    {"fourth_dim", 2, 3, 4, 5, 0, 0, 0, 5, "[   2][   3][   4][   5]", "[   0][   0][   0][   5]"},
    {"third_after_gap", 5, 0, 3, 0, 0, 0, 3, 0, "[   5]", "[   0]"},
    {"negative_second_size", 4, -2, 0, 0, 0, 0, 0, 0, "[   4]", "[   0]"},
    {"empty_array", 0, 0, 0, 0, 0, 0, 0, 0, "[   0]", "[   0]"},
    {"wide_numbers", 12345, 0, 0, 0, 12345, 0, 0, 0, "[12345]", "[12345]"},
};

class ArrayRange : public ArrayFatal, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ArrayRange, ReportsOnceThenEndsWithErrorNine) {
  const RangeCase& c = GetParam();
  Owned<double> a;
  array_dim_double(a.a, c.r0, c.r1, c.r2, c.r3);
  // A snapshot of all the storage, to show that writing through the returned scratch pointer
  // changes none of it.
  std::vector<double> before(static_cast<double*>(a.a.data), static_cast<double*>(a.a.data) + a.a.capacity);
  double* got = nullptr;
  expect_out_of_range([&] { got = array_at<double>(a.a, c.i0, c.i1, c.i2, c.i3); }, c.bounds, c.access);
  // The caller goes on with a scratch element outside the storage.
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, 0.0);
  EXPECT_TRUE(got < static_cast<double*>(a.a.data) || got >= static_cast<double*>(a.a.data) + a.a.capacity);
  *got = 42.0;
  EXPECT_EQ(std::vector<double>(static_cast<double*>(a.a.data), static_cast<double*>(a.a.data) + a.a.capacity),
            before);
}

INSTANTIATE_TEST_SUITE_P(Table, ArrayRange, ::testing::ValuesIn(RANGE_CASES),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST_F(ArrayFatal, ArrayWithoutStorageIsOutOfRange) {
  EngineArray fresh{};
  int32_t* got = nullptr;
  expect_out_of_range([&] { got = array_at<int32_t>(fresh, 0); }, "[   0]", "[   0]");
  // The scratch element is reset on every failed access.
  *got = 77;
  // Clears the sink so the report from the second failure can be checked on its own.
  platform::clear_debugger_sink();
  testing::internal::CaptureStderr();
  EXPECT_EQ(*array_at<int32_t>(fresh, 0), 0);
  testing::internal::GetCapturedStderr();
  // A second failure writes its own report; the program ends only once.
  EXPECT_EQ(debugger_text(), "TXbounds: [   0]\nTXaccess: [   0]\n");
  EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
}

TEST_F(ArrayFatal, RecordArraysCheckTheFirstIndexAlone) {
  Owned<Probe> records;
  array_dim<Probe>(records.a, 4, 0, 0, 0);
  // Further indices are ignored for records.
  EXPECT_EQ(array_at<Probe>(records.a, 3, 9, 9, 9), static_cast<Probe*>(records.a.data) + 3);
  Probe* got = nullptr;
  expect_out_of_range([&] { got = array_at<Probe>(records.a, 4); }, "[   4]", "[   4]");
  // The returned pointer is the zeroed scratch record, not element 4.
  EXPECT_EQ(got->a, 0.0);
  got->a = 5.0;  // lands in the scratch record
}

TEST_F(ArrayFatal, StringScratchIsEmptyAndWritable) {
  Owned<EngineString> strings;
  array_dim<EngineString>(strings.a, 2, 0, 0, 0);
  EngineString* got = nullptr;
  expect_out_of_range([&] { got = array_at<EngineString>(strings.a, 2); }, "[   2]", "[   2]");
  EXPECT_EQ(got->length, 0);
  string_assign_cstr(*got, "scratch text");
  // The text written into the scratch string is not seen in element 1, which stays empty.
  EXPECT_EQ(array_at<EngineString>(strings.a, 1)->length, 0);
}

// ---------------------------------------------------------------------------
// Storage that cannot be had

struct HugeCase {
  const char* name;
  Kind kind;
  int32_t r0, r1, r2, r3;
};

// None of these allocates: each count or capacity is refused before.
const HugeCase HUGE_CASES[] = {
    {"count_over_32_bits", Kind::INT, 65536, 65536, 0, 0},
    {"four_dims_overflow", Kind::DOUBLE, 2000, 2000, 2000, 2000},
    {"rounded_capacity_overflows", Kind::DOUBLE, INT32_MAX, 0, 0, 0},
    {"string_capacity_overflows", Kind::STRING, INT32_MAX - 10, 0, 0, 0},
};

class ArrayStorageFailure : public ProgramEndFixture, public ::testing::WithParamInterface<HugeCase> {};

// 65536 × 65536 is 2^32 and 2000^4 is about 1.6e13, both past 32 bits. INT32_MAX and INT32_MAX -
// 10 fit as counts, but rounding them up to a capacity does not.
TEST_P(ArrayStorageFailure, SetsErrorSevenAndLeavesAnEmptyArray) {
  const HugeCase& c = GetParam();
  EngineArray a{};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Each array first gets 3 elements, so the test shows that a failed dimensioning drops the
  // storage it had, unlike a failed resize.
  if (c.kind == Kind::STRING) {
    array_dim<EngineString>(a, 3, 0, 0, 0);
    array_dim<EngineString>(a, c.r0, c.r1, c.r2, c.r3);
  } else if (c.kind == Kind::INT) {
    array_dim_int(a, 3, 0, 0, 0);
    array_dim_int(a, c.r0, c.r1, c.r2, c.r3);
  } else {
    array_dim_double(a, 3, 0, 0, 0);
    array_dim_double(a, c.r0, c.r1, c.r2, c.r3);
  }
  // Only the out-of-memory text appears; no bounds report is written.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ARRAY_OUT_OF_MEMORY_TEXT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY);
  // An end the program could not avoid is not a success.
  EXPECT_EQ(exit_codes(), std::vector<int>{OUT_OF_MEMORY_EXIT_CODE});
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.size0, 0);
  EXPECT_EQ(a.total, 0);
  EXPECT_EQ(a.dims, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ArrayStorageFailure, ::testing::ValuesIn(HUGE_CASES),
                         [](const ::testing::TestParamInfo<HugeCase>& info) { return info.param.name; });

TEST_F(ArrayFatal, FailedResizeKeepsTheArray) {
  Owned<int32_t> a;
  array_dim_int(a.a, 4, 0, 0, 0);
  *array_at<int32_t>(a.a, 3) = 8;
  testing::internal::CaptureStdout();
  // The count overflows, so the resize is refused, and the 4 elements and the stored 8 stay.
  array_redim_int(a.a, 65536, 65536, 0, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(a.a.size0, 4);
  EXPECT_EQ(*array_at<int32_t>(a.a, 3), 8);
}

// ---------------------------------------------------------------------------
// Resize, assignment and fill

TEST(ArrayResize, NumericKeepsTheOverlapOnEveryLevel) {
  Owned<int32_t> a;
  array_dim_int(a.a, 4, 2, 0, 0);
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t i = 0; i < 4; ++i) *array_at<int32_t>(a.a, i, j) = 1 + i + 10 * j;
  // Going from 4×2 to 3×5 changes stride1 from 4 to 3. Each value with i < 3 and j < 2 keeps its
  // index pair, column i = 3 is dropped, and the new rows are 0.
  array_redim_int(a.a, 3, 5, 0, 0);
  EXPECT_EQ(a.a.size0, 3);
  EXPECT_EQ(a.a.size1, 5);
  EXPECT_EQ(a.a.total, 15);
  for (int32_t j = 0; j < 5; ++j)
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(*array_at<int32_t>(a.a, i, j), j < 2 ? 1 + i + 10 * j : 0) << i << j;

  Owned<double> d;
  array_dim_double(d.a, 2, 2, 2, 2);
  *array_at<double>(d.a, 1, 1, 1, 1) = 2.5;
  *array_at<double>(d.a, 0, 1, 0, 1) = 1.5;
  // Index tuples inside both shapes keep their values, while (2,1,1,2) exists only in the new
  // shape and is 0.
  array_redim_double(d.a, 3, 2, 2, 3);
  EXPECT_EQ(*array_at<double>(d.a, 1, 1, 1, 1), 2.5);
  EXPECT_EQ(*array_at<double>(d.a, 0, 1, 0, 1), 1.5);
  EXPECT_EQ(*array_at<double>(d.a, 2, 1, 1, 2), 0.0);
}

TEST(ArrayResize, EmptyingKeepsStorageAndCapacity) {
  Owned<int32_t> a;
  array_dim_int(a.a, 4, 2, 0, 0);
  void* block = a.a.data;
  // A resize to 0 zeroes every size, stride, total and dims, but keeps the block of capacity 16
  // that the 8 elements had.
  array_redim_int(a.a, 0, 0, 0, 0);
  EXPECT_EQ(a.a.total, 0);
  EXPECT_EQ(a.a.size0, 0);
  EXPECT_EQ(a.a.size1, 0);
  EXPECT_EQ(a.a.dims, 0);
  EXPECT_EQ(a.a.stride1, 0);
  EXPECT_EQ(a.a.capacity, 16);
  EXPECT_EQ(a.a.data, block);
}

TEST(ArrayResize, StringsKeepEveryLevelAndRecordsTheFirst) {
  Owned<EngineString> s;
  array_dim<EngineString>(s.a, 2, 2, 2, 0);
  string_assign_cstr(*array_at<EngineString>(s.a, 1, 0, 0), "a");
  string_assign_cstr(*array_at<EngineString>(s.a, 1, 1, 1), "deep");
  array_redim<EngineString>(s.a, 3, 2, 2, 0);
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 1, 0, 0)), "a");
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 1, 1, 1)), "deep");
  // An element that is new in the grown first dimension starts empty.
  EXPECT_EQ(array_at<EngineString>(s.a, 2, 1, 1)->length, 0);

  Owned<Probe> r;
  array_dim<Probe>(r.a, 3, 0, 0, 0);
  for (int32_t k = 0; k < 3; ++k) *array_at<Probe>(r.a, k) = Probe{1.0 + k, -1.0 - k};
  probe_copies = 0;
  array_redim<Probe>(r.a, 2, 0, 0, 0);
  // Shrinking 3 records to 2 copies only the 2 kept elements through array_copy_element.
  EXPECT_EQ(probe_copies, 2);
  EXPECT_EQ(r.a.size0, 2);
  EXPECT_EQ(array_at<Probe>(r.a, 1)->b, -2.0);
}

TEST(ArrayAssign, CopiesShapeAndElements) {
  Owned<double> src;
  const double values[] = {1.5, -2.0, 3.25, 4.0, 5.0, 6.0};
  // Builds a one-dimensional array of 6 from a plain C array.
  array_fill_double(src.a, 6, values);
  EXPECT_EQ(src.a.size0, 6);
  EXPECT_EQ(src.a.dims, 1);
  Owned<double> dst;
  array_dim_double(dst.a, 40, 0, 0, 0);
  array_assign_double(dst.a, src.a);
  // Assignment replaces the 40-element shape with the source's 6 elements.
  EXPECT_EQ(dst.a.size0, 6);
  EXPECT_EQ(dst.a.total, 6);
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(*array_at<double>(dst.a, k), values[k]);

  // Assigning an array to itself leaves it unchanged.
  array_assign_double(src.a, src.a);
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(*array_at<double>(src.a, k), values[k]);

  Owned<int32_t> grid;
  array_dim_int(grid.a, 2, 3, 0, 0);
  *array_at<int32_t>(grid.a, 1, 2) = 12;
  Owned<int32_t> copy;
  // The empty target takes the source's second size of 3 as well as its values.
  array_assign_int(copy.a, grid.a);
  EXPECT_EQ(copy.a.size1, 3);
  EXPECT_EQ(*array_at<int32_t>(copy.a, 1, 2), 12);

  const int32_t ints[] = {7, 8};
  // Fill replaces the 2×3 shape with one dimension of 2, so -1 selects the last value, 8.
  array_fill_int(copy.a, 2, ints);
  EXPECT_EQ(copy.a.dims, 1);
  EXPECT_EQ(*array_at<int32_t>(copy.a, -1), 8);
}

// ---------------------------------------------------------------------------
// Push and delete

TEST(ArrayPush, GrowsInPlaceBelowCapacityAndResizesAtIt) {
  Owned<EngineString> s;
  array_dim<EngineString>(s.a, 10, 0, 0, 0);
  void* block = s.a.data;
  // 10 strings have a capacity of 64, so the push fits without new storage.
  array_push<EngineString>(s.a, EngineString("eleventh"));
  EXPECT_EQ(s.a.data, block);
  EXPECT_EQ(s.a.size0, 11);
  EXPECT_EQ(s.a.total, 11);
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 10)), "eleventh");

  array_dim<EngineString>(s.a, 63, 0, 0, 0);
  string_assign_cstr(*array_at<EngineString>(s.a, 0), "first");
  ASSERT_EQ(s.a.capacity, 64);
  // The value is an element of the very array whose storage is replaced.
  array_push<EngineString>(s.a, *array_at<EngineString>(s.a, 0));
  EXPECT_EQ(s.a.size0, 64);
  EXPECT_EQ(s.a.total, 64);
  // Reaching 64 strings moves to capacity 128, as dimensioning 64 strings does; element 63 still
  // holds "first" even though the pushed value lived in the replaced storage.
  EXPECT_EQ(s.a.capacity, 128);
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 0)), "first");
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 63)), "first");
  // The copy is deep.
  array_at<EngineString>(s.a, 0)->data[0] = 'F';
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 63)), "first");
}

TEST(ArrayPush, EmptiedArrayBecomesOneDimensionalAgain) {
  Owned<EngineString> s;
  array_dim<EngineString>(s.a, 5, 0, 0, 0);
  array_redim<EngineString>(s.a, 0, 0, 0, 0);
  array_push<EngineString>(s.a, EngineString("x"));
  EXPECT_EQ(s.a.size0, 1);
  EXPECT_EQ(s.a.total, 1);
  EXPECT_EQ(s.a.dims, 1);
  // After the push the one-dimensional bounds query reports the new size 1.
  EXPECT_EQ(array_bounds(s.a, 0), 1);

  // A fresh array gets storage by the rule of 64.
  Owned<Probe> r;
  probe_copies = 0;
  array_push<Probe>(r.a, Probe{3.0, 4.0});
  EXPECT_EQ(r.a.capacity, 64);
  EXPECT_EQ(r.a.dims, 1);
  EXPECT_EQ(array_at<Probe>(r.a, 0)->b, 4.0);
  // At least one counted copy shows that the pushed record goes through array_copy_element.
  EXPECT_GE(probe_copies, 1);
}

struct RefusedPush {
  const char* name;
  int32_t r0, r1, r2, r3;
};

// Each row has dims above 1, including (5,0,3) and (5,0,0,2), whose second size is 0.
const RefusedPush REFUSED_PUSHES[] = {
    {"two_dims", 3, 2, 0, 0},
    {"three_dims_without_second", 5, 0, 3, 0},
    {"four_dims_without_second", 5, 0, 0, 2},
};

class ArrayPushRefused : public ProgramEndFixture, public ::testing::WithParamInterface<RefusedPush> {};

TEST_P(ArrayPushRefused, EndsWithErrorEightWithoutReport) {
  const RefusedPush& c = GetParam();
  Owned<EngineString> s;
  array_dim<EngineString>(s.a, c.r0, c.r1, c.r2, c.r3);
  const EngineArray before = s.a;
  testing::internal::CaptureStdout();
  array_push<EngineString>(s.a, EngineString("x"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(last_error.error_code, ERROR_ARRAY_DIMENSIONS);
  EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
  // Unlike an index failure, a refused push writes no bounds report to the debugger.
  EXPECT_EQ(debugger_text(), "");
  EXPECT_EQ(s.a.size0, before.size0);
  EXPECT_EQ(s.a.total, before.total);
}

INSTANTIATE_TEST_SUITE_P(Table, ArrayPushRefused, ::testing::ValuesIn(REFUSED_PUSHES),
                         [](const ::testing::TestParamInfo<RefusedPush>& info) { return info.param.name; });

TEST(ArrayDelete, RemovesAndMovesTheRestDown) {
  Owned<Probe> r;
  for (int32_t k = 0; k < 4; ++k) array_push<Probe>(r.a, Probe{double(k), 0.0});
  // Deleting index 1 of 4 moves 2 and 3 down one place; capacity stays 64.
  array_delete_at<Probe>(r.a, 1);
  ASSERT_EQ(r.a.size0, 3);
  EXPECT_EQ(r.a.total, 3);
  EXPECT_EQ(r.a.capacity, 64);
  const double left[] = {0.0, 2.0, 3.0};
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(array_at<Probe>(r.a, k)->a, left[k]);
  // -1 removes the last element, value 3.
  array_delete_at<Probe>(r.a, -1);
  ASSERT_EQ(r.a.size0, 2);
  EXPECT_EQ(array_at<Probe>(r.a, 1)->a, 2.0);
  // A push in place overwrites the slot the deleted element left.
  array_push<Probe>(r.a, Probe{9.0, 0.0});
  EXPECT_EQ(array_at<Probe>(r.a, 2)->a, 9.0);

  Owned<EngineString> s;
  for (const char* t : {"a", "b", "c"}) array_push<EngineString>(s.a, EngineString(t));
  array_delete_at<EngineString>(s.a, 0);
  ASSERT_EQ(s.a.size0, 2);
  // After deleting "a", the remaining strings move down with their texts.
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 0)), "b");
  EXPECT_EQ(text(*array_at<EngineString>(s.a, 1)), "c");
}

TEST(ArrayDelete, TwoDimensionalRecordArrayMovesByTheFirstIndex) {
  Owned<Probe> r;
  array_dim<Probe>(r.a, 4, 2, 0, 0);
  for (int32_t k = 0; k < 4; ++k) array_at<Probe>(r.a, k)->a = 10.0 + k;
  probe_copies = 0;
  array_delete_at<Probe>(r.a, 0);
  // Deleting index 0 copies the 3 later records down. size0 drops to 3 and total from 8 to 7, and
  // no record is moved in the second dimension.
  EXPECT_EQ(probe_copies, 3);
  EXPECT_EQ(r.a.size0, 3);
  EXPECT_EQ(r.a.total, 7);
  EXPECT_EQ(array_at<Probe>(r.a, 0)->a, 11.0);
  EXPECT_EQ(array_at<Probe>(r.a, 2)->a, 13.0);
}

TEST_F(ArrayFatal, DeletingPastTheEndReports) {
  Owned<Probe> r;
  array_dim<Probe>(r.a, 4, 0, 0, 0);
  // Index 4 is past a first size of 4, so the report is made and the array keeps all 4 elements.
  expect_out_of_range([&] { array_delete_at<Probe>(r.a, 4); }, "[   4]", "[   4]");
  EXPECT_EQ(r.a.size0, 4);
}

TEST_F(ArrayFatal, MoveChecksTheSourceFirst) {
  Owned<Probe> r;
  array_dim<Probe>(r.a, 3, 0, 0, 0);
  array_at<Probe>(r.a, 2)->a = 6.0;
  // The arguments are target then source: element 0 receives the value 6.0 of element 2, given as
  // -1.
  array_move_element<Probe>(r.a, 0, -1, &array_copy_element);
  EXPECT_EQ(array_at<Probe>(r.a, 0)->a, 6.0);
  EXPECT_EQ(exit_codes(), std::vector<int>{});
  // Both indices are bad, but the report shows -5 as -2 (after adding 3), so the source is checked
  // before the target 7.
  expect_out_of_range([&] { array_move_element<Probe>(r.a, 7, -5, &array_copy_element); }, "[   3]", "[  -2]");
}

// A good source and a target just outside, past either end.
struct MoveTargetCase {
  int32_t to;
  const char* access;
};
class BadMoveTarget : public ArrayFatal, public ::testing::WithParamInterface<MoveTargetCase> {};

TEST_P(BadMoveTarget, IsReportedAndCopiesNothing) {
  Owned<Probe> r;
  array_dim<Probe>(r.a, 3, 0, 0, 0);
  for (int32_t k = 0; k < 3; ++k) array_at<Probe>(r.a, k)->a = k + 1.0;
  expect_out_of_range([&] { array_move_element<Probe>(r.a, GetParam().to, 1, &array_copy_element); }, "[   3]",
                      GetParam().access);
  // After a bad target, no element has changed.
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(array_at<Probe>(r.a, k)->a, k + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Ends, BadMoveTarget,
                         ::testing::Values(MoveTargetCase{3, "[   3]"}, MoveTargetCase{-4, "[  -1]"}),
                         [](const ::testing::TestParamInfo<MoveTargetCase>& info) {
                           return info.param.to < 0 ? std::string("BeforeTheStart") : std::string("PastTheEnd");
                         });

// ---------------------------------------------------------------------------
// Sorting

std::vector<std::string> texts_of(const std::vector<EngineString>& v) {
  std::vector<std::string> out;
  for (const EngineString& s : v) out.push_back(text(s));
  return out;
}

std::vector<EngineString> strings_of(const std::vector<std::string>& v) {
  std::vector<EngineString> out;
  for (const std::string& s : v) out.emplace_back(s.c_str());
  return out;
}

// Compares bytes in lower case until they differ or both end, and returns the difference.
double compare_nocase(const EngineString& a, const EngineString& b) {
  for (int32_t k = 0;; ++k) {
    const int ca = std::tolower(static_cast<unsigned char>(a.data[k]));
    const int cb = std::tolower(static_cast<unsigned char>(b.data[k]));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// Constant comparisons: 0.5 is small enough to count as equal, and the other two claim a fixed
// order whichever pair they are given.
double compare_half(const EngineString&, const EngineString&) { return 0.5; }
double compare_always_less(const EngineString&, const EngineString&) { return -1.0; }
double compare_always_more(const EngineString&, const EngineString&) { return 1.0; }

TEST(SortStrings, ByteOrderPutsUpperCaseFirst) {
  std::vector<EngineString> v = strings_of({"pear", "Zebra", "apple", "Apple", "banana", "", "Pear", "apple"});
  const char* before_texts[8];
  for (size_t k = 0; k < v.size(); ++k) before_texts[k] = v[k].data;
  // The range is given as pointers to its first and last elements, both included. With no
  // comparison, byte order puts "" first and upper case before lower case.
  sort_strings(&v.front(), &v.back(), nullptr);
  EXPECT_EQ(texts_of(v),
            (std::vector<std::string>{"", "Apple", "Pear", "Zebra", "apple", "apple", "banana", "pear"}));
  // Only the records moved: every text buffer is still one of the originals.
  for (const EngineString& s : v)
    EXPECT_NE(std::find(before_texts, before_texts + 8, s.data), before_texts + 8);
}

TEST(SortStrings, ComparisonDecidesAndSmallResultsCountAsEqual) {
  std::vector<EngineString> v = strings_of({"b.TXT", "A.txt", "c.txt", "B.txt"});
  sort_strings(&v.front(), &v.back(), compare_nocase);
  EXPECT_EQ(texts_of(v)[0], "A.txt");
  EXPECT_EQ(text(v[3]), "c.txt");
  // A comparison result of 0.5 comes back from call_compare as 0, so compare_half makes every pair
  // equal and only the set of words is checked.
  EXPECT_EQ(call_compare(v[0], v[1], compare_half), 0);

  std::vector<std::string> words = {"d", "a", "c", "b", "e"};
  std::vector<EngineString> w = strings_of(words);
  sort_strings(&w.front(), &w.back(), compare_half);
  std::vector<std::string> got = texts_of(w);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(SortStrings, MatchesAReferenceOrderOnLongAndOrderedRanges) {
  std::vector<std::string> words;
  uint32_t seed = 12345;
  for (int k = 0; k < 3000; ++k) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence repeats from run to run; values
    // modulo 1000 give many duplicates.
    seed = seed * 1103515245u + 12345u;
    words.push_back(std::to_string(seed % 1000));
  }
  std::vector<EngineString> v = strings_of(words);
  sort_strings(&v.front(), &v.back(), nullptr);
  std::vector<std::string> expected = words;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(texts_of(v), expected);

  // Already ordered, and all equal.
  std::vector<EngineString> ordered = strings_of(expected);
  sort_strings(&ordered.front(), &ordered.back(), nullptr);
  EXPECT_EQ(texts_of(ordered), expected);
  // 5000 equal strings check that a range of equal keys sorts correctly.
  std::vector<EngineString> same(5000, EngineString("same"));
  sort_strings(&same.front(), &same.back(), nullptr);
  EXPECT_EQ(texts_of(same), std::vector<std::string>(5000, "same"));
}

TEST(SortStrings, InconsistentComparisonsStayInsideTheRange) {
  for (StringCompare compare : {compare_always_less, compare_always_more}) {
    std::vector<EngineString> v = strings_of({"guard", "x", "y", "z", "w", "guard"});
    // Sorts v[1] to v[4], both included. Comparisons that contradict themselves must leave the
    // guards at 0 and 5 unchanged and only reorder the four middle strings.
    sort_strings(&v[1], &v[4], compare);
    EXPECT_EQ(text(v[0]), "guard");
    EXPECT_EQ(text(v[5]), "guard");
    std::vector<std::string> got = texts_of(v);
    std::sort(got.begin() + 1, got.begin() + 5);
    EXPECT_EQ(got, (std::vector<std::string>{"guard", "w", "x", "y", "z", "guard"}));
  }
}

TEST(SortStrings, SwapExchangesTheFields) {
  EngineString a("left");
  EngineString b;
  char* buffer = a.data;
  // Data, length and capacity change places; b was empty, so a ends with shared_empty_text and
  // capacity 0.
  string_swap(a, b);
  EXPECT_EQ(b.data, buffer);
  EXPECT_EQ(b.length, 4);
  EXPECT_EQ(a.data, shared_empty_text);
  EXPECT_EQ(a.capacity, 0u);
}

}  // namespace
