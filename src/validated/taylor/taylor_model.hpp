#pragma once
// Taylor models: a polynomial with ball coefficients in normalised variables
// t1..tn, each ranging over [-1, 1], plus a remainder ball. For every point of
// the box the true function value lies in P(t) + remainder. Models are plain
// values; every operation builds a new one.
#include <cstdint>
#include <expected>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "validated/arb_ball.hpp"

namespace quorvane {

// One exponent per box variable; std::map orders them lexicographically,
// first variable most significant, which fixes the rounding of every sum.
using Exponents = std::vector<uint32_t>;
using CoeffMap = std::map<Exponents, ArbBall>;

struct TaylorModel {
  uint64_t nvars;
  uint64_t order;
  CoeffMap coeffs;
  ArbBall remainder;
  uint32_t prec;

  static TaylorModel zero(uint64_t nvars, uint64_t order, uint32_t prec);
  static TaylorModel constant(uint64_t nvars, uint64_t order, ArbBall value, uint32_t prec);
  // Box variable i as c + h·t_i, with c and h the exact centre and half-width.
  static TaylorModel variable(uint64_t i, mpfr_srcptr c, mpfr_srcptr h, uint64_t nvars, uint64_t order,
                              uint32_t prec);

  static TaylorModel add(const TaylorModel& a, const TaylorModel& b);
  static TaylorModel sub(const TaylorModel& a, const TaylorModel& b);
  static TaylorModel neg(const TaylorModel& a);
  // Truncated at min(a.order, b.order); dropped terms move into the remainder.
  static TaylorModel mul(const TaylorModel& a, const TaylorModel& b);
  static TaylorModel scale(const TaylorModel& a, const ArbBall& s);
  static TaylorModel add_constant(const TaylorModel& a, const ArbBall& b);
  static void add_to_coeff(CoeffMap& map, const Exponents& k, const ArbBall& b);
  static TaylorModel powi(const TaylorModel& a, uint32_t n);

  // Encloses the polynomial part over [-1, 1]^n; the remainder is not included.
  ArbBall range_bound() const;
  // Range of the polynomial part plus the remainder.
  ArbBall enclosure() const;
  std::expected<void, ValidatedError> check_finite(std::string_view context) const;
  // (c, model - c): the expansion point, the constant term's midpoint, and the centred model.
  std::pair<Mpfr, TaylorModel> constant_term() const;
  // Σ a_k·h^k + [-R, R], by Horner; needs at least h.order + 1 coefficients.
  static TaylorModel compose_series(const TaylorModel& h, const std::vector<ArbBall>& a, mpfr_srcptr radius);
};

// x rounded to nearest at p with the rounding distance as radius: 0 ± 0 for
// a float that p bits hold, so exact points stay exact.
ArbBall tight_float_ball(mpfr_srcptr x, uint32_t p);
// The ball of k!, rounded outward.
ArbBall factorial_ball(uint32_t k, uint32_t prec);
// The exact ball 0 ± 0 at p.
ArbBall zero_ball(uint32_t p);
bool ball_is_finite(const ArbBall& b);

}  // namespace quorvane
