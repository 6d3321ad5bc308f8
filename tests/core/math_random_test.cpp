/*
 * Checks the degree-based trigonometry, the root, log and power wrappers, the remainder and
 * min/max helpers with their sign, zero-divisor and NaN rules, box overlap at touching edges and
 * near the int32 limits, and the seeded generator. The random tests share the global isaac_state,
 * so each one seeds before drawing, and its expectations depend on that seed and on the order of
 * the draws.
 */
#include "core/math_random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

TEST(MathDegrees, Trigonometry) {
  EXPECT_DOUBLE_EQ(sin_deg(90), 1.0);
  EXPECT_DOUBLE_EQ(cos_deg(180), -1.0);
  EXPECT_DOUBLE_EQ(tan_deg(45), 1.0);
  EXPECT_DOUBLE_EQ(sin_deg(30), std::sin(30 * 0.017453292519943295));
  EXPECT_DOUBLE_EQ(atan2_deg(1, 1), 45.0);
  EXPECT_DOUBLE_EQ(atan2_deg(0, -1), 180.0);
  EXPECT_DOUBLE_EQ(atan2_deg(-1, 0), -90.0);
}

TEST(MathDegrees, InverseClamps) {
  struct Case {
    double x;
    double asin;
    double acos;
  };
  // Inputs beyond -1 and 1 clamp to the end angles instead of giving NaN: 1.5 gives asin 90 and
  // acos 0.
  const Case cases[] = {{1.5, 90, 0}, {1, 90, 0}, {-1, -90, 180}, {-2, -90, 180}, {0, 0, 90}, {0.5, 30, 60}};
  for (const Case& c : cases) {
    EXPECT_NEAR(asin_deg(c.x), c.asin, 1e-12) << c.x;
    EXPECT_NEAR(acos_deg(c.x), c.acos, 1e-12) << c.x;
  }
  EXPECT_TRUE(std::isnan(asin_deg(NOT_A_NUMBER)));
  EXPECT_TRUE(std::isnan(acos_deg(NOT_A_NUMBER)));
}

TEST(MathLibrary, RootLogPower) {
  EXPECT_EQ(square_root(16), 4.0);
  EXPECT_TRUE(std::isnan(square_root(-1)));
  EXPECT_DOUBLE_EQ(natural_log(std::exp(2.0)), 2.0);
  EXPECT_EQ(power(2, 10), 1024.0);
}

TEST(MathRemainder, IntMod) {
  // The remainder takes the dividend's sign: -7 by 3 gives -1 and 7 by -3 gives 1. A zero divisor
  // and INT_MIN by -1 both yield 0, and INT_MIN by 3 is -715827882 * 3 - 2, so it gives -2.
  const int32_t cases[][3] = {{-7, 3, -1}, {7, -3, 1},       {7, 3, 1},  {5, 0, 0},
                              {0, 5, 0},   {INT_MIN, -1, 0}, {INT_MIN, 1, 0}, {INT_MIN, 3, -2},
                              {INT_MAX, -1, 0}, {INT_MAX, INT_MIN, INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(int_mod(c[0], c[1]), c[2]) << c[0] << " % " << c[1];
}

TEST(MathRemainder, RealMod) {
  // Zero and negative zero divisors both give 0, and the sign follows the dividend: -5.5 by 2
  // leaves -1.5.
  const double cases[][3] = {{5.5, 0, 0}, {5.5, -0.0, 0}, {5.5, 2, 1.5}, {-5.5, 2, -1.5}, {5.5, -2, 1.5}, {-1, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(real_mod(c[0], c[1]), c[2]) << c[0] << " mod " << c[1];
  // A NaN divisor gives NaN, yet a NaN dividend with a zero divisor gives 0, so the zero-divisor
  // result takes precedence.
  EXPECT_TRUE(std::isnan(real_mod(5, NOT_A_NUMBER)));
  EXPECT_EQ(real_mod(NOT_A_NUMBER, 0), 0);
}

TEST(MathMinMax, TiesAndNotANumberGiveTheSecond) {
  // Every case fits returning the first argument only when it strictly wins: a tie of 0.0 and -0.0
  // keeps the second one's sign, and a comparison with NaN is false, so NaN comes back only from
  // the second place.
  EXPECT_TRUE(std::signbit(max_real(0.0, -0.0)));
  EXPECT_FALSE(std::signbit(max_real(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(min_real(0.0, -0.0)));
  EXPECT_EQ(max_real(2, 1), 2);
  EXPECT_EQ(min_real(2, 1), 1);
  EXPECT_EQ(min_real(NOT_A_NUMBER, 3), 3);
  EXPECT_TRUE(std::isnan(min_real(3, NOT_A_NUMBER)));
  EXPECT_EQ(max_real(NOT_A_NUMBER, 3), 3);
  EXPECT_TRUE(std::isnan(max_real(3, NOT_A_NUMBER)));
  EXPECT_EQ(max_int(-4, 2), 2);
  EXPECT_EQ(min_int(-4, 2), -4);
}

TEST(MathMinMax, MaxIntReal) {
  // The real is truncated toward zero before comparing: 4.9 becomes 4, and -7.9 becomes -7, which
  // beats -10.
  EXPECT_EQ(max_int_real(3, 4.9), 4);
  EXPECT_EQ(max_int_real(3, -7.9), 3);
  EXPECT_EQ(max_int_real(-10, -7.9), -7);
  // A NaN real loses to the int, like one out of range.
  EXPECT_EQ(max_int_real(-10, NOT_A_NUMBER), -10);
  EXPECT_EQ(max_int_real(-10, 1e20), -10);  // out of range counts as INT32_MIN
}

TEST(MathBoxes, Overlap) {
  struct Case {
    int32_t box[8];
    int32_t overlap;
  };
  // Each box is x, y, width, height; edges that only touch do not overlap, while a zero size still
  // covers its start.
  const Case cases[] = {
      {{0, 0, 10, 10, 10, 0, 5, 5}, 0},   // touching on x
      {{0, 0, 10, 10, 9, 0, 5, 5}, 1},
      {{0, 0, 10, 10, 0, 10, 5, 5}, 0},   // touching on y
      {{0, 0, 10, 10, 3, 3, 0, 0}, 1},    // size 0 covers its start
      {{3, 3, 0, 0, 3, 3, 0, 0}, 1},
      {{5, 5, -3, -3, 3, 3, 1, 1}, 1},    // covers 3 to 5
      {{5, 5, -3, -3, 2, 2, 1, 1}, 0},
      {{5, 5, -3, -3, 5, 5, 1, 1}, 1},
      {{5, 5, -3, -3, 6, 5, 1, 1}, 0},
      {{0, 0, 10, 10, 20, 20, 5, 5}, 0},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 1, 1}, 1},  // far edges beyond the int range
      {{INT_MIN, 0, INT_MIN, 1, INT_MIN, 0, 1, 1}, 1},
      {{INT_MAX, 0, 2, 1, INT_MIN, 0, 1, 1}, 0},  // no wrap-around
  };
  for (const Case& c : cases) {
    const int32_t* b = c.box;
    EXPECT_EQ(boxes_overlap(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]), c.overlap)
        << b[0] << "," << b[1] << " " << b[2] << "x" << b[3] << " / " << b[4] << "," << b[5] << " " << b[6] << "x"
        << b[7];
    // Swapping the boxes must give the same answer in every case.
    EXPECT_EQ(boxes_overlap(b[4], b[5], b[6], b[7], b[0], b[1], b[2], b[3]), c.overlap);
  }
}

TEST(MathRandom, KnownSequences) {
  isaac_seed(12345);
  // The results after seeding 12345 and 0 are pinned, so any change to the generator shows up;
  // count reads 256 both after seeding and after two draws.
  EXPECT_EQ(isaac_state.results[0], 0x02bbc5c4u);
  EXPECT_EQ(isaac_state.count, 256u);
  isaac_seed(0);
  EXPECT_EQ(isaac_generate(), 0x52f1b2dau);
  EXPECT_EQ(isaac_generate(), 0x2bdd209eu);
  EXPECT_EQ(isaac_state.count, 256u);
}

TEST(MathRandom, SameSeedSameNumbers) {
  const int32_t ranges[] = {1, 6, 100, 1000000, INT_MAX};
  std::vector<int32_t> first;
  // A negative seed replays the same 40 values across the mixed ranges.
  seed_random(-77);
  for (int32_t i = 0; i < 40; ++i) first.push_back(random_int(ranges[i % 5]));
  seed_random(-77);
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t n = ranges[i % 5];
    const int32_t value = random_int(n);
    EXPECT_EQ(value, first[static_cast<size_t>(i)]) << i;
    EXPECT_GE(value, 0);
    EXPECT_LE(value, n);
  }
}

TEST(MathRandom, RandomIntIsGeneratorModuloRange) {
  isaac_seed(0);
  EXPECT_EQ(random_int(0), 0);
  EXPECT_EQ(random_int(-5), 0);  // neither call advances the generator
  // Results equal the generator's output modulo n + 1, so values run from 0 to n inclusive:
  // INT_MAX takes modulo 2^31, 1 takes modulo 2.
  EXPECT_EQ(random_int(INT_MAX), static_cast<int32_t>(0x52f1b2dau % 0x80000000u));
  EXPECT_EQ(random_int(1), static_cast<int32_t>(0x2bdd209eu % 2));
  bool seen[2] = {false, false};
  for (int32_t i = 0; i < 64; ++i) seen[random_int(1)] = true;
  EXPECT_TRUE(seen[0] && seen[1]);
}

}  // namespace
