/*
 * The fixed steps before and after the body of a one-argument Taylor rule. series_point gathers
 * what the body needs into a SeriesPoint, and finish_series takes the same point back, since the
 * coefficients hold for its centred model h. The helpers build balls and remainder radii for the
 * rule bodies.
 */
#include "validated/taylor/series_rule.hpp"

#include <fmt/format.h>

#include "validated/ball_special.hpp"

namespace quorvane {

ArbBall int_ball(long k, uint32_t p) { return ArbBall::small_int(p, k); }
ArbBall float_ball(mpfr_srcptr x, uint32_t p) { return ArbBall::from_float(x, p); }

// Multiplying as balls and taking the upper end keeps rounding from making the radius too small.
// It bounds the remainder's size as long as d encloses a non-negative factor.
Mpfr lagrange_radius(const ArbBall& d, mpfr_srcptr m, uint32_t p) {
  return ArbBall::mul(d, ArbBall::from_float(m, p)).upper_bound();
}

std::expected<ArbBall, ValidatedError> divide(const ArbBall& a, const ArbBall& b) { return ArbBall::try_div(a, b); }

Mpfr unit_derivative_radius(const SeriesPoint& s) {
  // (n+1)! is a positive integer ball, so the quotient always exists.
  return lagrange_radius(*divide(int_ball(1, s.p), factorial_ball(uint32_t(s.n + 1), s.p)), s.m.get(), s.p);
}

std::expected<void, ValidatedError> special_function_precision(const SeriesPoint& s, std::string_view name) {
  // Matches the working precision in bracketed: p = 100 with a 100-bit c gives 132 bits, while a c
  // of 200 bits raises it to 200.
  const mpfr_prec_t wp = std::max<mpfr_prec_t>(mpfr_prec_t(s.p) + 32, mpfr_get_prec(s.c.get()));
  if (wp <= kMaxSpecialFunctionPrec) return {};
  return std::unexpected(ValidatedError::invalid(
      fmt::format("{} would be evaluated at {} bits; special functions are evaluated at up to {} bits (a precision "
                  "of at most {})",
                  name, wp, kMaxSpecialFunctionPrec, kMaxSpecialFunctionPrec - 32)));
}

std::expected<SeriesPoint, ValidatedError> series_point(const TaylorModel& x, std::string_view arg_text) {
  // Checked before the split, which takes a midpoint that must be a number.
  if (auto ok = x.check_finite(arg_text); !ok) return std::unexpected(ok.error());
  auto [c, h] = x.constant_term();
  // h still carries the radius of the constant term and the remainder of x, so Eh covers all of x
  // - c and not just the polynomial part.
  ArbBall eh = ArbBall::add(h.range_bound(), h.remainder);
  ArbBall e = ArbBall::add(ArbBall::from_float(c.get(), x.prec), eh);
  ArbBall cb = ArbBall::from_float(c.get(), x.prec);
  Mpfr m = pow_mag_upper(x.order, x.prec, eh);
  return SeriesPoint{x.order, x.prec, std::move(c), std::move(h), std::move(eh), std::move(e), std::move(cb),
                     std::move(m)};
}

TmResult finish_series(const SeriesPoint& s, const SeriesExpansion& e, std::string_view result_text) {
  TaylorModel y = TaylorModel::compose_series(s.h, e.coeffs, e.radius.get());
  // Finite inputs can still overflow during the composition, so the result is checked again.
  if (auto ok = y.check_finite(result_text); !ok) return std::unexpected(ok.error());
  return y;
}

}  // namespace quorvane
