// Float and exact views of root intervals, and refinement into a ball.
#include <cmath>

#include "flint/poly.hpp"
#include "poly/real_roots.hpp"

namespace quorvane {

double RootInterval::lo_f64() const { return mpq_get_d(lo.get_mpq_t()); }
double RootInterval::hi_f64() const { return mpq_get_d(hi.get_mpq_t()); }

std::pair<std::string, std::string> RootInterval::lo_exact() const {
  return {lo.get_num().get_str(10), lo.get_den().get_str(10)};
}
std::pair<std::string, std::string> RootInterval::hi_exact() const {
  return {hi.get_num().get_str(10), hi.get_den().get_str(10)};
}

namespace {

ArbBall make_ball(uint32_t w, double mid, double rad) {
  ArbBall b{Mpfr(w), Mpfr(w), w};
  mpfr_set_d(b.mid.get(), mid, MPFR_RNDN);
  mpfr_set_d(b.rad.get(), rad, MPFR_RNDN);
  return b;
}

// r as a double, rounded upward.
double round_up(const mpq_class& r) {
  double d = mpq_get_d(r.get_mpq_t());
  if (std::isinf(d)) return d;
  if (mpq_class(d) < r) d = std::nextafter(d, INFINITY);
  return d;
}

}  // namespace

ArbBall ball_from_interval(const mpq_class& l, const mpq_class& h, uint32_t prec) {
  const uint32_t w = std::max<uint32_t>(prec, 53);
  const mpq_class c = (l + h) / 2;
  const double m = mpq_get_d(c.get_mpq_t());
  if (!std::isfinite(m)) return make_ball(w, 0.0, INFINITY);
  const mpq_class mq(m);
  const mpq_class r = std::max(mq - l, h - mq);
  const double rad = r <= 0 ? 0.0 : round_up(r);
  return make_ball(w, m, std::fabs(rad));
}

namespace {

// P with every factor (den·x − num) of the root r divided out. Exact over
// the integers: the linear factor is primitive (Gauss's lemma).
FmpzPoly without_root(FmpzPoly P, const mpq_class& r) {
  const FmpzPoly linear = FmpzPoly::from_coefficients({mpz_class(-r.get_num()), r.get_den()});
  while (P.degree() > 0 && eval_denominator_cleared(P, r) == 0) P = FmpzPoly::div(P, linear);
  return P;
}

}  // namespace

RootInterval narrow_root(const UniPoly& p, const RootInterval& iv, uint32_t bits) {
  if (iv.lo == iv.hi || p.poly.degree() < 1) return iv;  // the root itself, or nothing to narrow
  // On the squarefree part every root is a sign change, also one of even
  // multiplicity. The interval is open: a root at an end is another root than
  // the one inside, so it is divided out before the sign test.
  const FmpzPoly P = without_root(without_root(squarefree_part(p.poly), iv.lo), iv.hi);
  mpz_class v_lo = eval_denominator_cleared(P, iv.lo);
  const mpz_class v_hi = eval_denominator_cleared(P, iv.hi);
  if (sgn(v_lo) == sgn(v_hi)) return iv;
  mpq_class eps;
  mpq_set_ui(eps.get_mpq_t(), 1, 1);
  mpq_div_2exp(eps.get_mpq_t(), eps.get_mpq_t(), bits);
  int64_t budget = bits < 2046 ? int64_t(2) * bits + 4 : 4096;
  mpq_class L = iv.lo, H = iv.hi;
  while (H - L > eps) {
    mpq_class m = (L + H) / 2;
    const mpz_class vm = eval_denominator_cleared(P, m);
    if (vm == 0) return {m, m};
    if (sgn(vm) != sgn(v_lo)) {
      H = m;
    } else {
      L = m;
      v_lo = vm;
    }
    if (--budget == 0) break;
  }
  return {L, H};
}

ArbBall refine_root(const UniPoly& p, const RootInterval& iv, uint32_t prec) {
  const uint32_t w = std::max<uint32_t>(prec, 53);
  const RootInterval narrow = narrow_root(p, iv, w);
  return ball_from_interval(narrow.lo, narrow.hi, w);
}

}  // namespace quorvane
