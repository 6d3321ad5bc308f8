/*
 * Tests the data list. restore_data makes a DataBlock current and rewinds it. read_data_number,
 * read_data_string and read_data_int each take the next item and convert it to the target kind. An
 * item with a null text is read as its number; an item with text is read from that text, and its
 * number is ignored. Reading past the last item, or before any block is restored, sets
 * ERROR_OUT_OF_DATA, prints EXIT_LINE and records FATAL_ERROR_EXIT_CODE, leaving both the target
 * and the read position as they were.
 */
#include "core/data_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/last_error.h"
#include "core/program_end.h"
#include "support/program_end_fixture.h"

namespace {

using testing_support::ProgramEndFixture;

class DataList : public ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    // The current block is a pointer to a test's local DataBlock, so it is cleared both before and
    // after each test; otherwise the next test could read a block that no longer exists.
    restore_data(nullptr);
  }
  void TearDown() override {
    restore_data(nullptr);
    ProgramEndFixture::TearDown();
  }
  // Expects the program to have ended with "out of data".
  void expect_out_of_data(const std::string& out) {
    EXPECT_EQ(out, EXIT_LINE);
    EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_DATA);
    EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
  }
};

// Built from data and length, so any bytes after a zero byte are kept.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

TEST_F(DataList, ReadsEachItemThenRunsOutOfData) {
  const DataItem items[] = {{1.0, nullptr}, {0.0, "two"}, {3.5, nullptr}};
  // Items, item count 3, and read position 0.
  DataBlock block{items, 3, 0};
  restore_data(&block);
  double first = 0;
  EngineString second;
  int32_t third = 0;
  read_data_number(first);
  read_data_string(second);
  read_data_int(third);
  EXPECT_EQ(first, 1.0);
  EXPECT_EQ(text(second), "two");
  EXPECT_EQ(third, 3);
  // Three reads moved read_pos to 3, equal to the count, so the next read has no item.
  EXPECT_EQ(block.read_pos, 3);
  EXPECT_EQ(exit_codes(), std::vector<int>{});

  // The fourth read ends the program; should that return, nothing changes.
  EngineString target("unchanged");
  testing::internal::CaptureStdout();
  read_data_string(target);
  expect_out_of_data(testing::internal::GetCapturedStdout());
  EXPECT_EQ(text(target), "unchanged");
  EXPECT_EQ(block.read_pos, 3);
  EXPECT_EQ(current_data_block(), &block);
}

TEST_F(DataList, ReadBeforeAnyRestoreRunsOutOfData) {
  int32_t target = 17;
  testing::internal::CaptureStdout();
  read_data_int(target);
  expect_out_of_data(testing::internal::GetCapturedStdout());
  EXPECT_EQ(target, 17);
}

struct ConversionCase {
  const char* name;
  DataItem item;
  const char* as_text;
  double as_number;
  int32_t as_int;
};

const ConversionCase CONVERSIONS[] = {
    {"real", {2.5, nullptr}, "2.5", 2.5, 2},
    {"whole", {3.0, nullptr}, "3", 3.0, 3},
    {"zero", {0.0, nullptr}, "0", 0.0, 0},
    {"negative_truncates_toward_zero", {-2.7, nullptr}, "-2.7", -2.7, -2},
    {"large_exponent", {1e20, nullptr}, "1.e+020", 1e20, INT32_MIN},
    {"digits_then_letters", {99.0, "12abc"}, "12abc", 12.0, 12},
    {"letters_only", {99.0, "abc"}, "abc", 0.0, 0},
    {"empty_text", {99.0, ""}, "", 0.0, 0},
    {"text_real", {0.0, " -4.75e1x"}, " -4.75e1x", -47.5, -4},
};

class DataConversion : public DataList, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(DataConversion, ConvertsToTheTargetKind) {
  const ConversionCase& c = GetParam();
  // Three copies, because each read takes one item.
  const DataItem items[] = {c.item, c.item, c.item};
  DataBlock block{items, 3, 0};
  restore_data(&block);
  EngineString s("old");
  double d = -1;
  int32_t i = -1;
  read_data_string(s);
  read_data_number(d);
  read_data_int(i);
  EXPECT_EQ(text(s), c.as_text);
  EXPECT_EQ(d, c.as_number);
  EXPECT_EQ(i, c.as_int);
}

INSTANTIATE_TEST_SUITE_P(Table, DataConversion, ::testing::ValuesIn(CONVERSIONS),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST_F(DataList, BlocksKeepTheirOwnPositionAndRestoreRewinds) {
  const DataItem a_items[] = {{1.0, nullptr}, {2.0, nullptr}};
  const DataItem b_items[] = {{10.0, nullptr}, {20.0, nullptr}};
  DataBlock a{a_items, 2, 0};
  DataBlock b{b_items, 2, 0};
  double v = 0;
  restore_data(&a);
  read_data_number(v);
  EXPECT_EQ(v, 1.0);
  restore_data(&b);
  read_data_number(v);
  EXPECT_EQ(v, 10.0);
  // Each block keeps its own read_pos, so a stays at 1 while b is read.
  EXPECT_EQ(a.read_pos, 1);
  // Restoring a block again starts it from its first item.
  restore_data(&a);
  read_data_number(v);
  EXPECT_EQ(v, 1.0);
  // Restoring the block that is already current still rewinds it: the two reads give 1.0 and then
  // 2.0.
  restore_data(&a);
  read_data_number(v);
  read_data_number(v);
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(exit_codes(), std::vector<int>{});
}

}  // namespace
