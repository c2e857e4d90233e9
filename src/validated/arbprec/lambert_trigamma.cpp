/*
 * Brackets the principal Lambert W between proven ends, and computes trigamma as a rounded value
 * that carries no error bound. For W, a double-precision or logarithmic start is polished by
 * Newton steps, and then ends are pushed out from it until ball arithmetic on a·e^a proves each
 * one. The proof rests only on that last stage, so a poor start or an early Newton exit can cost
 * width or an answer but not correctness. Trigamma shifts its argument upward, sums an asymptotic
 * series there, and reflects negative arguments to positive ones.
 */
#include "validated/arbprec/lambert_trigamma.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "specfun/lambert_w_f64.hpp"

namespace quorvane {

ValidatedError lambert_w_branch_point_error() {
  return {ValidatedError::DomainViolation{
      "lambert_w of an argument whose enclosure reaches -1/e or below (the principal branch has a branch point "
      "there, where every derivative is unbounded)"}};
}

// Encloses a·e^a by multiplying the ball of a by the ball of its exponential. The exponential has
// to be taken before b is moved into the product.
std::optional<ArbBall> lambert_inverse_ball(mpfr_srcptr a, uint32_t q) {
  ArbBall b = ArbBall::from_float_guarded(a, q);
  auto e = b.exp();
  if (!e) return std::nullopt;
  return ArbBall::mul(std::move(b), std::move(*e));
}

namespace {

// Newton's iteration for w·e^w = x at the working precision, never passing -1.
void newton(Mpfr& w, mpfr_srcptr x, mpfr_prec_t wp) {
  Mpfr e(wp), f(wp), g(wp), s(wp), next(wp);
  for (int i = 0; i < 48; ++i) {
    mpfr_exp(e.get(), w.get(), MPFR_RNDN);
    mpfr_mul(f.get(), w.get(), e.get(), MPFR_RNDN);
    mpfr_sub(f.get(), f.get(), x, MPFR_RNDN);
    mpfr_add_ui(g.get(), w.get(), 1, MPFR_RNDN);
    mpfr_mul(g.get(), g.get(), e.get(), MPFR_RNDN);
    // At w = -1 the derivative (w + 1)·e^w is zero. Leaving here keeps the last usable w instead
    // of dividing by it.
    if (!mpfr_number_p(g.get()) || mpfr_zero_p(g.get())) return;
    mpfr_div(s.get(), f.get(), g.get(), MPFR_RNDN);
    if (!mpfr_number_p(s.get())) return;
    mpfr_sub(next.get(), w.get(), s.get(), MPFR_RNDN);
    // A step past -1 would land on the other branch, so w goes halfway to -1 instead: from w =
    // -0.5 the next value is (-0.5 - 1)/2 = -0.75.
    if (mpfr_cmp_si(next.get(), -1) < 0) {
      mpfr_sub_ui(next.get(), w.get(), 1, MPFR_RNDN);
      mpfr_div_ui(next.get(), next.get(), 2, MPFR_RNDN);
    }
    mpfr_swap(w.get(), next.get());
    if (mpfr_zero_p(s.get())) return;
  }
}

void start_value(Mpfr& w, mpfr_srcptr x, mpfr_prec_t wp) {
  double xd = mpfr_get_d(x, MPFR_RNDN);
  auto w0 = kernels::lambert_w_f64(xd);
  if (w0 && std::isfinite(xd) && std::isfinite(*w0)) {
    mpfr_set_d(w.get(), *w0, MPFR_RNDN);
  } else if (mpfr_cmp_ui(x, 1) <= 0) {
    mpfr_set_zero(w.get(), 1);
  } else {
    // Reached when x is above 1 and has no finite double start, as with x = 1e400: ln x is about
    // 921.0 and ln ln x about 6.8, so w starts near 914.2.
    Mpfr lx(mpfr_get_prec(x)), llx(wp);
    mpfr_log(lx.get(), x, MPFR_RNDN);
    mpfr_log(llx.get(), lx.get(), MPFR_RNDN);
    mpfr_sub(w.get(), lx.get(), llx.get(), MPFR_RNDN);
  }
}

// Moves away from w in steps that double until the image ball of the end
// lies entirely on the required side of the argument ball.
std::optional<Mpfr> certified_end(const Mpfr& w, const Mpfr& delta0, const Mpfr& target, bool lower,
                                  mpfr_prec_t wp) {
  Mpfr delta(delta0), end(wp);
  for (int i = 0; i < 400; ++i) {
    if (lower) mpfr_sub(end.get(), w.get(), delta.get(), MPFR_RNDD);
    else mpfr_add(end.get(), w.get(), delta.get(), MPFR_RNDU);
    bool at_branch = false;
    // a·e^a increases only from -1 upward, so comparing images proves nothing about an end below
    // -1. A lower end is clamped to -1 and gets one last test there; an upper end just takes a
    // larger step.
    if (lower && mpfr_cmp_si(end.get(), -1) < 0) {
      mpfr_set_si(end.get(), -1, MPFR_RNDN);
      at_branch = true;
    } else if (!lower && mpfr_cmp_si(end.get(), -1) < 0) {
      mpfr_mul_ui(delta.get(), delta.get(), 2, MPFR_RNDU);
      continue;
    }
    if (auto b = lambert_inverse_ball(end.get(), uint32_t(wp))) {
      // By monotonicity, an image wholly at or below the target puts end at or below W0 of it, and
      // the reverse holds for the upper end. A failed test only means not proven yet.
      bool ok = lower ? mpfr_lessequal_p(b->hi().get(), target.get()) : mpfr_greaterequal_p(b->lo().get(), target.get());
      if (ok) return end;
    }
    if (at_branch) return std::nullopt;
    mpfr_mul_ui(delta.get(), delta.get(), 2, MPFR_RNDU);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<Mpfr, Mpfr>> lambert_w_mpfr(mpfr_srcptr x, uint32_t p) {
  if (!mpfr_number_p(x)) return std::nullopt;
  const mpfr_prec_t wp = mpfr_prec_t(p) + 64;
  Mpfr w(wp);
  start_value(w, x, wp);
  newton(w, x, wp);

  ArbBall X = ArbBall::from_float_guarded(x, uint32_t(wp));
  Mpfr x_lo = X.lo(), x_hi = X.hi();
  Mpfr delta0(wp);
  // The first step is (|w| + 1)·2^-(wp-4), a few units in the last working place: for p = 64, wp
  // is 128 and the factor is 2^-124.
  mpfr_abs(delta0.get(), w.get(), MPFR_RNDU);
  mpfr_add_ui(delta0.get(), delta0.get(), 1, MPFR_RNDU);
  if (wp >= 4) mpfr_div_2ui(delta0.get(), delta0.get(), wp - 4, MPFR_RNDU);

  auto lower = certified_end(w, delta0, x_lo, true, wp);
  if (!lower) {
    // The bracket may still start at the branch point.
    Mpfr m1(wp);
    mpfr_set_si(m1.get(), -1, MPFR_RNDN);
    auto b = lambert_inverse_ball(m1.get(), uint32_t(wp));
    if (!b || !mpfr_lessequal_p(b->hi().get(), x_lo.get())) return std::nullopt;
    lower = std::move(m1);
  }
  auto upper = certified_end(w, delta0, x_hi, false, wp);
  if (!upper) return std::nullopt;
  return std::pair<Mpfr, Mpfr>(ArbBall::from_float_guarded(lower->get(), p).lo(),
                               ArbBall::from_float_guarded(upper->get(), p).hi());
}

namespace {

struct Bernoulli {
  int64_t num, den;
};
// Entry k - 1 holds B_2k as an exact fraction, for k = 1 to 15, in the order the series loop
// consumes them.
constexpr Bernoulli kBernoulli[15] = {
    {1, 6},          {-1, 30},          {1, 42},       {-1, 30},          {5, 66},
    {-691, 2730},    {7, 6},            {-3617, 510},  {43867, 798},      {-174611, 330},
    {854513, 138},   {-236364091, 2730}, {8553103, 6}, {-23749461029, 870}, {8615841276005, 14322}};

std::optional<Mpfr> trigamma_positive(mpfr_srcptr x, mpfr_prec_t h) {
  const mpfr_prec_t m = h + 32;
  // With g >= T, g^-33 is at most 2^-(h+66). The first term left out is B_32/g^33 with |B_32|
  // below 2^34, so it stays under 2^-(h+32). For h = 96, T is about 30.05, and x = 0.5 takes 30
  // steps to reach 30.5.
  const double T = std::max(std::exp2(double(h + 66) / 33.0), 20.0);
  Mpfr g(m), S(m), t(m);
  mpfr_set(g.get(), x, MPFR_RNDN);
  mpfr_set_zero(S.get(), 1);
  // Recurrence psi1(x) = 1/x² + psi1(x + 1) up to where the asymptotic series is accurate.
  for (long steps = 0; mpfr_get_d(g.get(), MPFR_RNDN) < T; ++steps) {
    // T doubles with every 33 bits of h and passes 1,000,000 near h = 592, so beyond that small
    // arguments get no value.
    if (steps >= 1000000) return std::nullopt;
    mpfr_ui_div(t.get(), 1, g.get(), MPFR_RNDN);
    mpfr_sqr(t.get(), t.get(), MPFR_RNDN);
    mpfr_add(S.get(), S.get(), t.get(), MPFR_RNDN);
    mpfr_add_ui(g.get(), g.get(), 1, MPFR_RNDN);
  }
  // psi1(g) ~ 1/g + 1/(2g²) + Σ B_2k / g^(2k+1).
  Mpfr f(m), e(m), d(m), pw(m), prev(m);
  mpfr_ui_div(f.get(), 1, g.get(), MPFR_RNDN);
  mpfr_sqr(e.get(), f.get(), MPFR_RNDN);
  mpfr_div_2ui(d.get(), e.get(), 1, MPFR_RNDN);
  mpfr_add(d.get(), d.get(), f.get(), MPFR_RNDN);
  // pw starts at g^-3 and gains a factor g^-2 per term. From here f is only scratch space for the
  // size of the current term.
  mpfr_mul(pw.get(), e.get(), f.get(), MPFR_RNDN);
  mpfr_set_inf(prev.get(), 1);
  for (const Bernoulli& b : kBernoulli) {
    mpfr_mul_si(t.get(), pw.get(), long(b.num), MPFR_RNDN);
    mpfr_div_si(t.get(), t.get(), long(b.den), MPFR_RNDN);
    mpfr_abs(f.get(), t.get(), MPFR_RNDN);
    if (mpfr_greaterequal_p(f.get(), prev.get())) break;  // the series has begun to diverge
    mpfr_add(d.get(), d.get(), t.get(), MPFR_RNDN);
    mpfr_set(prev.get(), f.get(), MPFR_RNDN);
    mpfr_mul(pw.get(), pw.get(), e.get(), MPFR_RNDN);
  }
  Mpfr out(h);
  mpfr_add(t.get(), S.get(), d.get(), MPFR_RNDN);
  mpfr_set(out.get(), t.get(), MPFR_RNDN);
  return out;
}

}  // namespace

std::optional<Mpfr> trigamma_mpfr(mpfr_srcptr x) {
  if (!mpfr_number_p(x)) return std::nullopt;
  const mpfr_prec_t h = mpfr_get_prec(x);
  if (mpfr_sgn(x) > 0) return trigamma_positive(x, h);
  if (mpfr_integer_p(x)) return std::nullopt;
  // Reflection: psi1(1 - x) + psi1(x) = pi²/sin²(pi x).
  const mpfr_prec_t m = h + 32;
  Mpfr pi(m), s(m), c(m), y(m);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_mul(s.get(), pi.get(), x, MPFR_RNDN);
  mpfr_sin(s.get(), s.get(), MPFR_RNDN);
  if (mpfr_zero_p(s.get())) return std::nullopt;
  mpfr_div(c.get(), pi.get(), s.get(), MPFR_RNDN);
  mpfr_sqr(c.get(), c.get(), MPFR_RNDN);
  mpfr_ui_sub(y.get(), 1, x, MPFR_RNDN);
  // Passing m rather than h keeps the 32 guard bits through the subtraction below. For x = -0.5 it
  // gives pi² - psi1(1.5), about 9.8696 - 0.9348 = 8.9348.
  auto t = trigamma_positive(y.get(), m);  // 1 - x >= 1: no further reflection
  if (!t) return std::nullopt;
  Mpfr out(h);
  mpfr_sub(c.get(), c.get(), t->get(), MPFR_RNDN);
  mpfr_set(out.get(), c.get(), MPFR_RNDN);
  return out;
}

std::optional<double> trigamma_f64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // 96 bits hold any double exactly, and this precision also sets the one trigamma_mpfr works to,
  // so the value is cut to 53 bits only on return.
  Mpfr v(96);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  auto r = trigamma_mpfr(v.get());
  if (!r) return std::nullopt;
  return mpfr_get_d(r->get(), MPFR_RNDN);
}

}  // namespace quorvane
