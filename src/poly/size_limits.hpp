#pragma once
// Bounds on the size of exact powers. GMP and FLINT stop the process when an
// allocation fails, so a power whose result would outgrow these bounds is
// refused before any multiplication.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvane {

// Most bits of one coefficient of a power, and of all its coefficients together.
inline constexpr uint64_t kMaxPowerBits = uint64_t(1) << 26;
inline constexpr double kMaxPowerTotalBits = double(uint64_t(1) << 34);
// Most bits of all coefficients together of an expansion handed to an engine
// whose arithmetic is quadratic or worse in it (shift quotients and the
// ansatz of sums, products and telescoping, recurrence coefficients, real
// algebra): a polynomial of a thousand terms of four thousand bits each. A
// graph of a dozen shared levels stands for more, and such an engine would
// run for minutes on it.
inline constexpr double kMaxSearchExpansionBits = double(uint64_t(1) << 22);

// Most bits of all coefficients together of a rational function read into a
// dense numerator and denominator over Q: the reader multiplies its parts out
// without cancelling, term by term in exact rationals, so its work grows with
// the square of this (at the cap, a second or two). Memory alone would let a
// graph of fourteen levels m -> m/(m + 1) in, which takes minutes to read.
inline constexpr double kMaxDenseReadBits = double(uint64_t(1) << 27);
// The highest degree such a reader takes: its callers divide, take gcds and
// isolate roots in dense lists of this length, in time that grows with its
// square (x^(2^20 − 1) as a denominator held a real-root scan for minutes).
inline constexpr double kMaxDenseReadDegree = double(uint64_t(1) << 16);

// Largest degree in any one variable handed to FLINT's GCD, division,
// factorisation or resultant. FLINT may turn a sparse input into a dense one
// (x^(2^30) + 1 takes gigabytes), and a failed allocation stops the process.
inline constexpr uint32_t kMaxFlintDegree = uint32_t(1) << 20;

// Most bits of one Taylor shift or reversal the real-root isolation forms: a
// single FLINT call of a few hundred milliseconds (degree 8192 shifted by 1),
// so the budget asked between them stops the isolation promptly. x^65536 − 2
// shifted by 1 would take half a gigabyte and tens of seconds.
inline constexpr double kMaxTransformBits = double(uint64_t(1) << 26);
// Most work, in bit operations, of all the shifts, reversals and evaluations
// of one isolation together: some seconds of FLINT's arithmetic (the 500 roots
// of the Chebyshev polynomial T_500 are within it; a polynomial of degree 2048
// with large coefficients took minutes under the step count alone). This is
// the cap under the default step limit; it grows with a larger max_steps.
inline constexpr double kMaxIsolationBitOps = double(uint64_t(1) << 42);

// Most work (as product_size_ok counts it) handed to FLINT in one
// multiplication call: some tens of milliseconds, so a budget polled between
// calls stops a large product promptly. Smaller pieces cost more than they
// save: FLINT's dense and array products lose speed on a split operand, and
// the partial products must be added up.
inline constexpr double kMaxFlintCallWork = double(uint64_t(1) << 25);

// Most work of one multiplication of two sparse term maps, in products of
// word-sized coefficients: about a second of exact arithmetic. Past it the
// product is refused as too large.
inline constexpr double kMaxTermProductWork = double(uint64_t(1) << 25);

// The same for products FLINT forms (multivariate ones): a few seconds there.
inline constexpr double kMaxFlintProductWork = double(uint64_t(1) << 27);

// Work of one product of a term with `bits_a`-bit coefficient by one with `bits_b` bits.
inline double term_product_work(uint64_t bits_a, uint64_t bits_b) {
  const double limbs_a = std::ceil(double(bits_a) / 64), limbs_b = std::ceil(double(bits_b) / 64);
  return 1 + limbs_a * limbs_b / 16;
}

// Whether multiplying term maps of `terms_a` and `terms_b` terms with
// coefficients of at most `bits_a` and `bits_b` bits stays within `cap`.
inline bool product_size_ok(uint64_t terms_a, uint64_t bits_a, uint64_t terms_b, uint64_t bits_b,
                            double cap = kMaxTermProductWork) {
  return double(terms_a) * double(terms_b) * term_product_work(bits_a, bits_b) <= cap;
}

// Whether a polynomial with `terms` terms and coefficients of at most
// `max_bits` bits may be raised to the power e. `dense_terms` bounds the
// number of terms of the result by its degrees (Π (deg_i·e + 1)).
inline bool power_size_ok(uint64_t max_bits, uint64_t terms, uint64_t e, double dense_terms) {
  if (e <= 1 || terms == 0) return true;
  uint64_t log_terms = 0;
  while ((uint64_t(1) << log_terms) < terms) ++log_terms;
  const uint64_t per_unit = (terms == 1 && max_bits <= 1) ? 0 : max_bits + log_terms;
  if (per_unit > 0 && per_unit > kMaxPowerBits / e) return false;
  const double coefficient_bits = std::max(1.0, double(per_unit) * double(e));
  const double result_terms = std::min(std::pow(double(terms), double(e)), dense_terms);
  return result_terms * coefficient_bits <= kMaxPowerTotalBits;
}

}  // namespace quorvane
