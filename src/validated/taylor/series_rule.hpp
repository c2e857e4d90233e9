#pragma once
// The frame every one-argument Taylor-model rule follows: check the argument,
// split it into expansion point c and centred model h, enclose x - c (Eh) and
// x (E), let the rule give the Taylor coefficients at c and a Lagrange (or
// Cauchy) remainder radius, compose, and check the result.
#include <algorithm>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "validated/taylor/taylor_model.hpp"

namespace quorvane {

using TmResult = std::expected<TaylorModel, ValidatedError>;

struct SeriesPoint {
  uint64_t n;  // the model's order
  uint32_t p;  // the model's precision
  Mpfr c;      // expansion point
  TaylorModel h;
  ArbBall eh;  // encloses x - c over the box
  ArbBall e;   // encloses x over the box; contains c
  ArbBall cb;  // the ball of c at p
  Mpfr m;      // upper bound of |Eh|^(n+1)
};

struct SeriesExpansion {
  std::vector<ArbBall> coeffs;  // a_0 .. a_n at c
  Mpfr radius;                  // bound of the Taylor remainder over E
};

using SeriesBody = std::expected<SeriesExpansion, ValidatedError> (*)(const SeriesPoint&, const void*);

std::expected<SeriesPoint, ValidatedError> series_point(const TaylorModel& x, std::string_view arg_text);
TmResult finish_series(const SeriesPoint& s, const SeriesExpansion& e, std::string_view result_text);

template <class Body>
TmResult series_rule(const TaylorModel& x, std::string_view arg_text, std::string_view result_text, Body&& body) {
  auto s = series_point(x, arg_text);
  if (!s) return std::unexpected(s.error());
  std::expected<SeriesExpansion, ValidatedError> e = body(*s);
  if (!e) return std::unexpected(e.error());
  return finish_series(*s, *e, result_text);
}

// The working precision of a special-function call at the expansion point,
// refused past what such calls may cost (see kMaxSpecialFunctionPrec).
std::expected<void, ValidatedError> special_function_precision(const SeriesPoint& s, std::string_view name);

// f(x) enclosed from a correctly rounded MPFR function f(rop, x, rnd),
// evaluated rounding down and up at 32 bits above p (x taken exactly). The
// budget is polled first: such a call cannot be interrupted.
template <class F>
ArbBall bracketed(F&& f, mpfr_srcptr x, uint32_t p) {
  budget_poll();
  const mpfr_prec_t wp = std::max<mpfr_prec_t>(mpfr_prec_t(p) + 32, mpfr_get_prec(x));
  Mpfr xw(wp), lo(wp), hi(wp);
  mpfr_set(xw.get(), x, MPFR_RNDN);
  f(lo.get(), xw.get(), MPFR_RNDD);
  f(hi.get(), xw.get(), MPFR_RNDU);
  if (!mpfr_number_p(lo.get()) || !mpfr_number_p(hi.get())) return ArbBall::whole_line(p);
  return ArbBall::from_endpoints_outward(lo.get(), hi.get(), p);
}

// Small helpers shared by the rules.
ArbBall int_ball(long k, uint32_t p);
ArbBall float_ball(mpfr_srcptr x, uint32_t p);
// The upper end of d·m, the remainder radius of the Lagrange form.
Mpfr lagrange_radius(const ArbBall& d, mpfr_srcptr m, uint32_t p);
std::expected<ArbBall, ValidatedError> divide(const ArbBall& a, const ArbBall& b);
// The Lagrange radius M/(n+1)! of a function whose every derivative is bounded by 1.
Mpfr unit_derivative_radius(const SeriesPoint& s);
inline std::unexpected<ValidatedError> domain_error(std::string text) {
  return std::unexpected(ValidatedError::domain(std::move(text)));
}
inline std::unexpected<ValidatedError> not_finite_error(std::string text) {
  return std::unexpected(ValidatedError::not_finite(std::move(text)));
}

}  // namespace quorvane
