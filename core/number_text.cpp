#include "core/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t SIGNIFICANT_DIGITS = 10;
// Digits of the first conversion. Rounding to them decides every value except
// those whose digits after the tenth read 5 followed by zeros, or whose
// digits read 1 followed by zeros (possibly rounded up from just below a
// power of ten); those are converted again exactly.
constexpr int32_t PROBE_DIGITS = 25;
// Any double written with this many significant digits is exact: the longest
// exact decimal expansion of a double has 767 significant digits.
constexpr int32_t EXACT_DIGITS = 800;

// Powers of ten that are exact doubles.
constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The white space of the "C" locale.
bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* skip_white_space(const char* p) {
  while (is_white_space(*p)) ++p;
  return p;
}

// The magnitude's first `count` significant digits, correctly rounded, as
// ASCII digits into digits[0..count); returns the decimal exponent of the
// first one. magnitude is finite and above 0.
int32_t print_digits(double magnitude, int32_t count, char* digits, char* scratch, int32_t scratch_size) {
  // scratch receives d.ddd...e+xx
  std::snprintf(scratch, static_cast<size_t>(scratch_size), "%.*e", static_cast<int>(count - 1), magnitude);
  digits[0] = scratch[0];
  std::memcpy(digits + 1, scratch + 2, static_cast<size_t>(count - 1));
  const char* p = scratch + count + 1;  // at the 'e'
  ++p;
  const bool negative = *p == '-';
  ++p;
  int32_t exponent = 0;
  while (is_digit(*p)) exponent = exponent * 10 + (*p++ - '0');
  return negative ? -exponent : exponent;
}

bool all_zeros(const char* digits, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (digits[i] != '0') return false;
  return true;
}

struct TenDigits {
  char digit[SIGNIFICANT_DIGITS];
  int32_t exponent;          // of the unrounded value; chooses the notation
  int32_t rounded_exponent;  // of digit[0]; one more when rounding carried out
};

void set_digits(TenDigits& out, uint64_t ten_digit_value) {
  for (int32_t i = SIGNIFICANT_DIGITS - 1; i >= 0; --i) {
    out.digit[i] = static_cast<char>('0' + ten_digit_value % 10);
    ten_digit_value /= 10;
  }
}

// Ten rounded digits of a value whose unrounded exponent is e; a rounding
// that carried out to 10^10 moves the first digit up a place.
void set_rounded_digits(TenDigits& out, uint64_t digits, int32_t e) {
  out.exponent = e;
  out.rounded_exponent = e;
  if (digits == 10000000000u) {
    digits = 1000000000u;
    out.rounded_exponent = e + 1;
  }
  set_digits(out, digits);
}

// The 128-bit product of a and b as high and low halves.
void multiply_wide(uint64_t a, uint64_t b, uint64_t& high, uint64_t& low) {
  const uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
  const uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
  const uint64_t p0 = a_low * b_low, p1 = a_low * b_high, p2 = a_high * b_low, p3 = a_high * b_high;
  const uint64_t middle = (p0 >> 32) + (p1 & 0xFFFFFFFFu) + (p2 & 0xFFFFFFFFu);
  low = (middle << 32) | (p0 & 0xFFFFFFFFu);
  high = p3 + (p1 >> 32) + (p2 >> 32) + (middle >> 32);
}

// The fixed-notation range, 0.1 up to 10^10, is most of what a game writes:
// there the ten digits come exactly from the binary value in integer
// arithmetic. magnitude = m x 2^-shift with shift 19 to 56, and the digits
// are m x 10^(9-e) shifted right, the dropped bits deciding the rounding.
bool round_fixed_range(double magnitude, TenDigits& out) {
  if (!(magnitude >= 0.1 && magnitude < 1e10)) return false;
  int32_t e = -1;
  while (e < 9 && magnitude >= EXACT_POWERS_OF_TEN[e + 1]) ++e;
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int32_t shift = 1075 - static_cast<int32_t>(bits >> 52 & 0x7FF);
  uint64_t high, low;
  multiply_wide(m, static_cast<uint64_t>(EXACT_POWERS_OF_TEN[9 - e]), high, low);
  uint64_t digits = (high << (64 - shift)) | (low >> shift);
  const uint64_t dropped = low & ((uint64_t{1} << shift) - 1);
  if (dropped >= uint64_t{1} << (shift - 1)) ++digits;  // a tie rounds away from zero
  set_rounded_digits(out, digits, e);
  return true;
}

// 10^k for k in POWER_MIN..POWER_MAX as a 128-bit mantissa (top bit set),
// truncated, and its binary exponent: 10^k ~ (high:low) x 2^exponent.
constexpr int32_t POWER_MIN = -300;
constexpr int32_t POWER_MAX = 335;

struct WidePower {
  uint64_t high;
  uint64_t low;
  int32_t exponent;
};

// A big number as 32-bit limbs, least significant first.
using Limbs = std::vector<uint32_t>;

WidePower top_128_bits(const Limbs& n, int32_t extra_exponent) {
  size_t top = n.size();
  while (top > 0 && n[top - 1] == 0) --top;
  int32_t bit_length = static_cast<int32_t>(top - 1) * 32;
  for (uint32_t t = n[top - 1]; t != 0; t >>= 1) ++bit_length;
  // The 128 bits below the top one inclusive, truncated.
  uint64_t word[2] = {0, 0};
  for (int32_t i = 0; i < 128; ++i) {
    const int32_t bit = bit_length - 1 - i;
    const uint64_t b = bit >= 0 ? (n[static_cast<size_t>(bit / 32)] >> (bit % 32)) & 1u : 0u;
    word[i / 64] |= b << (63 - i % 64);
  }
  return {word[0], word[1], bit_length - 128 + extra_exponent};
}

// Exact for k >= 0 up to the truncation; for k < 0 the top bits of
// floor(2^FRACTION_BITS / 10^-k), which the composed floors give exactly.
const std::vector<WidePower>& wide_powers() {
  static const std::vector<WidePower> table = [] {
    constexpr int32_t FRACTION_BITS = 1344;  // 10^300 < 2^997, leaving over 128 bits
    std::vector<WidePower> out(static_cast<size_t>(POWER_MAX - POWER_MIN + 1));
    Limbs n(1, 1u);
    for (int32_t k = 0; k <= POWER_MAX; ++k) {
      out[static_cast<size_t>(k - POWER_MIN)] = top_128_bits(n, 0);
      uint64_t carry = 0;
      for (uint32_t& limb : n) {
        const uint64_t v = uint64_t{limb} * 10u + carry;
        limb = static_cast<uint32_t>(v);
        carry = v >> 32;
      }
      if (carry != 0) n.push_back(static_cast<uint32_t>(carry));
    }
    Limbs q(FRACTION_BITS / 32 + 1, 0u);
    q.back() = 1u;  // 2^FRACTION_BITS
    for (int32_t k = -1; k >= POWER_MIN; --k) {
      uint64_t remainder = 0;
      for (size_t i = q.size(); i-- > 0;) {
        const uint64_t v = (remainder << 32) | q[i];
        q[i] = static_cast<uint32_t>(v / 10u);
        remainder = v % 10u;
      }
      out[static_cast<size_t>(k - POWER_MIN)] = top_128_bits(q, -FRACTION_BITS);
    }
    return out;
  }();
  return table;
}

// Ten digits of any finite magnitude above 0 from a truncated 128-bit power
// of ten. The product undershoots the true one by less than 2 x m units of
// its last bit, so a result is taken only when that cannot move the
// rounding or the decade; the rest (near ties, near powers of ten) answers
// false for the exact conversion.
bool round_wide(double magnitude, TenDigits& out) {
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int32_t biased = static_cast<int32_t>(bits >> 52 & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int32_t q;  // magnitude = m x 2^q
  if (biased == 0) {
    q = -1074;
  } else {
    m |= uint64_t{1} << 52;
    q = biased - 1075;
  }
  int32_t m_bits = 0;
  for (uint64_t t = m; t != 0; t >>= 1) ++m_bits;
  // floor(log10(2^t)) for the top bit t: the decade or one below it.
  const int32_t t = q + m_bits - 1;
  int32_t e = t >= 0 ? (t * 78913) >> 18 : -((-t * 78913 + (1 << 18) - 1) >> 18);
  const std::vector<WidePower>& powers = wide_powers();
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    const int32_t k = SIGNIFICANT_DIGITS - 1 - e;
    if (k < POWER_MIN || k > POWER_MAX) return false;
    const WidePower& p = powers[static_cast<size_t>(k - POWER_MIN)];
    // m x (high:low) as three 64-bit words w2:w1:w0.
    uint64_t hh, hl, lh, ll;
    multiply_wide(m, p.high, hh, hl);
    multiply_wide(m, p.low, lh, ll);
    const uint64_t w0 = ll;
    const uint64_t w1 = hl + lh;
    const uint64_t w2 = hh + (w1 < hl ? 1u : 0u);
    const int32_t shift = -(q + p.exponent);  // fraction bits of the product
    if (shift < 64 || shift > 191) return false;
    // digits = product >> shift; fraction = the bits below, compared at the
    // top 64 of them (the rest only widen the margin below).
    uint64_t digits, fraction;
    if (shift < 128) {
      const int32_t s = shift - 64;
      digits = s == 0 ? w1 : (w1 >> s) | (w2 << (64 - s));
      if ((s == 0 ? w2 : w2 >> s) != 0) return false;
      fraction = s == 0 ? w0 : (w1 << (64 - s)) | (w0 >> s);
    } else {
      const int32_t s = shift - 128;
      digits = s == 0 ? w2 : w2 >> s;
      fraction = s == 0 ? w1 : (w2 << (64 - s)) | (w1 >> s);
    }
    // The product's shortfall, below 2^54, is below 2^(118 - shift) in the
    // fraction's 64 bits, plus one for the bits the fraction drops.
    const int32_t margin_bits = 119 - shift;
    const uint64_t margin = margin_bits <= 1 ? 2u : uint64_t{1} << margin_bits;
    if (digits < 1000000000u) {
      if (digits == 999999999u && fraction > ~uint64_t{0} - margin) return false;
      --e;
      continue;
    }
    if (digits >= 10000000000u) {
      ++e;
      continue;
    }
    const uint64_t half = uint64_t{1} << 63;
    if (fraction < half && fraction >= half - margin) return false;  // may be a tie or above
    if (fraction > ~uint64_t{0} - margin) return false;             // may reach the next digit
    if (fraction >= half) ++digits;  // a tie rounds away from zero
    set_rounded_digits(out, digits, e);
    return true;
  }
  return false;
}

// Rounds to ten significant digits. An exact tie rounds away from zero, as
// the platform runtime did: the first dropped digit alone decides, read from
// digits that are known to be on the right side of the tie.
TenDigits round_to_ten_digits(double magnitude) {
  TenDigits fixed;
  if (round_fixed_range(magnitude, fixed)) return fixed;
  if (round_wide(magnitude, fixed)) return fixed;
  char probe[PROBE_DIGITS];
  char scratch[PROBE_DIGITS + 16];
  int32_t exponent = print_digits(magnitude, PROBE_DIGITS, probe, scratch, sizeof scratch);
  const char* digits = probe;

  const bool looks_like_tie = probe[SIGNIFICANT_DIGITS] == '5' &&
                              all_zeros(probe + SIGNIFICANT_DIGITS + 1, PROBE_DIGITS - SIGNIFICANT_DIGITS - 1);
  const bool looks_like_power = probe[0] == '1' && all_zeros(probe + 1, PROBE_DIGITS - 1);
  const bool exact_power =
      looks_like_power && exponent >= 0 && exponent <= 22 && magnitude == EXACT_POWERS_OF_TEN[exponent];
  char exact[EXACT_DIGITS];
  if (looks_like_tie || (looks_like_power && !exact_power)) {
    char exact_scratch[EXACT_DIGITS + 16];
    exponent = print_digits(magnitude, EXACT_DIGITS, exact, exact_scratch, sizeof exact_scratch);
    digits = exact;
  }

  TenDigits out;
  std::memcpy(out.digit, digits, SIGNIFICANT_DIGITS);
  out.exponent = exponent;
  out.rounded_exponent = exponent;
  if (digits[SIGNIFICANT_DIGITS] >= '5') {
    int32_t i = SIGNIFICANT_DIGITS - 1;
    while (i >= 0 && out.digit[i] == '9') out.digit[i--] = '0';
    if (i >= 0) {
      out.digit[i] += 1;
    } else {
      out.digit[0] = '1';
      out.rounded_exponent += 1;
    }
  }
  return out;
}

// Digit at a position counted from the first significant digit; the ones
// past the tenth are zeros.
char digit_at(const TenDigits& d, int32_t index) {
  return index >= 0 && index < SIGNIFICANT_DIGITS ? d.digit[index] : '0';
}

// Drops the zeros at the end of a fraction; the point itself stays.
char* drop_fraction_zeros(char* point, char* end) {
  while (end > point + 1 && end[-1] == '0') --end;
  return end;
}

// The platform's _gcvt form with 10 digits, without the sign.
char* write_gcvt_form(char* p, double magnitude) {
  if (magnitude == 0.0) {
    *p++ = '0';
    *p++ = '.';
    return p;
  }
  const TenDigits d = round_to_ten_digits(magnitude);
  if (d.exponent >= -1 && d.exponent <= SIGNIFICANT_DIGITS - 1) {
    // Fixed notation, 9 - e decimals; the value is d.digit x 10^rounded_exponent.
    const int32_t decimals = SIGNIFICANT_DIGITS - 1 - d.exponent;
    if (d.rounded_exponent < 0) {
      *p++ = '0';
    } else {
      for (int32_t i = 0; i <= d.rounded_exponent; ++i) *p++ = digit_at(d, i);
    }
    char* point = p;
    *p++ = '.';
    for (int32_t j = 1; j <= decimals; ++j) *p++ = digit_at(d, d.rounded_exponent + j);
    return drop_fraction_zeros(point, p);
  }
  *p++ = d.digit[0];
  char* point = p;
  *p++ = '.';
  for (int32_t i = 1; i < SIGNIFICANT_DIGITS; ++i) *p++ = d.digit[i];
  p = drop_fraction_zeros(point, p);
  *p++ = 'e';
  *p++ = d.rounded_exponent < 0 ? '-' : '+';
  const int32_t e = d.rounded_exponent < 0 ? -d.rounded_exponent : d.rounded_exponent;  // at most 324
  *p++ = static_cast<char>('0' + e / 100);
  *p++ = static_cast<char>('0' + e / 10 % 10);
  *p++ = static_cast<char>('0' + e % 10);
  return p;
}

int32_t copy_text(char* buffer, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(buffer, text, n + 1);
  return static_cast<int32_t>(n);
}

}  // namespace

int32_t write_int_text(char* buffer, int32_t value) {
  char reversed[10];
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int32_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  char* p = buffer;
  if (value < 0) *p++ = '-';
  while (count > 0) *p++ = reversed[--count];
  *p = 0;
  return static_cast<int32_t>(p - buffer);
}

int32_t write_real_text(char* buffer, double value) {
  if (std::isnan(value)) return copy_text(buffer, REAL_TEXT_NAN);
  if (std::isinf(value)) return copy_text(buffer, value < 0 ? REAL_TEXT_NEGATIVE_INFINITY : REAL_TEXT_INFINITY);
  char* p = buffer;
  if (value < 0) *p++ = '-';
  char* start = p;
  p = write_gcvt_form(p, std::fabs(value));
  // The engine's own touch: ".0" becomes "0", and a point at the very end
  // goes; a point before the exponent stays.
  if (p - start == 2 && start[0] == '.' && start[1] == '0') {
    start[0] = '0';
    p = start + 1;
  } else if (p[-1] == '.') {
    --p;
  }
  *p = 0;
  return static_cast<int32_t>(p - buffer);
}

double text_to_double(const char* text) {
  if (!text) return 0.0;
  const char* start = skip_white_space(text);
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  const char* digits = p;
  while (is_digit(*p)) ++p;
  size_t digit_count = static_cast<size_t>(p - digits);
  if (*p == '.') {
    const char* fraction = p + 1;
    const char* q = fraction;
    while (is_digit(*q)) ++q;
    digit_count += static_cast<size_t>(q - fraction);
    p = q;
  }
  if (digit_count == 0) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (is_digit(*q)) {
      while (is_digit(*q)) ++q;
      p = q;
    }
  }
  // The prefix now holds only sign, digits, point and exponent, so strtod
  // (in the "C" locale the engine keeps) reads exactly it, correctly rounded.
  const size_t n = static_cast<size_t>(p - start);
  char small[128];
  std::string large;
  char* clean = small;
  if (n >= sizeof small) {
    large.assign(start, n);
    clean = &large[0];
  } else {
    std::memcpy(small, start, n);
    small[n] = 0;
  }
  const int saved_errno = errno;
  const double value = std::strtod(clean, nullptr);
  errno = saved_errno;
  return value;
}

int32_t text_to_int(const char* text) {
  if (!text) return 0;
  const char* p = skip_white_space(text);
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t magnitude = 0;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) magnitude = limit;  // saturates; stays small
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

std::string grouped_digits(int64_t value) {
  const std::string digits = std::to_string(value);
  const size_t sign = value < 0 ? 1 : 0;
  std::string text = digits.substr(0, sign);
  for (size_t k = sign; k < digits.size(); ++k) {
    if (k > sign && (digits.size() - k) % 3 == 0) text += ',';
    text += digits[k];
  }
  return text;
}
