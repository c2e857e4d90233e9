/*
 * Computes the Fresnel integrals S(x) and C(x), the integrals from 0 to x of sin(πt²/2) and
 * cos(πt²/2), as a pair of p-bit balls with S first. fresnel_mpfr works on a = |x|, picks the
 * power series or the asymptotic expansion, and restores the sign at the end because both
 * functions are odd. Each method sums at a raised precision wp, gathers truncation and rounding
 * into one radius r, and has float_error_ball bring value and radius to p bits. fresnel_f64 serves
 * doubles and keeps only the midpoints.
 */
#include "validated/arbprec/fresnel.hpp"

#include <algorithm>
#include <cmath>

#include "base/internal_error.hpp"

namespace quorvane {

// The radius is the sum of |e|, the error of rounding v to p bits, and a margin of |mid|·2^-(p-2).
ArbBall float_error_ball(mpfr_srcptr v, mpfr_srcptr e, uint32_t p) {
  Mpfr mid(p), rad(p);
  mpfr_set(mid.get(), v, MPFR_RNDN);
  // The difference v - mid is exact at this precision, so rounding it upward before taking the
  // absolute value cannot shrink a negative one.
  const mpfr_prec_t dp = std::max<mpfr_prec_t>(mpfr_get_prec(v), p) + 32;
  Mpfr d(dp);
  mpfr_sub(d.get(), v, mid.get(), MPFR_RNDU);
  mpfr_abs(d.get(), d.get(), MPFR_RNDU);
  // Every sum of error terms rounds upward, so the radius never undercounts.
  mpfr_abs(rad.get(), e, MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), d.get(), MPFR_RNDU);
  Mpfr margin(p);
  mpfr_abs(margin.get(), mid.get(), MPFR_RNDU);
  mpfr_div_2ui(margin.get(), margin.get(), p < 2 ? 0 : p - 2, MPFR_RNDU);
  mpfr_add(rad.get(), rad.get(), margin.get(), MPFR_RNDU);
  return ArbBall(std::move(mid), std::move(rad), p);
}

namespace {

using Balls = std::pair<ArbBall, ArbBall>;

// The negated test also sends NaN to 0, and the cap bounds the value before the integer
// conversion.
mpfr_prec_t clamp_bits(double v) {
  if (!(v >= 0)) return 0;
  return mpfr_prec_t(std::min(v, 4294967295.0));
}

std::optional<Balls> fresnel_series(const Mpfr& a, uint32_t p) {
  double ad = mpfr_get_d(a.get(), MPFR_RNDN);
  // The terms grow to about e^Z with Z = πa²/2, or 2^(2.27a²), and then cancel, so 2.3a² extra
  // bits are carried: a = 2 adds ceil(9.2) = 10, making wp = 170 at p = 96.
  const mpfr_prec_t wp = mpfr_prec_t(p) + 64 + clamp_bits(std::ceil(2.3 * ad * ad));
  Mpfr Z(wp), Z2(wp), u(wp), v(wp), A(wp), B(wp), M(wp), tol(wp), t(wp), big(wp);
  mpfr_const_pi(Z.get(), MPFR_RNDN);
  mpfr_mul(Z.get(), Z.get(), a.get(), MPFR_RNDN);
  mpfr_mul(Z.get(), Z.get(), a.get(), MPFR_RNDN);
  mpfr_div_ui(Z.get(), Z.get(), 2, MPFR_RNDN);
  mpfr_sqr(Z2.get(), Z.get(), MPFR_RNDN);
  // At step n, u = Z^(2n)/(2n)! and v = Z^(2n+1)/(2n+1)!. A sums ±u/(4n+1) and B sums ±v/(4n+3),
  // so that C = a·A and S = a·B.
  mpfr_set_ui(u.get(), 1, MPFR_RNDN);
  mpfr_set(v.get(), Z.get(), MPFR_RNDN);
  mpfr_set_zero(A.get(), 1);
  mpfr_set_zero(B.get(), 1);
  mpfr_set_ui(M.get(), 1, MPFR_RNDN);
  mpfr_set_ui_2exp(tol.get(), 1, -(wp - 8), MPFR_RNDN);
  long terms = -1;
  for (long n = 0; n < 400; ++n) {
    bool add = n % 2 == 0;
    mpfr_div_ui(t.get(), u.get(), 4 * n + 1, MPFR_RNDN);
    (add ? mpfr_add : mpfr_sub)(A.get(), A.get(), t.get(), MPFR_RNDN);
    mpfr_div_ui(t.get(), v.get(), 4 * n + 3, MPFR_RNDN);
    (add ? mpfr_add : mpfr_sub)(B.get(), B.get(), t.get(), MPFR_RNDN);
    mpfr_abs(big.get(), u.get(), MPFR_RNDN);
    mpfr_abs(t.get(), v.get(), MPFR_RNDN);
    mpfr_max(big.get(), big.get(), t.get(), MPFR_RNDN);
    mpfr_max(M.get(), M.get(), big.get(), MPFR_RNDN);
    double d1 = double(2 * n + 1) * double(2 * n + 2), d2 = double(2 * n + 3) * double(2 * n + 2);
    mpfr_mul(u.get(), u.get(), Z2.get(), MPFR_RNDN);
    mpfr_div_d(u.get(), u.get(), d1, MPFR_RNDN);
    mpfr_mul(v.get(), v.get(), Z2.get(), MPFR_RNDN);
    mpfr_div_d(v.get(), v.get(), d2, MPFR_RNDN);
    mpfr_abs(big.get(), u.get(), MPFR_RNDN);
    mpfr_abs(t.get(), v.get(), MPFR_RNDN);
    mpfr_max(big.get(), big.get(), t.get(), MPFR_RNDN);
    // By now u and v are the first omitted terms. Z² < d1 makes all later ones shrink, which the
    // alternating tail bound needs; for a = 2, Z² is about 39.5 and this holds from n = 3, where
    // d1 = 56.
    if (mpfr_cmp_d(Z2.get(), d1) < 0 && mpfr_less_p(big.get(), tol.get())) {
      terms = n + 1;
      break;
    }
  }
  if (terms < 0) return std::nullopt;
  // r = (T + 4N²·M·2^-wp)·max(a, 1): the first omitted term of the alternating
  // tails plus the accumulated rounding.
  Mpfr r(wp), one(wp);
  // For a = 0 the loop stops after one term with M = 1 and big = 0, so the result is 0 with radius
  // 4·2^-wp = 2^-(p+62).
  mpfr_mul_d(r.get(), M.get(), 4.0 * double(terms) * double(terms), MPFR_RNDU);
  mpfr_div_2ui(r.get(), r.get(), wp, MPFR_RNDU);
  mpfr_add(r.get(), r.get(), big.get(), MPFR_RNDU);
  mpfr_set_ui(one.get(), 1, MPFR_RNDN);
  mpfr_max(one.get(), one.get(), a.get(), MPFR_RNDU);
  mpfr_mul(r.get(), r.get(), one.get(), MPFR_RNDU);
  Mpfr S(wp), C(wp);
  mpfr_mul(S.get(), a.get(), B.get(), MPFR_RNDN);
  mpfr_mul(C.get(), a.get(), A.get(), MPFR_RNDN);
  return Balls(float_error_ball(S.get(), r.get(), p), float_error_ball(C.get(), r.get(), p));
}

std::optional<Balls> fresnel_asymptotic(const Mpfr& a, uint32_t p) {
  double ad = mpfr_get_d(a.get(), MPFR_RNDN);
  // A relative error of 2^-wp in Z moves its sine and cosine by about Z·2^-wp; times f, about
  // 1/(πa), that grows like a, hence log2(a) more bits (10 for a = 1000).
  const mpfr_prec_t wp = mpfr_prec_t(p) + 96 + clamp_bits(std::ceil(std::log2(ad)));
  Mpfr pi(wp), w(wp), Z(wp), sn(wp), cs(wp), t(wp), next(wp), F(wp), G(wp);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_mul(w.get(), pi.get(), a.get(), MPFR_RNDN);
  mpfr_mul(w.get(), w.get(), a.get(), MPFR_RNDN);
  mpfr_div_2ui(Z.get(), w.get(), 1, MPFR_RNDN);
  mpfr_sin_cos(sn.get(), cs.get(), Z.get(), MPFR_RNDN);
  mpfr_ui_div(t.get(), 1, a.get(), MPFR_RNDN);
  mpfr_set_zero(F.get(), 1);
  mpfr_set_zero(G.get(), 1);
  // t_m = (2m-1)!!/(a·w^m): even m build F = π f(a), odd m build G = π g(a).
  unsigned long m = 0;
  // The series diverges, so summing stops once a term no longer shrinks, that is when 2m + 1
  // reaches w = πa². For a = 6, w is about 113.1 and the last term added is m = 57.
  for (;; ++m) {
    bool negative = m % 4 >= 2;
    Mpfr& sum = m % 2 == 0 ? F : G;
    (negative ? mpfr_sub : mpfr_add)(sum.get(), sum.get(), t.get(), MPFR_RNDN);
    mpfr_mul_ui(next.get(), t.get(), 2 * m + 1, MPFR_RNDN);
    mpfr_div(next.get(), next.get(), w.get(), MPFR_RNDN);
    bool grows = mpfr_greaterequal_p(next.get(), t.get());
    mpfr_swap(t.get(), next.get());  // t = t_{m+1}
    if (m == 399 || grows) break;
  }
  // The first omitted term of each sum bounds its remainder (real argument).
  Mpfr t2(wp), eF(wp), eG(wp);
  // After the swap t is t_{m+1}, so this makes t_{m+2}. One belongs to F and the other to G, by
  // the parity of m + 1: after m = 57, t_58 bounds F's remainder and t_59 bounds G's.
  mpfr_mul_ui(t2.get(), t.get(), 2 * m + 3, MPFR_RNDU);
  mpfr_div(t2.get(), t2.get(), w.get(), MPFR_RNDU);
  bool next_is_even = (m + 1) % 2 == 0;
  mpfr_set(eF.get(), next_is_even ? t.get() : t2.get(), MPFR_RNDU);
  mpfr_set(eG.get(), next_is_even ? t2.get() : t.get(), MPFR_RNDU);
  if (!mpfr_number_p(eF.get()) || !mpfr_number_p(eG.get())) return std::nullopt;

  Mpfr f(wp), g(wp), ef(wp), eg(wp), C(wp), S(wp), u(wp), r(wp);
  mpfr_div(f.get(), F.get(), pi.get(), MPFR_RNDN);
  mpfr_div(g.get(), G.get(), pi.get(), MPFR_RNDN);
  mpfr_div(ef.get(), eF.get(), pi.get(), MPFR_RNDU);
  mpfr_div(eg.get(), eG.get(), pi.get(), MPFR_RNDU);
  // C = 1/2 + (f sin Z - g cos Z), S = 1/2 - (f cos Z + g sin Z).
  mpfr_mul(C.get(), f.get(), sn.get(), MPFR_RNDN);
  mpfr_mul(u.get(), g.get(), cs.get(), MPFR_RNDN);
  mpfr_sub(C.get(), C.get(), u.get(), MPFR_RNDN);
  mpfr_add_d(C.get(), C.get(), 0.5, MPFR_RNDN);
  mpfr_mul(S.get(), f.get(), cs.get(), MPFR_RNDN);
  mpfr_mul(u.get(), g.get(), sn.get(), MPFR_RNDN);
  mpfr_add(S.get(), S.get(), u.get(), MPFR_RNDN);
  mpfr_d_sub(S.get(), 0.5, S.get(), MPFR_RNDN);
  // r = (e_f + e_g) + (|f| + |g|)·Z·2^-wp + 4(m+1)²·2^-wp.
  mpfr_add(r.get(), ef.get(), eg.get(), MPFR_RNDU);
  mpfr_abs(u.get(), f.get(), MPFR_RNDU);
  Mpfr ag(wp);
  mpfr_abs(ag.get(), g.get(), MPFR_RNDU);
  mpfr_add(u.get(), u.get(), ag.get(), MPFR_RNDU);
  mpfr_mul(u.get(), u.get(), Z.get(), MPFR_RNDU);
  mpfr_set_d(ag.get(), 4.0 * double(m + 1) * double(m + 1), MPFR_RNDU);
  mpfr_add(u.get(), u.get(), ag.get(), MPFR_RNDU);
  mpfr_div_2ui(u.get(), u.get(), wp, MPFR_RNDU);
  mpfr_add(r.get(), r.get(), u.get(), MPFR_RNDU);
  return Balls(float_error_ball(S.get(), r.get(), p), float_error_ball(C.get(), r.get(), p));
}

}  // namespace

std::optional<Balls> fresnel_mpfr(mpfr_srcptr x, uint32_t p) {
  if (p == 0) fatal("precision out of range");
  if (!mpfr_number_p(x)) return std::nullopt;
  // Keeping at least x's own precision makes the absolute value exact.
  Mpfr a(std::max<mpfr_prec_t>(mpfr_get_prec(x), p));
  mpfr_abs(a.get(), x, MPFR_RNDN);
  // The asymptotic expansion cannot get below its smallest term, about
  // e^(-πa²/2); where that is coarser than the requested precision the series
  // (whose guard bits 2.3a² then stay below about p + 16) is used instead.
  double ad = mpfr_get_d(a.get(), MPFR_RNDN);
  // The left side is the smallest term's size in bits, about 2.27a². At p = 96 it must reach 112,
  // so a = 7 (111.0) still takes the series and a = 7.1 (114.2) the expansion.
  bool asymptotic_suffices = 1.4426950408889634 * 1.5707963267948966 * ad * ad >= double(p) + 16;
  std::optional<Balls> out;
  if (ad < 6.0 || !asymptotic_suffices) out = fresnel_series(a, p);
  // This also catches a series that ran out of its 400 terms; the radius then still includes the
  // expansion's omitted terms, but may be wider than p bits would suggest.
  if (!out && ad >= 6.0) out = fresnel_asymptotic(a, p);
  if (out && mpfr_sgn(x) < 0) {
    mpfr_neg(out->first.mid.get(), out->first.mid.get(), MPFR_RNDN);
    mpfr_neg(out->second.mid.get(), out->second.mid.get(), MPFR_RNDN);
  }
  return out;
}

std::optional<std::pair<double, double>> fresnel_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // 96 bits hold any finite double exactly.
  Mpfr v(96);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  auto b = fresnel_mpfr(v.get(), 96);
  if (!b) return std::nullopt;
  return std::pair<double, double>(b->first.mid_f64(), b->second.mid_f64());
}

}  // namespace quorvane
