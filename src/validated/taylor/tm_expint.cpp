/*
 * Evaluates Ei, Ci, Chi and li on Taylor models, and sums the power series that Si and Shi also
 * use. The series Σ ± x^i/(i·i!) is cut by a bound on |x|, evaluated by Horner on the argument's
 * model, and widened by a tail ball. Functions singular at 0 add γ and a logarithm, which is taken
 * first so that a bad domain fails before the series is summed; li goes through log and then Ei.
 */
#include "validated/taylor/tm_expint.hpp"

#include <fmt/format.h>
#include <gmpxx.h>

#include <cmath>

#include "validated/taylor/tm_elementary.hpp"

namespace quorvane {

namespace {

// Si and Shi have only odd powers, Ci and Chi only even ones, and Ei has them all.
bool keeps(ExpIntegralSeries kind, uint64_t i) {
  switch (kind) {
    case ExpIntegralSeries::Ei: return true;
    case ExpIntegralSeries::Si:
    case ExpIntegralSeries::Shi: return i % 2 == 1;
    case ExpIntegralSeries::Ci:
    case ExpIntegralSeries::Chi: return i % 2 == 0;
  }
  return false;
}

// Signs alternate among the kept powers: Si has + at 1, - at 3, + at 5, and Ci has - at 2, + at 4.
// For Si, i must be at least 1 or i - 1 wraps around.
bool negative(ExpIntegralSeries kind, uint64_t i) {
  if (kind == ExpIntegralSeries::Si) return ((i - 1) / 2) % 2 == 1;
  if (kind == ExpIntegralSeries::Ci) return (i / 2) % 2 == 1;
  return false;
}

// A NaN lower bound goes on to tm_log, whose own domain check rejects it.
TmResult log_positive(const TaylorModel& u, std::string_view name) {
  const Mpfr lo = u.enclosure().lower_bound();
  if (mpfr_nan_p(lo.get()) || mpfr_sgn(lo.get()) > 0) return tm_log(u);
  return domain_error(fmt::format("{}(x) is complex for x ≤ 0", name));
}

TmResult ci_chi(const TaylorModel& u, std::string_view name, ExpIntegralSeries kind) {
  auto l = log_positive(u, name);
  if (!l) return l;
  auto s = exp_integral_series(u, kind);
  if (!s) return s;
  return TaylorModel::add(TaylorModel::add_constant(*l, euler_gamma_ball(u.prec)), *s);
}

}  // namespace

ArbBall euler_gamma_ball(uint32_t p) {
  Mpfr g(p + 32);
  mpfr_const_euler(g.get(), MPFR_RNDN);
  // Correctly rounded at p + 32 bits, so within 2^-(p+31)·|γ| of γ; from_float
  // adds the rounding to p bits and a wider margin still.
  return ArbBall::from_float(g.get(), p);
}

TmResult exp_integral_series(const TaylorModel& u, ExpIntegralSeries kind) {
  const uint32_t p = u.prec, wp = p + 32;
  const ArbBall e = u.enclosure();
  if (!ball_is_finite(e)) return not_finite_error("exponential-integral argument");
  const Mpfr m = e.mag_upper();
  const double md = mpfr_get_d(m.get(), MPFR_RNDN);
  if (!std::isfinite(md)) return not_finite_error("exponential-integral argument enclosure");
  Mpfr eps(wp), mw(wp), pw(wp), term(wp), fact_f(wp);
  // The cutoff scales with e^|x|, the growth of the series, and lies 4 bits below the working
  // precision. It only decides when to stop; the tail bound itself is computed separately.
  mpfr_set_d(eps.get(), std::max(std::exp(md), 1.0), MPFR_RNDU);
  mpfr_div_2ui(eps.get(), eps.get(), p + 4, MPFR_RNDN);
  // Successive terms have ratio m·i/(i + 1)², which is below 1/2 once i >= 2m. The extra 2 also
  // absorbs the rounding of m to double.
  const double n0 = 2 * md + 2;
  mpfr_set(mw.get(), m.get(), MPFR_RNDU);
  mpfr_set_ui(pw.get(), 1, MPFR_RNDN);
  mpz_class fact = 1;
  std::vector<ArbBall> coeffs;  // coefficient of degree i at index i - 1
  Mpfr tail(p);
  for (uint64_t i = 1;; ++i) {
    fact *= i;
    // Powers round up and the divisor down, so term is an upper bound of |x|^i/(i·i!).
    mpfr_mul(pw.get(), pw.get(), mw.get(), MPFR_RNDU);
    mpfr_set_z(fact_f.get(), fact.get_mpz_t(), MPFR_RNDD);
    mpfr_mul_ui(fact_f.get(), fact_f.get(), i, MPFR_RNDD);
    mpfr_div(term.get(), pw.get(), fact_f.get(), MPFR_RNDU);
    if (!mpfr_number_p(term.get())) return not_finite_error("exponential-integral series term");
    // Requiring i >= 2 guarantees that at least one coefficient is stored before Horner reads
    // coeffs.back().
    if (i >= 2 && double(i) >= n0 && mpfr_lessequal_p(term.get(), eps.get())) {
      // From degree i on the terms fall at least by half each: twice T_i covers them.
      mpfr_mul_2ui(term.get(), term.get(), 1, MPFR_RNDU);
      // The bound sums absolute values over all degrees, so it also covers the kinds that skip
      // powers or alternate signs.
      mpfr_set(tail.get(), term.get(), MPFR_RNDU);
      break;
    }
    if (i == 257)
      return not_finite_error(fmt::format(
          "exponential-integral series over an argument enclosure of magnitude {:.3f}: the origin-centred expansion "
          "would need more than {} terms, and subdividing the box does not reduce |x|",
          md, 256));
    if (keeps(kind, i)) {
      // The exact rational 1/(i·i!) is rounded just once; i = 3 gives 1/18, negated for Si.
      mpq_class c(mpz_class(1), fact * i);
      if (negative(kind, i)) c = -c;
      coeffs.push_back(ArbBall::from_rational(c, p));
    } else {
      // A zero holds the place of a skipped power, so index and degree stay in step for Horner.
      coeffs.push_back(zero_ball(p));
    }
  }
  // With three coefficients this builds ((c3·u + c2)·u + c1)·u. The last multiplication is needed
  // because the series has no constant term. Degrees above u.order pass into the remainder inside
  // mul.
  TaylorModel acc = TaylorModel::constant(u.nvars, u.order, coeffs.back(), p);
  for (size_t k = coeffs.size() - 1; k-- > 0;) acc = TaylorModel::add_constant(TaylorModel::mul(acc, u), coeffs[k]);
  acc = TaylorModel::mul(acc, u);
  return TaylorModel::add(acc, TaylorModel::constant(u.nvars, u.order, ArbBall::symmetric(tail.get(), p), p));
}

TmResult tm_ei(const TaylorModel& u) {
  const ArbBall e = u.enclosure();
  const Mpfr lo = e.lower_bound(), hi = e.upper_bound();
  // The error is the default and is replaced only when the enclosure is strictly on one side of
  // zero. A negative box takes log(-u), which is log|x|, while the series below still uses u
  // itself.
  TmResult l = std::unexpected(ValidatedError::domain("Ei has a logarithmic singularity the box straddles"));
  if (mpfr_number_p(lo.get()) && mpfr_sgn(lo.get()) > 0) l = tm_log(u);
  else if (mpfr_number_p(hi.get()) && mpfr_sgn(hi.get()) < 0) l = tm_log(TaylorModel::neg(u));
  if (!l) return l;
  auto s = exp_integral_series(u, ExpIntegralSeries::Ei);
  if (!s) return s;
  return TaylorModel::add(TaylorModel::add_constant(*l, euler_gamma_ball(u.prec)), *s);
}

// Uses li(x) = Ei(log x), so the singularity at x = 1 becomes the one of Ei at 0. A box touching 1
// is refused here, and tm_ei still refuses if the log model's wider enclosure reaches 0.
TmResult tm_li(const TaylorModel& u) {
  const ArbBall e = u.enclosure();
  const Mpfr lo = e.lower_bound(), hi = e.upper_bound();
  if (!mpfr_nan_p(lo.get()) && mpfr_sgn(lo.get()) <= 0) return domain_error("li(x) is complex for x < 0");
  if (!mpfr_nan_p(lo.get()) && mpfr_cmp_ui(lo.get(), 1) <= 0 && !mpfr_nan_p(hi.get()) && mpfr_cmp_ui(hi.get(), 1) >= 0)
    return domain_error("li has a logarithmic singularity at x = 1 that the box straddles");
  auto l = tm_log(u);
  if (!l) return l;
  return tm_ei(*l);
}

TmResult tm_ci(const TaylorModel& u) { return ci_chi(u, "Ci", ExpIntegralSeries::Ci); }
TmResult tm_chi(const TaylorModel& u) { return ci_chi(u, "Chi", ExpIntegralSeries::Chi); }

}  // namespace quorvane
