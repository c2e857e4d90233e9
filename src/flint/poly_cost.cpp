/*
 * Prices products, powers, gcds, modular inverses and pseudo-divisions from lengths and
 * coefficient widths alone, without touching a polynomial. A power is priced by walking its
 * squaring chain through the product estimate, then taking the lower of that sum and the
 * recurrence's price. The five public estimates return 0 for an empty operand.
 */
#include "flint/poly_cost.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorvane {

namespace {

// The clamp keeps the result at 1 or more, so a tiny size never zeroes a price or turns it
// negative.
double log2_of(double n) { return std::log2(std::max(n, 2.0)); }

// The power by Miller's recurrence, which FLINT takes for a short base: every
// coefficient of the result from len earlier ones, each a product of a
// coefficient as wide as the result's (about 2^24 limb products a second,
// (x + 1)^50000: 0.31 s, priced 0.6 s).
double recurrence_power_steps(double len, double bits, double e) {
  // For (x + 1)^50000: 50001 coefficients of 1563 limbs, so 50001·2·1563/15, about 10.4 million
  // steps.
  const double result_len = e * (len - 1) + 1;
  const double width_limbs = std::ceil(e * (bits + log2_of(len)) / 64);
  const double bits_limbs = std::ceil(bits / 64);
  return result_len * len * width_limbs * bits_limbs / 15;
}

}  // namespace

double product_steps(int64_t len_a, int64_t bits_a, int64_t len_b, int64_t bits_b) {
  if (len_a <= 0 || len_b <= 0) return 0;
  const double shorter = double(std::min(len_a, len_b));
  // A coefficient of the product sums at most `shorter` terms, hence the log2 on top of both
  // widths.
  const double output_bits = double(len_a + len_b) * (double(bits_a + bits_b) + log2_of(shorter) + 1);
  const double steps = output_bits * log2_of(output_bits) / 256;
  return shorter < 32 ? 2 * steps : steps;
}

double power_steps(int64_t len, int64_t bits, uint64_t e) {
  if (len <= 0 || e <= 1) return 0;
  const double growth = double(bits) + log2_of(double(len));
  auto length = [&](double k) { return k * double(len - 1) + 1; };
  // The cap keeps the conversion to int64_t in range for a huge exponent.
  auto width = [&](double k) { return int64_t(std::min(k * growth, 0x1p40)); };
  double chain = 0, k = 1;
  // k is the exponent reached so far: e = 3 squares to k = 2, then multiplies by p to reach 3.
  for (int i = std::bit_width(e) - 2; i >= 0; --i) {
    chain += product_steps(int64_t(length(k)), width(k), int64_t(length(k)), width(k));
    k *= 2;
    if ((e >> i) & 1) {
      chain += product_steps(int64_t(length(k)), width(k), len, bits);
      k += 1;
    }
  }
  return std::min(chain, recurrence_power_steps(double(len), double(bits), double(e)));
}

double gcd_steps(int64_t len_a, int64_t len_b, int64_t bits) {
  const double shorter = double(std::min(len_a, len_b)), longer = double(std::max(len_a, len_b));
  if (shorter <= 0) return 0;
  const double l = log2_of(shorter);
  return shorter * l * l * (2 + double(bits) / 2048) + longer * (double(bits) + log2_of(longer)) / 4;
}

double inverse_mod_steps(int64_t len, int64_t bits) {
  if (len <= 0) return 0;
  // The added 64 keeps narrow coefficients from being priced near zero; the quadratic term
  // overtakes the linear one at b = 256.
  const double l = double(len), b = double(bits) + 64;
  return l * l * b * (b / 4096 + 1.0 / 16);
}

double pseudo_division_steps(int64_t len_a, int64_t bits_a, int64_t len_b, int64_t bits_b) {
  if (len_b <= 0 || len_a < len_b) return 0;
  const double d = double(len_a - len_b + 1);
  const double bits = (d * d / 2 + double(len_b) * d) * double(bits_b + 1) + double(len_a) * double(bits_a);
  return bits * (len_b < 16 ? 0.75 : 0.3);
}

}  // namespace quorvane
