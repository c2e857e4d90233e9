/*
 * Two independent helpers in ball arithmetic: one integrates a univariate Taylor model over [-1,
 * 1], the other shrinks a collar next to an endpoint until the leading coefficient outweighs the
 * remaining terms and so fixes the sign.
 */
#include "validated/bounds/quadrature.hpp"

#include "validated/taylor/series_rule.hpp"

namespace quorvane {

std::expected<ArbBall, ValidatedError> integrate_normalized_1d(const TaylorModel& x) {
  if (x.nvars != 1)
    return std::unexpected(ValidatedError::invalid("integrate_normalized_1d requires a univariate Taylor model"));
  const uint32_t p = x.prec;
  const ArbBall two = int_ball(2, p);
  ArbBall sum = zero_ball(p);
  for (const auto& [k, c] : x.coeffs) {
    const uint32_t e = k[0];
    if (e % 2 == 1) continue;  // ∫ t^e over [-1, 1] vanishes for odd e
    // An even power contributes 2c/(e + 1); for example 3t^2 gives 2·3/3 = 2.
    auto q = ArbBall::try_div(ArbBall::mul(two, c), int_ball(long(e) + 1, p));
    if (!q) return std::unexpected(q.error());
    sum = ArbBall::add(sum, *q);
  }
  // The remainder ball applies across an interval of length 2, hence the factor.
  return ArbBall::add(sum, ArbBall::mul(two, x.remainder));
}

CollarSign sign_on_endpoint_collar(const EndpointExpansion& d, uint32_t prec) {
  const Mpfr lo = d.lead.lower_bound(), hi = d.lead.upper_bound();
  CollarSignKind sign;
  Mpfr margin(prec);
  if (mpfr_number_p(lo.get()) && mpfr_sgn(lo.get()) > 0) {
    sign = CollarSignKind::Positive;
    margin = lo;
  } else if (mpfr_number_p(hi.get()) && mpfr_sgn(hi.get()) < 0) {
    sign = CollarSignKind::Negative;
    // Rounding down keeps the margin from exceeding the lead's true distance from zero.
    mpfr_neg(margin.get(), hi.get(), MPFR_RNDD);
  } else {
    return {CollarSignKind::Undecided, Mpfr(prec)};
  }
  Mpfr delta = d.width;
  const int64_t tail_exp = int64_t(d.remainder_order - d.k);
  // Halves the width until the margin strictly exceeds the tail's upper bound. With margin 1, next
  // = {4}, remainder 0 and width 1, the tails are 4, 2, 1 and 0.5, so 1/8 is returned.
  for (int attempt = 0; attempt < 240; ++attempt) {
    const ArbBall r = ArbBall::from_float(delta.get(), prec);
    ArbBall s = zero_ball(prec);
    for (size_t j = 0; j < d.next.size(); ++j) s = ArbBall::add(s, ArbBall::mul(d.next[j], ArbBall::powi(r, int64_t(j + 1))));
    s = ArbBall::add(s, ArbBall::mul(d.remainder, ArbBall::powi(r, tail_exp)));
    if (mpfr_greater_p(margin.get(), s.upper_bound().get())) return {sign, std::move(delta)};
    mpfr_div_2ui(delta.get(), delta.get(), 1, MPFR_RNDN);
    // Halving can underflow to zero, which would leave no collar, so the search ends undecided.
    if (!(mpfr_sgn(delta.get()) > 0)) break;
  }
  return {CollarSignKind::Undecided, Mpfr(prec)};
}

}  // namespace quorvane
