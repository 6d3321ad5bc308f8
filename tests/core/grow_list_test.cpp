#include "core/grow_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "core/engine_string.h"

namespace {

// A class element that counts its lifetime events.
struct Tracked {
  static int constructed;
  static int destroyed;
  static int assigned;
  static int moved;
  static int live;  // never reset
  EngineString text;
  Tracked() { ++constructed, ++live; }
  explicit Tracked(const char* t) : text(t) { ++constructed, ++live; }
  Tracked(const Tracked& other) : text(other.text) { ++constructed, ++live; }
  Tracked& operator=(const Tracked& other) {
    ++assigned;
    text = other.text;
    return *this;
  }
  Tracked& operator=(Tracked&& other) noexcept {
    ++moved;
    text = static_cast<EngineString&&>(other.text);
    return *this;
  }
  ~Tracked() { ++destroyed, --live; }
  static void reset() { constructed = destroyed = assigned = moved = 0; }
};
int Tracked::constructed = 0;
int Tracked::destroyed = 0;
int Tracked::assigned = 0;
int Tracked::moved = 0;
int Tracked::live = 0;

struct Plain {
  int32_t id;
  double weight;
  uint8_t tag;
};
static_assert(std::is_trivially_copyable<Plain>::value, "a plain record");
static_assert(!std::is_trivially_copyable<Tracked>::value, "a class element");

// The capacities a list that only appends passes through.
std::vector<int32_t> capacities_while_appending(int32_t step, int32_t first, int32_t appends) {
  Int32List list(step, first);
  std::vector<int32_t> seen;
  for (int32_t i = 0; i < appends; ++i) {
    append(list, i);
    if (seen.empty() || seen.back() != list.capacity) seen.push_back(list.capacity);
  }
  for (int32_t i = 0; i < appends; ++i) EXPECT_EQ(list.data[i], i);
  EXPECT_EQ(list.count, appends);
  return seen;
}

TEST(GrowList, NewListHasNoStorageAndTheDefaultSettings) {
  ByteList list;
  EXPECT_EQ(list.data, nullptr);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(list.grow_step, 128);
  EXPECT_EQ(list.first_capacity, 512);
}

// Past the first capacity an append grows the list by its step, or by half
// its capacity where that is more: n appends move each element a few times.
TEST(GrowList, AppendingGrowsToTheFirstCapacityThenByAStepOrHalfAgain) {
  EXPECT_EQ(capacities_while_appending(128, 512, 769), (std::vector<int32_t>{512, 768, 1152}));
  EXPECT_EQ(capacities_while_appending(8, 8, 17), (std::vector<int32_t>{8, 16, 24}));
  EXPECT_EQ(capacities_while_appending(1, 1, 11), (std::vector<int32_t>{1, 3, 5, 7, 10, 15}));
  Tracked::reset();
  {
    GrowList<Tracked> list(8, 8);
    const Tracked element("x");
    for (int32_t i = 0; i < 10000; ++i) append(list, element);
    EXPECT_EQ(list.count, 10000);
  }
  // Each append moves its own kept copy in; the growths moved the rest.
  EXPECT_LE(Tracked::moved, 10000 + 3 * 10000);
}

TEST(GrowList, ReserveFollowsTheRequestAgainstTheFirstCapacity) {
  Int32List list;
  EXPECT_TRUE(reserve(list, -5));  // 0 > -5: nothing happens
  EXPECT_EQ(list.data, nullptr);
  EXPECT_TRUE(reserve(list, 0));
  EXPECT_EQ(list.capacity, 512);
  append(list, 77);  // an element that must survive every growth
  struct Step {
    int32_t request;
    int32_t capacity;
    bool new_storage;
  };
  const Step steps[] = {
      {511, 512, false}, {512, 512, true},  // equal to the capacity: made again
      {513, 640, true},  {639, 640, false}, {640, 768, true}, {1000, 1024, true},
  };
  for (const Step& step : steps) {
    const int32_t* before = list.data;
    EXPECT_TRUE(reserve(list, step.request));
    EXPECT_EQ(list.capacity, step.capacity) << step.request;
    EXPECT_EQ(list.data != before, step.new_storage) << step.request;
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.data[0], 77);
  }
}

TEST(GrowList, RequestsBeyondInt32CapacityAreAllocationFailures) {
  Int32List list;
  EXPECT_THROW(reserve(list, INT32_MAX), std::bad_alloc);
  Int32List by_ones(1, 1);
  EXPECT_THROW(reserve(by_ones, INT32_MAX), std::bad_alloc);
  // The failed request left both lists as they were.
  EXPECT_EQ(list.data, nullptr);
  EXPECT_EQ(list.capacity, 0);
  EXPECT_EQ(by_ones.capacity, 0);
  append(by_ones, 4);
  EXPECT_EQ(by_ones.data[0], 4);
}

// An element whose making fails once its countdown runs out, as an
// allocation does.
struct FailsWhenMade {
  static int left;  // makings until the failure; below 0: never
  int32_t value = 0;
  FailsWhenMade() {
    if (left >= 0 && left-- == 0) throw std::bad_alloc();
  }
  FailsWhenMade(const FailsWhenMade& other) : value(other.value) {}  // a class element
  FailsWhenMade& operator=(const FailsWhenMade&) = default;
};
int FailsWhenMade::left = -1;

// A growth that fails, by a step, by half again or to an exact size, leaves
// the list as it was: its elements, capacity and settings.
TEST(GrowList, AFailedGrowthLeavesTheListAsItWas) {
  const struct {
    int32_t appends_before;  // with step 8 and first capacity 8
    bool exactly;            // the growth is a reserve_exactly of 100
  } rows[] = {{16, false}, {36, false}, {5, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.appends_before << " appends, exactly " << row.exactly);
    FailsWhenMade::left = -1;
    GrowList<FailsWhenMade> list(8, 8);
    FailsWhenMade element;
    for (int32_t i = 0; i < row.appends_before; ++i) {
      element.value = i;
      append(list, element);
    }
    const int32_t capacity = list.capacity;
    while (!row.exactly && list.count < list.capacity) append(list, element);
    const int32_t count = list.count;
    FailsWhenMade::left = 3;
    if (row.exactly) {
      EXPECT_THROW(reserve_exactly(list, 100), std::bad_alloc);
    } else {
      EXPECT_THROW(append(list, element), std::bad_alloc);
    }
    FailsWhenMade::left = -1;
    EXPECT_EQ(list.capacity, capacity);
    EXPECT_EQ(list.count, count);
    EXPECT_EQ(list.grow_step, 8);
    EXPECT_EQ(list.first_capacity, 8);
    for (int32_t i = 0; i < row.appends_before; ++i) EXPECT_EQ(list.data[i].value, i);
  }
}

TEST(GrowList, AStepBelowOneGrowsByOne) {
  Int32List list(0, 2);
  reserve(list, 5);
  EXPECT_EQ(list.capacity, 6);
  Int32List negative(-8, 0);
  reserve(negative, 3);
  EXPECT_EQ(negative.capacity, 4);
}

TEST(GrowList, ClassElementsAreConstructedForTheWholeCapacityAndMovedWhenTheListGrows) {
  Tracked::reset();
  {
    GrowList<Tracked> list(2, 3);
    append(list, Tracked("a"));
    EXPECT_EQ(Tracked::constructed, 1 + 1 + 3);  // the argument, its kept copy, the storage
    append(list, Tracked("b"));
    append(list, Tracked("c"));
    const char* buffers[3];
    for (int32_t i = 0; i < 3; ++i) buffers[i] = list.data[i].text.data;
    Tracked::reset();
    append(list, Tracked("d"));  // a request of 4 grows 3 to 2 * (4 / 2 + 1) = 6
    EXPECT_EQ(list.capacity, 6);
    EXPECT_EQ(Tracked::constructed, 1 + 1 + 6);
    // The three elements move, then the new one; nothing is copied, so
    // each element keeps the very text it owned.
    EXPECT_EQ(Tracked::moved, 3 + 1);
    EXPECT_EQ(Tracked::assigned, 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.data[i].text.data, buffers[i]) << i;
    EXPECT_EQ(Tracked::destroyed, 3 + 1 + 1);  // the old storage, the kept copy, the argument
    const char* texts[] = {"a", "b", "c", "d"};
    for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(list.data[i].text.c_str(), texts[i]);

    Tracked::reset();
    clear(list, false);
    EXPECT_EQ(Tracked::destroyed, 0);
    EXPECT_EQ(list.capacity, 6);
    EXPECT_STREQ(list.data[3].text.c_str(), "d");  // stays constructed with what it held
    clear(list, true);
    EXPECT_EQ(Tracked::destroyed, 6);
    EXPECT_EQ(list.data, nullptr);
    EXPECT_EQ(list.capacity, 0);
    EXPECT_EQ(list.grow_step, 2);
    EXPECT_EQ(list.first_capacity, 3);
    append(list, Tracked("e"));
    EXPECT_EQ(list.capacity, 3);  // the first capacity again
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(GrowList, PlainRecordsMoveBytewise) {
  GrowList<Plain> list(1, 1);
  for (int32_t i = 0; i < 10; ++i) append(list, Plain{i, i * 0.5, static_cast<uint8_t>(200 + i)});
  EXPECT_EQ(list.capacity, 10);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(list.data[i].id, i);
    EXPECT_EQ(list.data[i].weight, i * 0.5);
    EXPECT_EQ(list.data[i].tag, 200 + i);
  }
}

TEST(GrowList, AppendingAnElementOfTheListItselfSurvivesTheGrowth) {
  GrowList<Tracked> texts(1, 1);
  append(texts, Tracked("self"));
  append(texts, texts.data[0]);
  EXPECT_STREQ(texts.data[1].text.c_str(), "self");
  Int32List numbers(1, 1);
  append(numbers, 17);
  append(numbers, numbers.data[0]);
  EXPECT_EQ(numbers.data[1], 17);
}

// A copy has room for what the source holds, whatever the source's
// capacity: a copy of a list of three takes three, of an empty list none.
TEST(GrowList, CopyListMakesFreshStorageWithTheSourceSettings) {
  struct Case {
    int32_t source_capacity;
    int32_t copy_capacity;
  };
  for (const Case& c : {Case{700, 3}, Case{512, 3}, Case{3, 3}, Case{0, 0}, Case{768, 3}}) {
    GrowList<Tracked> source(5, c.source_capacity);
    if (c.source_capacity > 0) {
      for (const char* text : {"x", "y", "z"}) append(source, Tracked(text));
    }
    GrowList<Tracked> target(9, 9);
    append(target, Tracked("old"));
    copy_list(target, source);
    EXPECT_EQ(target.capacity, c.copy_capacity) << c.source_capacity;
    EXPECT_EQ(target.count, source.count);
    EXPECT_EQ(target.grow_step, 5);
    EXPECT_EQ(target.first_capacity, c.source_capacity);
    if (source.count > 0) {
      EXPECT_NE(target.data, source.data);
    } else {
      EXPECT_EQ(target.data, nullptr);
    }
    for (int32_t i = 0; i < source.count; ++i) {
      EXPECT_STREQ(target.data[i].text.c_str(), source.data[i].text.c_str());
      EXPECT_NE(target.data[i].text.data, source.data[i].text.data);  // a deep copy
    }
  }
}

TEST(GrowList, CopiesAndMovesOfWholeListsOwnTheirStorage) {
  Int32List source(4, 4);
  for (int32_t i = 0; i < 6; ++i) append(source, i * 3);
  Int32List copy(source);
  copy_list(copy, copy);  // onto itself
  Int32List assigned;
  assigned = copy;
  EXPECT_EQ(assigned.count, 6);
  EXPECT_EQ(assigned.capacity, 6);
  EXPECT_EQ(assigned.grow_step, 4);
  Int32List moved(static_cast<Int32List&&>(assigned));
  EXPECT_EQ(assigned.data, nullptr);
  EXPECT_EQ(assigned.grow_step, 4);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(moved.data[i], i * 3);
}

}  // namespace
