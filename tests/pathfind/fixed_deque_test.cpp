/*
 * Checks FixedDeque<Node*>, a ring buffer over a fixed number of slots: first through hand-traced
 * cases that pin head and tail after every call, then against std::deque on random calls. Each
 * call goes through apply, which returns the deque's own 1 or 0 so refusals are checked as
 * results, and contents reads the elements back with at() as indexes into g_nodes.
 */
#include "pathfind/fixed_deque.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "pathfind/node_pool.h"

namespace {

// The deque holds pointers into this array; label turns a pointer back into its index, so contents
// compare as small integers.
Node g_nodes[16];
Node* item(int i) { return &g_nodes[i]; }
int label(Node* n) { return static_cast<int>(n - g_nodes); }

std::vector<int> contents(FixedDeque<Node*>& d) {
  std::vector<int> out;
  for (uint32_t i = 0; i < d.size(); ++i) out.push_back(label(*d.at(i)));
  return out;
}

enum class Op { PUSH_BACK, PUSH_FRONT, POP_BACK, POP_FRONT, INSERT, ERASE };

int32_t apply(FixedDeque<Node*>& d, Op op, uint32_t index, int value) {
  switch (op) {
    case Op::PUSH_BACK: return d.push_back(item(value));
    case Op::PUSH_FRONT: return d.push_front(item(value));
    case Op::POP_BACK: return d.pop_back();
    case Op::POP_FRONT: return d.pop_front();
    case Op::INSERT: return d.insert(index, item(value));
    case Op::ERASE: return d.erase(index);
  }
  return -1;
}

// One call and the state expected right after it: the returned value, head, tail, the empty flag
// and the elements front to back.
struct Step {
  Op op;
  uint32_t index;
  int value;
  int32_t result;
  uint32_t head;
  uint32_t tail;
  bool empty;
  std::vector<int> contents;
};

struct EdgeCase {
  const char* name;
  uint32_t capacity;
  std::vector<Step> steps;
};

const int A = 0, B = 1, C = 2, D = 3, X = 4;

// In the first case, capacity 3, the third push wraps tail from 2 to 0, so head equals tail while
// full and empty must be told apart by its own flag; the fourth push returns 0 and changes
// nothing, and after one pop_front the push lands in slot 0, leaving tail 1.
TEST(FixedDeque, EdgeCasesKeepHeadTailAndFlag) {
  // In the middle-insert case B, C and D sit in slots 1 to 3 with head 1; inserting X at index 1
  // moves B down to slot 0, so head returns to 0 and the deque is full.
  const std::vector<EdgeCase> cases = {
      {"full refuses, then wraps",
       3,
       {{Op::PUSH_BACK, 0, A, 1, 0, 1, false, {A}},
        {Op::PUSH_BACK, 0, B, 1, 0, 2, false, {A, B}},
        {Op::PUSH_BACK, 0, C, 1, 0, 0, false, {A, B, C}},
        {Op::PUSH_BACK, 0, D, 0, 0, 0, false, {A, B, C}},
        {Op::POP_FRONT, 0, 0, 1, 1, 0, false, {B, C}},
        {Op::PUSH_BACK, 0, D, 1, 1, 1, false, {B, C, D}}}},
      {"last slot holding the first element",
       4,
       {{Op::PUSH_BACK, 0, A, 1, 0, 1, false, {A}},
        {Op::PUSH_BACK, 0, C, 1, 0, 2, false, {A, C}},
        {Op::PUSH_FRONT, 0, B, 1, 3, 2, false, {B, A, C}},
        {Op::ERASE, 0, 0, 1, 0, 2, false, {A, C}}}},
      {"middle insert fills the last free slot",
       4,
       {{Op::PUSH_BACK, 0, A, 1, 0, 1, false, {A}},
        {Op::PUSH_BACK, 0, B, 1, 0, 2, false, {A, B}},
        {Op::PUSH_BACK, 0, C, 1, 0, 3, false, {A, B, C}},
        {Op::POP_FRONT, 0, 0, 1, 1, 3, false, {B, C}},
        {Op::PUSH_BACK, 0, D, 1, 1, 0, false, {B, C, D}},
        {Op::INSERT, 1, X, 1, 0, 0, false, {B, X, C, D}},
        {Op::INSERT, 2, A, 0, 0, 0, false, {B, X, C, D}}}},
      {"insert at 0 of an empty deque and at size append",
       3,
       {{Op::INSERT, 0, A, 1, 0, 1, false, {A}},
        {Op::INSERT, 1, B, 1, 0, 2, false, {A, B}},
        {Op::INSERT, 3, C, 0, 0, 2, false, {A, B}}}},
      {"erasing the only element",
       2,
       {{Op::PUSH_BACK, 0, A, 1, 0, 1, false, {A}},
        {Op::ERASE, 0, 0, 1, 0, 0, true, {}},
        {Op::ERASE, 0, 0, 0, 0, 0, true, {}}}},
      {"capacity 0 is full and empty at once",
       0,
       {{Op::PUSH_BACK, 0, A, 0, 0, 0, true, {}},
        {Op::PUSH_FRONT, 0, A, 0, 0, 0, true, {}},
        {Op::INSERT, 0, A, 0, 0, 0, true, {}},
        {Op::POP_BACK, 0, 0, 0, 0, 0, true, {}},
        {Op::POP_FRONT, 0, 0, 0, 0, 0, true, {}},
        {Op::ERASE, 0, 0, 0, 0, 0, true, {}}}},
  };
  // Each case starts from a new deque; SCOPED_TRACE adds the case name and step number to any
  // failure.
  for (const EdgeCase& c : cases) {
    FixedDeque<Node*> d(c.capacity);
    for (size_t s = 0; s < c.steps.size(); ++s) {
      const Step& step = c.steps[s];
      SCOPED_TRACE(::testing::Message() << c.name << ", step " << s);
      EXPECT_EQ(apply(d, step.op, step.index, step.value), step.result);
      EXPECT_EQ(d.head, step.head);
      EXPECT_EQ(d.tail, step.tail);
      EXPECT_EQ(d.empty(), step.empty);
      EXPECT_EQ(contents(d), step.contents);
    }
  }
}

// resize(0) is accepted and leaves a deque that reports full and refuses pushes and inserts;
// resize(2) starts empty with room again, and after release() pushes and pops are refused.
TEST(FixedDeque, ResizeAndReleaseToZeroRefuseEverything) {
  FixedDeque<Node*> d(4);
  ASSERT_EQ(d.push_back(item(A)), 1);
  EXPECT_EQ(d.resize(0), 1);
  EXPECT_TRUE(d.full());
  EXPECT_EQ(d.push_back(item(A)), 0);
  EXPECT_EQ(d.insert(0, item(A)), 0);
  EXPECT_EQ(d.resize(2), 1);
  EXPECT_EQ(d.size(), 0u);
  EXPECT_EQ(d.push_front(item(B)), 1);
  d.release();
  EXPECT_EQ(d.size(), 0u);
  EXPECT_EQ(d.push_back(item(A)), 0);
  EXPECT_EQ(d.push_front(item(A)), 0);
  EXPECT_EQ(d.pop_back(), 0);
}

// Random operations against std::deque over small capacities, refusals
// included.
TEST(FixedDeque, MatchesStdDequeOnRandomOperations) {
  // A fixed seed repeats the same sequence each run; capacities start at 1 because head and tail
  // are checked to stay below capacity.
  std::mt19937 rng(20240611u);
  int value = 0;
  for (uint32_t capacity = 1; capacity <= 8; ++capacity) {
    FixedDeque<Node*> d(capacity);
    std::deque<int> model;
    for (int step = 0; step < 1250; ++step) {
      const Op op = static_cast<Op>(rng() % 6);
      const uint32_t size = static_cast<uint32_t>(model.size());
      // Indexes run up to size + 1, so inserts see one index past the end and erases two, all of
      // which must be refused.
      const uint32_t index = static_cast<uint32_t>(rng() % (size + 2));
      // Values cycle through 0 to 15, each a valid index into g_nodes.
      value = (value + 1) % 16;
      int32_t expected = 0;
      switch (op) {
        case Op::PUSH_BACK:
          // The model changes only where the deque should accept the call, and only there is 1
          // expected.
          if (size < capacity) { model.push_back(value); expected = 1; }
          break;
        case Op::PUSH_FRONT:
          if (size < capacity) { model.push_front(value); expected = 1; }
          break;
        case Op::POP_BACK:
          if (size > 0) { model.pop_back(); expected = 1; }
          break;
        case Op::POP_FRONT:
          if (size > 0) { model.pop_front(); expected = 1; }
          break;
        case Op::INSERT:
          if (size < capacity && index <= size) { model.insert(model.begin() + index, value); expected = 1; }
          break;
        case Op::ERASE:
          if (index < size) { model.erase(model.begin() + index); expected = 1; }
          break;
      }
      SCOPED_TRACE(::testing::Message() << "capacity " << capacity << ", step " << step);
      ASSERT_EQ(apply(d, op, index, value), expected);
      ASSERT_EQ(d.size(), model.size());
      ASSERT_EQ(d.empty(), model.empty());
      ASSERT_EQ(contents(d), std::vector<int>(model.begin(), model.end()));
      if (!model.empty()) {
        // back() is checked too, since contents reads only through at().
        ASSERT_EQ(label(*d.back()), model.back());
      }
      ASSERT_LT(d.head, capacity);
      ASSERT_LT(d.tail, capacity);
    }
  }
}

}  // namespace
