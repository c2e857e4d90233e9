/*
 * Implements real balls on MPFR floats, keeping every enclosure by directed rounding. Constructors
 * round a midpoint to nearest and measure or bound the distance lost in the radius. Addition and
 * multiplication compute the midpoint first, then try a quick radius through MagBound and fall
 * back to MPFR arithmetic when that declines. Division and hull instead work on outward-rounded
 * endpoints and rebuild a ball from them. A widening step, proportional to the ball's magnitude
 * and precision, is shared by several constructors and by the bound queries.
 */
#include "validated/arb_ball.hpp"

#include <algorithm>
#include <climits>

#include "base/internal_error.hpp"

namespace quorvane {

// Takes 64 bits so that a sum such as p + guard_bits is tested before it could wrap in 32.
uint32_t checked_prec(uint64_t p) {
  if (p == 0 || p > uint64_t(UINT32_MAX)) fatal("precision out of range");
  if (p > uint64_t(MPFR_PREC_MAX)) fatal("overflow");
  return static_cast<uint32_t>(p);
}

namespace {

Mpfr zero(uint32_t p) {
  Mpfr z(p);
  mpfr_set_zero(z.get(), 1);
  return z;
}

Mpfr infinity(uint32_t p) {
  Mpfr z(p);
  mpfr_set_inf(z.get(), 1);
  return z;
}

bool finite(mpfr_srcptr x) { return mpfr_number_p(x) != 0; }

// |x| · 2^-k rounded up into `into`'s precision: an upper bound of the
// rounding error of a p-bit round-to-nearest result x when k = p.
void add_scaled_abs_up(mpfr_ptr into, mpfr_srcptr x, long k) {
  // At x's own precision the absolute value and the shift are exact outside the underflow range,
  // so normally only the final addition rounds.
  Mpfr t(mpfr_get_prec(x));
  mpfr_abs(t.get(), x, MPFR_RNDN);
  mpfr_mul_2si(t.get(), t.get(), -k, MPFR_RNDU);
  mpfr_add(into, into, t.get(), MPFR_RNDU);
}

// 2 - p, the exponent of the widening factor, never above 0.
long widen_shift(uint32_t p) { return p < 2 ? 0 : long(p) - 2; }

// An upper bound of |x - y| into a p-bit float.
Mpfr abs_diff_up(mpfr_srcptr x, mpfr_srcptr y, uint32_t p) {
  Mpfr d(p);
  // Rounding away from zero keeps |d| at or above the true distance whichever operand is larger;
  // the absolute value then needs no rounding.
  mpfr_sub(d.get(), x, y, MPFR_RNDA);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  return d;
}

// The radius copied into p bits, rounded up.
Mpfr rad_up(mpfr_srcptr r, uint32_t p) {
  Mpfr out(p);
  mpfr_abs(out.get(), r, MPFR_RNDU);
  return out;
}

// Upper bound of x·y for radii and magnitudes: a zero factor wins over an
// infinite one (0 times any real stays 0).
void add_product_up(mpfr_ptr into, mpfr_srcptr x, mpfr_srcptr y) {
  // MPFR's product of 0 and infinity is NaN, which would spoil the whole sum, so a zero factor
  // leaves early.
  if (mpfr_zero_p(x) || mpfr_zero_p(y)) return;
  Mpfr t(mpfr_get_prec(into));
  mpfr_mul(t.get(), x, y, MPFR_RNDU);
  mpfr_add(into, into, t.get(), MPFR_RNDU);
}

}  // namespace

void add_rounding_error(mpfr_ptr rad, mpfr_srcptr mid, uint32_t p, int ternary) {
  // Half a unit in the last place of mid is at most |mid|·2^-p. At p = 53 and mid = 1 both are
  // 2^-53.
  add_scaled_abs_up(rad, mid, p);
  if (ternary == 0 || !(mpfr_zero_p(mid) || mpfr_get_exp(mid) <= mpfr_get_emin())) return;
  // Below the least exponent MPFR flushes to 0 or to the least positive
  // float, which then bounds the error.
  Mpfr least(2);
  mpfr_set_zero(least.get(), 1);
  mpfr_nextabove(least.get());
  mpfr_add(rad, rad, least.get(), MPFR_RNDU);
}

ArbBall ArbBall::whole_line(uint32_t p) {
  p = checked_prec(p);
  return ArbBall(zero(p), infinity(p), p);
}

ArbBall ArbBall::small_int(uint32_t p, long k) { return from_integer(mpz_class(k), p); }

ArbBall ball_from_bounds(mpfr_srcptr lo_in, mpfr_srcptr hi_in, uint32_t p, uint32_t guard_bits) {
  p = checked_prec(p);
  if (mpfr_nan_p(lo_in) || mpfr_nan_p(hi_in)) {
    Mpfr m(p);
    mpfr_set_nan(m.get());
    return ArbBall(std::move(m), infinity(p), p);
  }
  if (!finite(lo_in) || !finite(hi_in)) return ArbBall::whole_line(p);
  mpfr_srcptr lo = lo_in, hi = hi_in;
  if (mpfr_greater_p(lo, hi)) std::swap(lo, hi);
  // The guard bits only bring the midpoint closer to the mean. Enclosure does not depend on them,
  // since the radius is measured from the final midpoint.
  Mpfr s(checked_prec(uint64_t(p) + guard_bits));
  mpfr_add(s.get(), lo, hi, MPFR_RNDN);
  mpfr_div_ui(s.get(), s.get(), 2, MPFR_RNDN);
  Mpfr m(p);
  mpfr_set(m.get(), s.get(), MPFR_RNDN);
  // Two finite ends can still overflow when summed, and no finite radius could be measured from an
  // infinite midpoint.
  if (!finite(m.get())) return ArbBall::whole_line(p);
  Mpfr r1(p), r2(p);
  // Distances are taken from the rounded midpoint, so its rounding is already covered. With p = 2
  // and ends 1 and 1.25, the sum 2.25 rounds to 2, the midpoint is 1 and the radius 0.25.
  mpfr_sub(r1.get(), hi, m.get(), MPFR_RNDU);
  mpfr_sub(r2.get(), m.get(), lo, MPFR_RNDU);
  Mpfr r(p);
  mpfr_max(r.get(), r1.get(), r2.get(), MPFR_RNDU);
  if (mpfr_sgn(r.get()) < 0) mpfr_set_zero(r.get(), 1);
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::make(uint32_t p, double mid_d, double rad_d) {
  p = checked_prec(p);
  Mpfr m(p);
  mpfr_set_d(m.get(), mid_d, MPFR_RNDN);
  Mpfr r(p);
  mpfr_set_d(r.get(), rad_d < 0 ? -rad_d : rad_d, MPFR_RNDU);
  if (mpfr_number_p(m.get())) {
    // 64 bits hold any double exactly, so d measures what rounding to p bits lost. At p = 2, mid
    // 4.5 becomes 4 and the radius grows by 0.5.
    Mpfr exact_mid(64);
    mpfr_set_d(exact_mid.get(), mid_d, MPFR_RNDN);
    Mpfr d = abs_diff_up(exact_mid.get(), m.get(), 64);
    mpfr_add(r.get(), r.get(), d.get(), MPFR_RNDU);
  }
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::exact(uint32_t p, double x) { return make(p, x, 0.0); }

ArbBall ArbBall::from_rational(const mpq_class& q, uint32_t p) {
  p = checked_prec(p);
  Mpfr m(p);
  mpfr_set_q(m.get(), q.get_mpq_t(), MPFR_RNDN);
  // The distance is formed in exact rational arithmetic, so only its conversion to the radius
  // rounds. For 1/3 at 2 bits the midpoint is 3/8, the distance 1/24 and the radius 3/64.
  mpq_class m_exact;
  mpfr_get_q(m_exact.get_mpq_t(), m.get());
  mpq_class d = abs(q - m_exact);
  Mpfr r(p);
  mpfr_set_q(r.get(), d.get_mpq_t(), MPFR_RNDU);
  return ArbBall(std::move(m), std::move(r), p);
}

ArbBall ArbBall::from_integer(const mpz_class& n, uint32_t p) {
  p = checked_prec(p);
  Mpfr m(p);
  mpfr_set_z(m.get(), n.get_mpz_t(), MPFR_RNDN);
  Mpfr r(p);
  // The midpoint may lie on either side of n, so rounding away from zero is what makes the
  // absolute value an upper bound. An integer that fits in p bits gets radius 0.
  mpfr_sub_z(r.get(), m.get(), n.get_mpz_t(), MPFR_RNDA);
  mpfr_abs(r.get(), r.get(), MPFR_RNDN);
  return ArbBall(std::move(m), std::move(r), p);
}

namespace {
// The value x rounded to nearest at p bits, with the rounding distance as radius.
ArbBall rounded_float(mpfr_srcptr x, uint32_t p) {
  p = checked_prec(p);
  Mpfr m(p);
  mpfr_set(m.get(), x, MPFR_RNDN);
  Mpfr r = abs_diff_up(x, m.get(), p);
  return ArbBall(std::move(m), std::move(r), p);
}
}  // namespace

// Adds the full widening margin to the measured distance, and turns a NaN or infinite x into the
// whole line.
ArbBall ArbBall::from_float(mpfr_srcptr x, uint32_t p) { return widened(rounded_float(x, p)); }

// Adds only |mid|·2^-p to the measured distance. A non-finite midpoint is kept and gets an
// infinite radius, unlike in from_float.
ArbBall ArbBall::from_float_guarded(mpfr_srcptr v, uint32_t p) {
  ArbBall b = rounded_float(v, p);
  b.add_mid_error();
  return b;
}

ArbBall ArbBall::from_endpoints(mpfr_srcptr lo, mpfr_srcptr hi, uint32_t p) {
  return widened(ball_from_bounds(lo, hi, p));
}

ArbBall ArbBall::from_endpoints_guarded(mpfr_srcptr a, mpfr_srcptr b, uint32_t p) {
  ArbBall out = ball_from_bounds(a, b, p, 32);
  // The same margin as widened(), applied in place so that a NaN midpoint from NaN ends survives
  // with its infinite radius instead of becoming the whole line.
  if (finite(out.mid.get()) && finite(out.rad.get())) {
    Mpfr u(p);
    mpfr_abs(u.get(), out.mid.get(), MPFR_RNDU);
    mpfr_add(u.get(), u.get(), out.rad.get(), MPFR_RNDU);
    add_scaled_abs_up(out.rad.get(), u.get(), widen_shift(p));
  }
  out.add_mid_error();
  return out;
}

ArbBall ArbBall::from_endpoints_outward(mpfr_srcptr a, mpfr_srcptr b, uint32_t p) {
  p = checked_prec(p);
  Mpfr s(p + 32);
  mpfr_add(s.get(), a, b, MPFR_RNDN);
  mpfr_div_ui(s.get(), s.get(), 2, MPFR_RNDN);
  Mpfr mid(p);
  mpfr_set(mid.get(), s.get(), MPFR_RNDN);
  Mpfr d1(p + 32), d2(p + 32);
  // Both distances are measured from the rounded midpoint and rounded up, then the larger is
  // rounded up again into p bits, so both ends stay covered.
  mpfr_sub(d1.get(), b, mid.get(), MPFR_RNDU);
  mpfr_abs(d1.get(), d1.get(), MPFR_RNDU);
  mpfr_sub(d2.get(), mid.get(), a, MPFR_RNDU);
  mpfr_abs(d2.get(), d2.get(), MPFR_RNDU);
  Mpfr rad(p);
  mpfr_max(rad.get(), d1.get(), d2.get(), MPFR_RNDU);
  // An infinite or NaN end leaves a midpoint that is not a finite number; −∞ and +∞, for instance,
  // sum to NaN.
  if (!mpfr_number_p(mid.get()) || mpfr_nan_p(rad.get())) return whole_line(p);
  return ArbBall(std::move(mid), std::move(rad), p);
}

ArbBall ArbBall::pi(uint32_t p) {
  p = checked_prec(p);
  Mpfr m(p);
  mpfr_const_pi(m.get(), MPFR_RNDN);
  // The radius starts at zero and the widening alone covers the rounding of π. At 1 bit the
  // midpoint is 4 and the radius becomes 4.
  return widened(ArbBall(std::move(m), zero(p), p));
}

ArbBall ArbBall::symmetric(mpfr_srcptr x, uint32_t p) {
  p = checked_prec(p);
  return widened(ArbBall(zero(p), rad_up(x, p), p));
}

namespace {

bool finite_radii(const ArbBall& a, const ArbBall& b) {
  return mpfr_number_p(a.rad.get()) && mpfr_number_p(b.rad.get()) && mpfr_number_p(a.mid.get()) &&
         mpfr_number_p(b.mid.get());
}

}  // namespace

// The quick last step of add() and mul(). On false they go on to build the radius with MPFR
// operations, so the result must still be untouched here.
bool finish_radius(ArbBall& out, MagBound others, int ternary) {
  mpfr_srcptr m = out.mid.get();
  if (!mpfr_number_p(m)) return false;
  // An inexact result at the bottom of the exponent range can be off by more than |m|·2^-prec, so
  // the relative bound below would not hold.
  if (ternary != 0 && (mpfr_zero_p(m) || mpfr_get_exp(m) <= mpfr_get_emin())) return false;
  MagBound::add(others, MagBound::of_abs(m).scaled(-int64_t(out.prec))).store(out.rad.get());
  return true;
}

ArbBall ArbBall::add(const ArbBall& a, const ArbBall& b) {
  ArbBall out(checked_prec(std::max(a.prec, b.prec)));
  const uint32_t p = out.prec;
  int ternary = mpfr_add(out.mid.get(), a.mid.get(), b.mid.get(), MPFR_RNDN);
  if (finite_radii(a, b) &&
      finish_radius(out, MagBound::add(MagBound::of_abs(a.rad.get()), MagBound::of_abs(b.rad.get())), ternary))
    return out;
  // Reached when an operand has a non-finite part, or when the sum overflowed or underflowed.
  mpfr_add(out.rad.get(), a.rad.get(), b.rad.get(), MPFR_RNDU);
  add_rounding_error(out.rad.get(), out.mid.get(), p, ternary);
  return out;
}

// Negation flips the midpoint without rounding and leaves the radius alone, so the bound from
// add() holds for the difference too.
ArbBall ArbBall::sub(const ArbBall& a, const ArbBall& b) { return add(a, neg(b)); }

ArbBall ArbBall::mul(const ArbBall& a, const ArbBall& b) {
  ArbBall out(checked_prec(std::max(a.prec, b.prec)));
  const uint32_t p = out.prec;
  int ternary = mpfr_mul(out.mid.get(), a.mid.get(), b.mid.get(), MPFR_RNDN);
  // |xy - ab| <= |a|·rb + |b|·ra + ra·rb for |x - a| <= ra, |y - b| <= rb.
  if (finite_radii(a, b)) {
    const MagBound am = MagBound::of_abs(a.mid.get()), bm = MagBound::of_abs(b.mid.get());
    const MagBound ar = MagBound::of_abs(a.rad.get()), br = MagBound::of_abs(b.rad.get());
    const MagBound spread =
        MagBound::add(MagBound::add(MagBound::mul(am, br), MagBound::mul(bm, ar)), MagBound::mul(ar, br));
    if (finish_radius(out, spread, ternary)) return out;
  }
  Mpfr am(mpfr_get_prec(a.mid.get())), bm(mpfr_get_prec(b.mid.get()));
  mpfr_abs(am.get(), a.mid.get(), MPFR_RNDN);
  mpfr_abs(bm.get(), b.mid.get(), MPFR_RNDN);
  // The radius is summed up from zero here, with zero factors skipped: exact 0 times the whole
  // line stays exactly 0.
  mpfr_set_zero(out.rad.get(), 1);
  add_product_up(out.rad.get(), am.get(), b.rad.get());
  add_product_up(out.rad.get(), bm.get(), a.rad.get());
  add_product_up(out.rad.get(), a.rad.get(), b.rad.get());
  add_rounding_error(out.rad.get(), out.mid.get(), p, ternary);
  return out;
}

ArbBall ArbBall::neg(ArbBall a) {
  mpfr_neg(a.mid.get(), a.mid.get(), MPFR_RNDN);
  return a;
}

std::optional<ArbBall> ArbBall::checked_div(const ArbBall& a, const ArbBall& b) {
  // Tested on the outward-rounded ends, so a divisor that comes very close to 0 may be refused as
  // well.
  if (b.contains_f64(0.0)) return std::nullopt;
  uint32_t p = checked_prec(std::max(a.prec, b.prec));
  Mpfr alo = a.lo(), ahi = a.hi(), blo = b.lo(), bhi = b.hi();
  // With 0 outside the divisor the quotient is monotone in each operand, so its extremes lie at
  // the four corners. [1, 2] / [−4, −2] gives −1/4, −1/2, −1/2 and −1, hence [−1, −1/4].
  mpfr_srcptr num[4] = {alo.get(), alo.get(), ahi.get(), ahi.get()};
  mpfr_srcptr den[4] = {blo.get(), bhi.get(), blo.get(), bhi.get()};
  Mpfr lo(p), hi(p), qd(p), qu(p);
  for (int i = 0; i < 4; ++i) {
    mpfr_div(qd.get(), num[i], den[i], MPFR_RNDD);
    mpfr_div(qu.get(), num[i], den[i], MPFR_RNDU);
    // Infinite ends can meet as ∞/∞, which has no usable bound.
    if (mpfr_nan_p(qd.get()) || mpfr_nan_p(qu.get())) return std::nullopt;
    // The first corner seeds both bounds. All these floats have p bits, so the copies are exact
    // and the directed rounding is kept.
    if (i == 0 || mpfr_less_p(qd.get(), lo.get())) mpfr_set(lo.get(), qd.get(), MPFR_RNDN);
    if (i == 0 || mpfr_greater_p(qu.get(), hi.get())) mpfr_set(hi.get(), qu.get(), MPFR_RNDN);
  }
  return ball_from_bounds(lo.get(), hi.get(), p);
}

std::expected<ArbBall, ValidatedError> ArbBall::try_div(const ArbBall& a, const ArbBall& b) {
  if (auto q = checked_div(a, b)) return std::move(*q);
  return std::unexpected(ValidatedError{ValidatedError::DomainViolation{"division by an interval containing zero"}});
}

// Accounts for a midpoint rounded to nearest by adding |mid|·2^-prec to the radius; a NaN or
// infinite midpoint makes the radius infinite.
void ArbBall::add_mid_error() {
  if (mpfr_number_p(mid.get())) {
    add_scaled_abs_up(rad.get(), mid.get(), prec);
  } else {
    rad = infinity(prec);
  }
}

// Grows the radius by (|mid| + rad)·2^(2 − prec), so at 53 bits by 2^-51 of the largest magnitude.
// The sum is formed before the radius changes, and a non-finite part yields the whole line.
ArbBall ArbBall::widened(ArbBall b) {
  if (!finite(b.mid.get()) || !finite(b.rad.get())) return whole_line(b.prec);
  Mpfr u(b.prec);
  mpfr_abs(u.get(), b.mid.get(), MPFR_RNDU);
  mpfr_add(u.get(), u.get(), b.rad.get(), MPFR_RNDU);
  add_scaled_abs_up(b.rad.get(), u.get(), widen_shift(b.prec));
  return b;
}

Mpfr ArbBall::lo() const {
  Mpfr out(prec);
  mpfr_sub(out.get(), mid.get(), rad.get(), MPFR_RNDD);
  return out;
}

Mpfr ArbBall::hi() const {
  Mpfr out(prec);
  mpfr_add(out.get(), mid.get(), rad.get(), MPFR_RNDU);
  return out;
}

// Rounded down twice, first to prec bits and then to a double, so the result never exceeds the
// true lower end.
double ArbBall::lower_f64() const { return mpfr_get_d(lo().get(), MPFR_RNDD); }
double ArbBall::upper_f64() const { return mpfr_get_d(hi().get(), MPFR_RNDU); }

bool ArbBall::contains_f64(double v) const {
  if (v != v) return false;
  // The ends are rounded outward, so a point just outside the ball may be reported as inside, but
  // not the reverse. A NaN end answers false.
  Mpfr l = lo(), h = hi();
  if (mpfr_nan_p(l.get()) || mpfr_nan_p(h.get())) return false;
  return mpfr_cmp_d(l.get(), v) <= 0 && mpfr_cmp_d(h.get(), v) >= 0;
}

bool ArbBall::contains_zero() const { return contains_f64(0.0); }

// Looser than lo(), because the widening margin is added before the end is taken.
Mpfr ArbBall::lower_bound() const { return widened(*this).lo(); }
Mpfr ArbBall::upper_bound() const { return widened(*this).hi(); }

// An upper bound of |x| over the ball: |mid| + rad plus the widening margin. For −3 ± 1 that is 4
// plus 4·2^(2 − prec).
Mpfr ArbBall::mag_upper() const {
  Mpfr t(prec);
  mpfr_abs(t.get(), mid.get(), MPFR_RNDU);
  mpfr_add(t.get(), t.get(), rad.get(), MPFR_RNDU);
  Mpfr out(t);
  add_scaled_abs_up(out.get(), t.get(), widen_shift(prec));
  return out;
}

// A lower bound of |x| over the ball: 0 when the ends straddle or touch zero, else the smaller end
// magnitude less the widening margin. For [2, 4] at 4 bits the margin is 2·2^-2 = 0.5 and the
// result 1.5.
Mpfr ArbBall::mig_lower() const {
  Mpfr l = lo(), h = hi();
  bool nan = mpfr_nan_p(l.get()) || mpfr_nan_p(h.get());
  if (!nan && mpfr_sgn(l.get()) <= 0 && mpfr_sgn(h.get()) >= 0) return zero(prec);
  Mpfr al(prec), ah(prec), m(prec);
  mpfr_abs(al.get(), l.get(), MPFR_RNDN);
  mpfr_abs(ah.get(), h.get(), MPFR_RNDN);
  mpfr_set(m.get(), mpfr_less_p(al.get(), ah.get()) ? al.get() : ah.get(), MPFR_RNDN);
  Mpfr t(prec);
  // The margin is rounded up and the difference down, so both errors push the bound toward zero.
  // At 1 or 2 bits the margin equals m and the result is 0.
  mpfr_mul_2si(t.get(), m.get(), -widen_shift(prec), MPFR_RNDU);
  Mpfr r(prec);
  mpfr_sub(r.get(), m.get(), t.get(), MPFR_RNDD);
  if (mpfr_sgn(r.get()) < 0) mpfr_set_zero(r.get(), 1);
  return r;
}

Mpfr ArbBall::diameter_upper() const {
  Mpfr d(prec);
  mpfr_mul_ui(d.get(), rad.get(), 2, MPFR_RNDU);
  Mpfr out(d);
  add_scaled_abs_up(out.get(), d.get(), widen_shift(prec));
  return out;
}

// Covers any gap between the operands as well: [0, 1] and [3, 4] give [0, 4], slightly widened by
// from_endpoints.
ArbBall ArbBall::hull(const ArbBall& a, const ArbBall& b) {
  Mpfr alo = a.lo(), blo = b.lo(), ahi = a.hi(), bhi = b.hi();
  mpfr_srcptr lo = mpfr_less_p(alo.get(), blo.get()) ? alo.get() : blo.get();
  mpfr_srcptr hi = mpfr_greater_p(ahi.get(), bhi.get()) ? ahi.get() : bhi.get();
  return from_endpoints(lo, hi, std::max(a.prec, b.prec));
}

// A ball whose lower end is already non-negative comes back unchanged, at its own precision.
ArbBall ArbBall::clamp_nonnegative(ArbBall b) {
  Mpfr l = b.lo();
  if (!mpfr_nan_p(l.get()) && mpfr_sgn(l.get()) >= 0) return b;
  // The ball [0, hi] at the refiner's working precision; h is rounded up so
  // that 2h still reaches hi.
  Mpfr h(192);
  mpfr_div_ui(h.get(), b.hi().get(), 2, MPFR_RNDU);
  Mpfr r(h);
  // Equal midpoint and radius put the lower end at exactly 0: [−1, 3] becomes 1.5 ± 1.5.
  return ArbBall(std::move(h), std::move(r), 192);
}

Mpfr pow_mag_upper(uint64_t n, uint32_t p, const ArbBall& x) {
  p = checked_prec(p);
  // The exponent used below is n + 1, which must not wrap to 0 in an unsigned long.
  if (n >= uint64_t(ULONG_MAX)) fatal("overflow");
  const Mpfr mag = x.mag_upper();
  Mpfr out(p);
  // The magnitude carries the precision of x, so copying it into p bits must round up to remain a
  // bound.
  mpfr_set(out.get(), mag.get(), MPFR_RNDU);
  // A non-negative base raised with upward rounding bounds the power from above.
  mpfr_pow_ui(out.get(), out.get(), static_cast<unsigned long>(n + 1), MPFR_RNDU);
  return out;
}

}  // namespace quorvane
