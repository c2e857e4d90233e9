/*
 * Computes elliptic integrals along two separate routes. For the incomplete ones, each Simpson
 * entry point binds its parameters into an integrand and passes the caller's samples, estimate and
 * tolerance to one recursive template. For the complete ones, K comes from an arithmetic-geometric
 * mean, and E runs the same iteration again to gather a correction factor for K.
 */
#include "specfun/elliptic_f64.hpp"

#include <algorithm>
#include <cmath>

#include "specfun/kernel_constants.hpp"

namespace quorvane::kernels {

double elliptic_e_integrand(double m, double t) {
  double s = std::sin(t);
  // Where m sin²t exceeds 1 the root is NaN, which simpson_level turns into an absent result.
  return std::sqrt(1.0 - m * s * s);
}

double elliptic_f_integrand(double m, double t) { return 1.0 / elliptic_e_integrand(m, t); }

double elliptic_pi_integrand(double n, double m, double t) {
  double s = std::sin(t);
  double p = 1.0 - n * s * s;
  if (p == 0.0) return NAN;
  return 1.0 / (p * std::sqrt(1.0 - m * s * s));
}

namespace {

// The recursion is bounded by `depth` (50 from the callers, never more than
// kMaxSimpsonDepth), never by the size of the input; the work by the number of
// integrand evaluations. Depth alone bounds nothing useful: near a pole of Π's
// integrand inside the interval, or once the halved tolerance falls below
// rounding, every interval splits down to the depth, 2^50 of them.
constexpr int32_t kMaxSimpsonDepth = 1000;
constexpr int64_t kMaxSimpsonEvaluations = int64_t(1) << 18;

template <class F>
std::optional<double> simpson_level(const F& f, int32_t depth, double a, double b, double fa, double fb, double fm,
                                    double whole, double tol, int64_t& evaluations) {
  // Both new samples are charged before they are taken, and the counter is shared by reference
  // across the whole recursion, so sibling intervals draw on one allowance.
  evaluations += 2;
  if (evaluations > kMaxSimpsonEvaluations) return std::nullopt;
  double c = (a + b) * 0.5, l = (a + c) * 0.5, r = (c + b) * 0.5;
  double fl = f(l), fr = f(r);
  if (!std::isfinite(fl) || !std::isfinite(fr)) return std::nullopt;
  double left = (4.0 * fl + fa + fm) * ((c - a) / 6.0);
  double right = (4.0 * fr + fm + fb) * ((b - c) / 6.0);
  double s = left + right;
  double delta = s - whole;
  // Halving the step cuts Simpson's error about 16-fold, so s is off by roughly delta/15, which is
  // added as a correction. With tol = 1e-9 a delta up to 1.5e-8 is accepted; at depth 0 any delta
  // is.
  if (depth <= 0 || 15.0 * tol >= std::fabs(delta)) return s + delta / 15.0;
  // The quarter-point samples become the midpoints of the halves, so a level costs two
  // evaluations. Halving tol keeps the sum over both halves within the parent's tolerance.
  auto lv = simpson_level(f, depth - 1, a, c, fa, fm, fl, left, tol / 2, evaluations);
  if (!lv) return std::nullopt;
  auto rv = simpson_level(f, depth - 1, c, b, fm, fb, fr, right, tol / 2, evaluations);
  if (!rv) return std::nullopt;
  return *lv + *rv;
}

template <class F>
std::optional<double> simpson(const F& f, int32_t depth, double a, double b, double fa, double fb, double fm,
                              double whole, double tol) {
  int64_t evaluations = 0;
  return simpson_level(f, std::min(depth, kMaxSimpsonDepth), a, b, fa, fb, fm, whole, tol, evaluations);
}

double agm_mean(double m) {
  double a = 1.0, b = std::sqrt(1.0 - m);
  for (int i = 0; i < 100; ++i) {
    // This bound is finer than the spacing of doubles, so it needs a == b; the iteration cap ends
    // the loop if the two settle one rounding step apart.
    if (std::fabs(a - b) <= 1e-16 * std::fabs(a)) break;
    double an = (a + b) / 2;
    b = std::sqrt(a * b);
    a = an;
  }
  return a;
}

}  // namespace

std::optional<double> elliptic_e_simpson(double m, int32_t depth, double a, double b, double fa, double fb,
                                         double fm, double whole, double tol) {
  auto f = [m](double t) { return elliptic_e_integrand(m, t); };
  return simpson(f, depth, a, b, fa, fb, fm, whole, tol);
}

std::optional<double> elliptic_f_simpson(double m, int32_t depth, double a, double b, double fa, double fb,
                                         double fm, double whole, double tol) {
  auto f = [m](double t) { return elliptic_f_integrand(m, t); };
  return simpson(f, depth, a, b, fa, fb, fm, whole, tol);
}

std::optional<double> elliptic_pi_simpson(double n, double m, int32_t depth, double a, double b, double fa,
                                          double fb, double fm, double whole, double tol) {
  auto f = [n, m](double t) { return elliptic_pi_integrand(n, m, t); };
  return simpson(f, depth, a, b, fa, fb, fm, whole, tol);
}

std::optional<double> elliptic_k_agm(double m) {
  if (m >= 1.0) return std::nullopt;
  return kPi / (2.0 * agm_mean(m));
}

std::optional<double> elliptic_e_agm(double m) {
  if (m >= 1.0) {
    if (std::fabs(m - 1.0) < 1e-15) return 1.0;
    return std::nullopt;
  }
  double k = kPi / (2.0 * agm_mean(m));
  // E = K·(1 − s), where s sums 2^(i−1)·c_i² and the i = 0 term is m/2. For m = 0.5, s goes 0.25,
  // 0.271447, 0.271527, and K ≈ 1.854075 gives E ≈ 1.350644.
  double s = m / 2, w = 1.0, a = 1.0, b = std::sqrt(1.0 - m);
  for (int i = 0; i < 40; ++i) {
    double c = (a - b) / 2;
    if (std::fabs(c) <= 1e-15 * std::fabs(a)) break;
    s += w * c * c;
    w *= 2;
    double an = (a + b) / 2;
    b = std::sqrt(a * b);
    a = an;
  }
  return k * (1.0 - s);
}

}  // namespace quorvane::kernels
