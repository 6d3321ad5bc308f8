// The language's numeric functions: trigonometry in degrees, remainders
// that never divide by zero, minimum and maximum, rectangle overlap, and the
// random-number generator.
#pragma once
#include <cstdint>

constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
constexpr double RADIANS_TO_DEGREES = 57.29577951308232;
constexpr uint32_t ISAAC_GOLDEN_RATIO = 0x9e3779b9u;
constexpr int32_t ISAAC_WORDS = 256;

struct IsaacState {
  uint32_t count;  // 256 after seeding; never read
  uint32_t results[ISAAC_WORDS];
  uint32_t memory[ISAAC_WORDS];
  uint32_t a;
  uint32_t b;
  uint32_t c;
};

// The one generator state: plain data of the main thread, zero until seeded.
extern IsaacState isaac_state;

double sin_deg(double x);
double cos_deg(double x);
double tan_deg(double x);
double atan2_deg(double y, double x);
// Clamped to 90 / -90 (0 / 180) for arguments at or beyond +-1; NaN passes
// to the library.
double asin_deg(double x);
double acos_deg(double x);
double square_root(double x);
double natural_log(double x);
double power(double base, double exponent);

// Remainder of a / b truncated toward zero; 0 when b is 0 (and for
// INT32_MIN / -1).
int32_t int_mod(int32_t a, int32_t b);
// fmod(x, y); 0 when y is zero of either sign.
double real_mod(double x, double y);

// One comparison; equal arguments and NaN give b.
double max_real(double a, double b);
double min_real(double a, double b);
int32_t max_int(int32_t a, int32_t b);
int32_t min_int(int32_t a, int32_t b);
// max(a, x truncated toward zero); an x beyond the 32-bit range or NaN
// counts as INT32_MIN.
int32_t max_int_real(int32_t a, double x);

// 1 when the rectangles share a point. Per axis a rectangle covers start to
// start + size - 1 (size > 0), start alone (size 0), or start + size + 1 to
// start (size < 0).
int32_t boxes_overlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                      int32_t h2);

// Reseeds the generator; the same seed always gives the same sequence.
void seed_random(int32_t n);
// 0 for n <= 0 without advancing the generator; else 0 to n inclusive.
int32_t random_int(int32_t n);
void isaac_seed(uint32_t seed);
// One whole refill; returns its first result word.
uint32_t isaac_generate();
