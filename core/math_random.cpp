/*
 * Implements the language's numeric built-ins over the C math library. Trigonometry converts
 * degrees through the header's constants, and the remainders return 0 where they would otherwise
 * divide by zero. Rectangle overlap tests each axis as an inclusive integer range. Random numbers
 * come from one shared ISAAC state, which isaac_seed fills and isaac_generate advances; without a
 * seed it starts all zero.
 */
#include "core/math_random.h"

#include <cmath>

#include "core/numeric.h"

IsaacState isaac_state;

double sin_deg(double x) { return std::sin(x * DEGREES_TO_RADIANS); }
double cos_deg(double x) { return std::cos(x * DEGREES_TO_RADIANS); }
double tan_deg(double x) { return std::tan(x * DEGREES_TO_RADIANS); }
double atan2_deg(double y, double x) { return std::atan2(y, x) * RADIANS_TO_DEGREES; }

double asin_deg(double x) {
  // std::asin gives NaN past ±1, so an input just outside the domain gets the edge angle instead.
  if (x >= 1) return 90;
  if (x <= -1) return -90;
  return std::asin(x) * RADIANS_TO_DEGREES;
}

double acos_deg(double x) {
  if (x >= 1) return 0;
  if (x <= -1) return 180;
  return std::acos(x) * RADIANS_TO_DEGREES;
}

double square_root(double x) { return std::sqrt(x); }
double natural_log(double x) { return std::log(x); }
double power(double base, double exponent) { return std::pow(base, exponent); }

int32_t int_mod(int32_t a, int32_t b) {
  // -1 divides everything; INT32_MIN % -1 would trap.
  if (b == 0 || b == -1) return 0;
  return a % b;
}

double real_mod(double x, double y) {
  if (y == 0) return 0;
  return std::fmod(x, y);
}

double max_real(double a, double b) { return a > b ? a : b; }
double min_real(double a, double b) { return a < b ? a : b; }
int32_t max_int(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min_int(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max_int_real(int32_t a, double x) { return max_int(a, truncate_to_int32(x)); }

namespace {

struct AxisRange {
  int64_t low;
  int64_t high;
};

// 64-bit, so far edges of extreme starts and sizes do not wrap.
AxisRange axis_range(int32_t start, int32_t size) {
  // Example: start 10 with size 3 covers 10..12, size -3 covers 8..10, and size 0 covers 10 alone.
  if (size > 0) return {start, static_cast<int64_t>(start) + size - 1};
  if (size < 0) return {static_cast<int64_t>(start) + size + 1, start};
  return {start, start};
}

bool ranges_meet(AxisRange first, AxisRange second) {
  // Ranges meet when the larger low is at most the smaller high: 0..4 and 5..9 give 5 > 4, so no
  // overlap, while 0..5 and 5..9 share 5.
  const int64_t low = first.low > second.low ? first.low : second.low;
  const int64_t high = first.high < second.high ? first.high : second.high;
  return low <= high;
}

}  // namespace

int32_t boxes_overlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                      int32_t h2) {
  if (!ranges_meet(axis_range(x1, w1), axis_range(x2, w2))) return 0;
  return ranges_meet(axis_range(y1, h1), axis_range(y2, h2)) ? 1 : 0;
}

namespace {

void isaac_mix(uint32_t* w) {
  w[0] ^= w[1] << 11; w[3] += w[0]; w[1] += w[2];
  w[1] ^= w[2] >> 2;  w[4] += w[1]; w[2] += w[3];
  w[2] ^= w[3] << 8;  w[5] += w[2]; w[3] += w[4];
  w[3] ^= w[4] >> 16; w[6] += w[3]; w[4] += w[5];
  w[4] ^= w[5] << 10; w[7] += w[4]; w[5] += w[6];
  w[5] ^= w[6] >> 4;  w[0] += w[5]; w[6] += w[7];
  w[6] ^= w[7] << 8;  w[1] += w[6]; w[7] += w[0];
  w[7] ^= w[0] >> 9;  w[2] += w[7]; w[0] += w[1];
}

// The standard refill: one pass through all 256 words.
void isaac_refill(IsaacState& state) {
  uint32_t* memory = state.memory;
  uint32_t a = state.a;
  // c counts refills and is added to b, so successive refills start b from different offsets.
  uint32_t b = state.b + (++state.c);
  for (int32_t i = 0; i < ISAAC_WORDS; ++i) {
    switch (i & 3) {
      case 0: a ^= a << 13; break;
      case 1: a ^= a >> 6; break;
      case 2: a ^= a << 2; break;
      default: a ^= a >> 16; break;
    }
    const uint32_t x = memory[i];
    // Adds the word half the table away, so index 0 reads 128; the mask keeps indexes in 0..255
    // because ISAAC_WORDS is a power of two.
    a += memory[(i + ISAAC_WORDS / 2) & (ISAAC_WORDS - 1)];
    // The new memory word and the result word each come from an indirect lookup: bits 2..9 of the
    // old word, then bits 10..17 of the new one.
    const uint32_t y = memory[(x >> 2) & (ISAAC_WORDS - 1)] + a + b;
    memory[i] = y;
    b = memory[(y >> 10) & (ISAAC_WORDS - 1)] + x;
    state.results[i] = b;
  }
  state.a = a;
  state.b = b;
}

}  // namespace

void isaac_seed(uint32_t seed) {
  IsaacState& state = isaac_state;
  // Zeroes results, memory, a, b and c before mixing, so the outcome depends on the seed alone.
  state = IsaacState{};
  uint32_t w[8];
  for (uint32_t& word : w) word = ISAAC_GOLDEN_RATIO;
  // Each pass walks the table in 32 blocks of eight words, folding them into w and writing the
  // mixed words back; this first pass adds the seed once per block.
  for (int32_t block = 0; block < ISAAC_WORDS; block += 8) {
    w[0] += seed;
    isaac_mix(w);
    for (int32_t k = 0; k < 8; ++k) state.memory[block + k] = w[k];
  }
  for (int32_t i = 0; i < 4; ++i) isaac_mix(w);
  for (int32_t block = 0; block < ISAAC_WORDS; block += 8) {
    for (int32_t k = 0; k < 8; ++k) w[k] += state.results[block + k];
    isaac_mix(w);
    for (int32_t k = 0; k < 8; ++k) state.memory[block + k] = w[k];
  }
  for (int32_t block = 0; block < ISAAC_WORDS; block += 8) {
    for (int32_t k = 0; k < 8; ++k) w[k] += state.memory[block + k];
    isaac_mix(w);
    for (int32_t k = 0; k < 8; ++k) state.memory[block + k] = w[k];
  }
  isaac_refill(state);
  state.count = ISAAC_WORDS;
}

uint32_t isaac_generate() {
  // Each call runs a whole 256-word refill and returns only results[0].
  isaac_refill(isaac_state);
  return isaac_state.results[0];
}

void seed_random(int32_t n) { isaac_seed(static_cast<uint32_t>(n)); }

int32_t random_int(int32_t n) {
  if (n <= 0) return 0;
  // Adding one lets n itself occur: n = 6 takes the generated value modulo 7, giving 0..6, and n =
  // INT32_MAX gives 2^31, which still fits in uint32_t.
  const uint32_t range = static_cast<uint32_t>(n) + 1u;
  return static_cast<int32_t>(isaac_generate() % range);
}
