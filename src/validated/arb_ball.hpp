#pragma once
// Mid-radius real balls over MPFR floats. A ball {mid, rad, prec} stands for
// every real x with mid - rad <= x <= mid + rad. Midpoints are rounded to
// nearest; every radius is formed with upward rounding and absorbs the
// rounding error of its midpoint, so a ball encloses the exact result of its
// operation at every precision, one bit included.
#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <expected>
#include <optional>

#include "kernel/numbers.hpp"
#include "validated/inline_float.hpp"
#include "validated/mag_bound.hpp"
#include "validated/validated_error.hpp"

namespace quorvane {

struct ArbBall {
  InlineFloat mid;
  InlineFloat rad;
  uint32_t prec;

  ArbBall(InlineFloat m, InlineFloat r, uint32_t p) : mid(std::move(m)), rad(std::move(r)), prec(p) {}
  // 0 ± 0 with both parts at p bits, for results written in place.
  explicit ArbBall(uint32_t p) : mid(p), rad(p), prec(p) {}

  // Constructors; a precision of 0 is the fatal error "precision out of range".
  // The ball [mid - |rad|, mid + |rad|] of two doubles, grown by the rounding of mid.
  static ArbBall make(uint32_t p, double mid, double rad);
  // The double x; exact when x fits in p bits, else with the rounding distance as radius.
  static ArbBall exact(uint32_t p, double x);
  static ArbBall from_rational(const mpq_class& q, uint32_t p);
  static ArbBall from_integer(const mpz_class& n, uint32_t p);
  static ArbBall from_float(mpfr_srcptr x, uint32_t p);
  static ArbBall from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t p);
  static ArbBall pi(uint32_t p);
  static ArbBall symmetric(mpfr_srcptr x, uint32_t p);
  static ArbBall from_float_guarded(mpfr_srcptr v, uint32_t p);
  static ArbBall from_endpoints_guarded(mpfr_srcptr a, mpfr_srcptr b, uint32_t p);
  // [a, b] (a <= b) with a radius rounded upward to cover both ends and no
  // rounding term: for ends that already carry their own error bounds.
  static ArbBall from_endpoints_outward(mpfr_srcptr a, mpfr_srcptr b, uint32_t p);
  // The ball 0 ± ∞ (the whole line) and the exact integer k.
  static ArbBall whole_line(uint32_t p);
  static ArbBall small_int(uint32_t p, long k);

  // Arithmetic at the larger of the operands' precisions.
  static ArbBall add(const ArbBall& a, const ArbBall& b);
  static ArbBall sub(const ArbBall& a, const ArbBall& b);
  static ArbBall mul(const ArbBall& a, const ArbBall& b);
  static ArbBall neg(ArbBall a);
  // No ball when the divisor may hold 0 or a quotient is NaN.
  static std::optional<ArbBall> checked_div(const ArbBall& a, const ArbBall& b);
  static std::expected<ArbBall, ValidatedError> try_div(const ArbBall& a, const ArbBall& b);
  void add_mid_error();
  static ArbBall widened(ArbBall b);

  // Endpoints at prec bits, rounded outward.
  Mpfr lo() const;
  Mpfr hi() const;
  double lower_f64() const;
  double upper_f64() const;
  double mid_f64() const { return mpfr_get_d(mid.get(), MPFR_RNDN); }
  double rad_f64() const { return mpfr_get_d(rad.get(), MPFR_RNDN); }
  bool contains_f64(double v) const;
  bool is_exact() const { return mpfr_zero_p(rad.get()) != 0; }
  bool contains_zero() const;
  Mpfr lower_bound() const;
  Mpfr upper_bound() const;
  Mpfr mag_upper() const;
  Mpfr mig_lower() const;
  Mpfr diameter_upper() const;
  static ArbBall hull(const ArbBall& a, const ArbBall& b);
  static ArbBall clamp_nonnegative(ArbBall b);

  // Powers (enclosures of x^n and x^y); they never refuse: an undefined
  // power or a pole gives the ball 0 ± ∞.
  static ArbBall powi(const ArbBall& x, int64_t n);
  static ArbBall pow(const ArbBall& x, const ArbBall& y);

  // Elementary enclosures; none when the ball leaves the real domain.
  std::optional<ArbBall> exp() const;
  std::optional<ArbBall> log() const;
  std::optional<ArbBall> sqrt() const;
  std::optional<ArbBall> sin() const;
  std::optional<ArbBall> cos() const;
};

// Upper bound of |x|^(n+1).
Mpfr pow_mag_upper(uint64_t n, uint32_t p, const ArbBall& x);

// Adds to rad the error bound of a p-bit round-to-nearest result mid whose
// MPFR ternary value was `ternary`: |mid|·2^-p, and the least positive float
// when an inexact result fell into the underflow range.
void add_rounding_error(mpfr_ptr rad, mpfr_srcptr mid, uint32_t p, int ternary);

// out.rad := others + |out.mid|·2^-prec, the bound of a result whose last
// error is the rounding (with ternary value `ternary`) of its midpoint.
// False, with nothing written, when the midpoint is not a finite number or
// fell into the underflow range, which add_rounding_error handles.
bool finish_radius(ArbBall& out, MagBound others, int ternary);

// Refuses precision 0 (and precisions MPFR cannot hold) with a fatal error.
uint32_t checked_prec(uint64_t p);

// The ball with outward endpoints lo and hi (either may be the larger) and a
// midpoint near their mean (their sum rounded at p + guard_bits bits, halved,
// rounded to p bits); NaN gives a NaN midpoint with infinite radius, an
// infinite endpoint the whole line. No rounding term is added.
ArbBall ball_from_bounds(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t p, uint32_t guard_bits = 0);

}  // namespace quorvane
