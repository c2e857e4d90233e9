/*
 * Arithmetic on Taylor models: a polynomial with ball coefficients in variables normalised to [-1,
 * 1], plus a remainder ball. The operations keep one invariant: at each point of the box, the
 * modelled value lies in the polynomial's value plus the remainder. Whatever cannot stay in the
 * polynomial, such as terms above the order, is enclosed and moved to the remainder.
 * compose_series builds on mul and add_constant, and constant_term prepares the centred model it
 * expects.
 */
#include "validated/taylor/taylor_model.hpp"

#include <gmpxx.h>

#include <algorithm>

#include "base/internal_error.hpp"
#include "budget/budget_step.hpp"

namespace quorvane {

namespace {

bool all_zero(const Exponents& k) {
  return std::all_of(k.begin(), k.end(), [](uint32_t e) { return e == 0; });
}
bool any_odd(const Exponents& k) {
  return std::any_of(k.begin(), k.end(), [](uint32_t e) { return e % 2 == 1; });
}
// Such a monomial lies in [0, 1]. A zero exponent fails the test, so mul sends that product to the
// wider symmetric case, which still encloses it.
bool all_even_nonzero(const Exponents& k) {
  return std::all_of(k.begin(), k.end(), [](uint32_t e) { return e != 0 && e % 2 == 0; });
}
uint64_t total_degree(const Exponents& k) {
  uint64_t s = 0;
  for (uint32_t e : k) s += e;
  return s;
}

}  // namespace

ArbBall zero_ball(uint32_t p) { return ArbBall::small_int(checked_prec(p), 0); }

// Rounds x to p bits and makes the radius the rounding error itself, rounded away from zero so it
// is not too small. At p = 2, x = 5 gives midpoint 4 and radius 1; an x that fits in p bits gets
// radius 0.
ArbBall tight_float_ball(mpfr_srcptr x, uint32_t p) {
  p = checked_prec(p);
  if (!mpfr_number_p(x)) return ArbBall::from_float(x, p);
  Mpfr m(p), r(p);
  if (mpfr_set(m.get(), x, MPFR_RNDN) != 0) {
    mpfr_sub(r.get(), x, m.get(), MPFR_RNDA);
    mpfr_abs(r.get(), r.get(), MPFR_RNDU);
  } else {
    mpfr_set_zero(r.get(), 1);
  }
  return ArbBall(std::move(m), std::move(r), p);
}

bool ball_is_finite(const ArbBall& b) { return mpfr_number_p(b.mid.get()) && mpfr_number_p(b.rad.get()); }

TaylorModel TaylorModel::zero(uint64_t nvars, uint64_t order, uint32_t prec) {
  return TaylorModel{nvars, order, {}, zero_ball(prec), prec};
}

TaylorModel TaylorModel::constant(uint64_t nvars, uint64_t order, ArbBall value, uint32_t prec) {
  TaylorModel m = zero(nvars, order, prec);
  m.coeffs.emplace(Exponents(nvars, 0), std::move(value));
  return m;
}

// Models c + h·t with t in [-1, 1], so the interval [2, 6] becomes 4 + 2t. At order 0 there is no
// room for the linear term and [-h, h] goes to the remainder.
TaylorModel TaylorModel::variable(uint64_t i, mpfr_srcptr c, mpfr_srcptr h, uint64_t nvars, uint64_t order,
                                  uint32_t prec) {
  if (i >= nvars) fatal("Taylor model variable index out of range");
  TaylorModel m = constant(nvars, order, tight_float_ball(c, prec), prec);
  // On a point axis the variable is the constant c: an exact zero term
  // would only add rounding terms to every product it meets.
  if (mpfr_zero_p(h)) return m;
  if (order >= 1) {
    Exponents k(nvars, 0);
    k[i] = 1;
    m.coeffs.emplace(std::move(k), tight_float_ball(h, prec));
  } else {
    m.remainder = ArbBall::symmetric(h, prec);
  }
  return m;
}

void TaylorModel::add_to_coeff(CoeffMap& map, const Exponents& k, const ArbBall& b) {
  auto it = map.find(k);
  if (it == map.end()) {
    map.emplace(k, b);
  } else {
    it->second = ArbBall::add(it->second, b);
  }
}

// The result takes a's order and precision and copies b's terms without truncation, so both models
// must share their variables and order.
TaylorModel TaylorModel::add(const TaylorModel& a, const TaylorModel& b) {
  TaylorModel r = a;
  for (const auto& [k, c] : b.coeffs) add_to_coeff(r.coeffs, k, c);
  r.remainder = ArbBall::add(a.remainder, b.remainder);
  return r;
}

// Flips midpoints in place, which is exact, and leaves the radii alone, so negation never widens a
// model.
TaylorModel TaylorModel::neg(const TaylorModel& a) {
  TaylorModel r = a;
  for (auto& [k, c] : r.coeffs) mpfr_neg(c.mid.get(), c.mid.get(), MPFR_RNDN);
  mpfr_neg(r.remainder.mid.get(), r.remainder.mid.get(), MPFR_RNDN);
  return r;
}

// The operands count as independent: a - a has a remainder centred at 0 with twice the radius, not
// an exact zero.
TaylorModel TaylorModel::sub(const TaylorModel& a, const TaylorModel& b) { return add(a, neg(b)); }

TaylorModel TaylorModel::scale(const TaylorModel& a, const ArbBall& s) {
  TaylorModel r = a;
  for (auto& [k, c] : r.coeffs) c = ArbBall::mul(c, s);
  r.remainder = ArbBall::mul(r.remainder, s);
  return r;
}

TaylorModel TaylorModel::add_constant(const TaylorModel& a, const ArbBall& b) {
  TaylorModel r = a;
  add_to_coeff(r.coeffs, Exponents(a.nvars, 0), b);
  return r;
}

TaylorModel TaylorModel::mul(const TaylorModel& a, const TaylorModel& b) {
  const uint32_t u = std::max(a.prec, b.prec);
  // The lower order wins, since that operand has no separate terms beyond it.
  const uint64_t n = std::min(a.order, b.order);
  TaylorModel r = zero(a.nvars, n, u);
  ArbBall dropped = zero_ball(u);
  const ArbBall z = zero_ball(u);
  Exponents s(a.nvars, 0);
  // Each row is charged to the step budget: a residual certified on boxes
  // builds models of every node of a large derivative on each box, and the
  // polls alone let such a search run for seconds on a few steps.
  for (const auto& [ka, ca] : a.coeffs) {
    budget_step_or_throw();
    for (const auto& [kb, cb] : b.coeffs) {
      ArbBall p = ArbBall::mul(ca, cb);
      for (size_t j = 0; j < s.size(); ++j) s[j] = (j < ka.size() ? ka[j] : 0) + (j < kb.size() ? kb[j] : 0);
      // With n = 1, (1 + t)² keeps 1 + 2t, and t² is dropped as [0, 1]. Dropping it as [-1, 1]
      // would also be sound but wider.
      if (total_degree(s) <= n) {
        add_to_coeff(r.coeffs, s, p);
      } else if (all_even_nonzero(s)) {
        dropped = ArbBall::add(dropped, ArbBall::hull(z, p));
      } else {
        dropped = ArbBall::add(dropped, ArbBall::symmetric(p.mag_upper().get(), u));
      }
    }
  }
  // Expands (Pa + Ra)(Pb + Rb): the cross terms use the range of each polynomial over the box, and
  // the last one is the product of the two remainders.
  ArbBall t1 = ArbBall::add(dropped, ArbBall::mul(a.range_bound(), b.remainder));
  ArbBall t2 = ArbBall::add(t1, ArbBall::mul(b.range_bound(), a.remainder));
  r.remainder = ArbBall::add(t2, ArbBall::mul(a.remainder, b.remainder));
  return r;
}

TaylorModel TaylorModel::powi(const TaylorModel& a, uint32_t n) {
  // Handled apart because the loop would not run and acc would stay empty.
  if (n == 0) return constant(a.nvars, a.order, ArbBall::small_int(a.prec, 1), a.prec);
  std::optional<TaylorModel> acc;
  TaylorModel base = a;
  for (uint32_t bits = n; bits != 0; bits >>= 1) {
    if (bits & 1u) acc = acc ? mul(*acc, base) : base;
    // Skips the squaring after the top bit, whose result would go unused. For n = 6, acc becomes
    // a² and then a²·a⁴.
    if (bits >> 1) base = mul(base, base);
  }
  return *acc;
}

// Bounds the polynomial alone, term by term: an odd exponent gives a symmetric range, and
// exponents that are all even give one between 0 and c. For 3 + 2t + 4t² this is 3 + [-2, 2] + [0,
// 4] = [1, 9].
ArbBall TaylorModel::range_bound() const {
  ArbBall acc = zero_ball(prec);
  const ArbBall z = zero_ball(prec);
  for (const auto& [k, c] : coeffs) {
    if (all_zero(k)) {
      acc = ArbBall::add(acc, c);
    } else if (any_odd(k)) {
      acc = ArbBall::add(acc, ArbBall::symmetric(c.mag_upper().get(), prec));
    } else {
      acc = ArbBall::add(acc, ArbBall::hull(z, c));
    }
  }
  return acc;
}

ArbBall TaylorModel::enclosure() const { return ArbBall::add(range_bound(), remainder); }

std::expected<void, ValidatedError> TaylorModel::check_finite(std::string_view context) const {
  if (!ball_is_finite(remainder)) return std::unexpected(ValidatedError::not_finite(std::string(context)));
  for (const auto& [k, c] : coeffs)
    if (!ball_is_finite(c)) return std::unexpected(ValidatedError::not_finite(std::string(context)));
  return {};
}

// Returns the midpoint c of the constant coefficient and the model minus c. The coefficient's
// radius stays in the shifted model, so c is a plain number and no uncertainty is lost. A missing
// constant term counts as 0.
std::pair<Mpfr, TaylorModel> TaylorModel::constant_term() const {
  auto it = coeffs.find(Exponents(nvars, 0));
  Mpfr c = it == coeffs.end() ? Mpfr(zero_ball(prec).mid) : Mpfr(it->second.mid);
  ArbBall shift = ArbBall::neg(tight_float_ball(c.get(), prec));
  return {std::move(c), add_constant(*this, shift)};
}

TaylorModel TaylorModel::compose_series(const TaylorModel& h, const std::vector<ArbBall>& a, mpfr_srcptr radius) {
  const uint64_t n = h.order;
  if (a.size() < n + 1) fatal("compose_series needs order + 1 coefficients");
  TaylorModel acc = constant(h.nvars, h.order, a[n], h.prec);
  // Horner's scheme from the top coefficient down: order 2 gives (a2·h + a1)·h + a0. The test
  // before the decrement lets the unsigned i stop after 0.
  for (uint64_t i = n; i-- > 0;) acc = add_constant(mul(acc, h), a[i]);
  // Added after the loop because radius bounds the remainder of the whole series and must not be
  // multiplied by h.
  acc.remainder = ArbBall::add(acc.remainder, ArbBall::symmetric(radius, h.prec));
  return acc;
}

// Computes k! exactly as an integer, so rounding can enter just once, in the conversion to a ball.
ArbBall factorial_ball(uint32_t k, uint32_t prec) {
  mpz_class f;
  mpz_fac_ui(f.get_mpz_t(), k);
  return ArbBall::from_integer(f, prec);
}

}  // namespace quorvane
