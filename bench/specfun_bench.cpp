// Accuracy and speed of the double kernels of the special functions: the
// largest error in ulps against 200-bit MPFR references over N points per
// domain, and the time per call. Usage: specfun_bench [N] (default 100000).
#include <mpfr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "specfun/dilog_gamma_f64.hpp"
#include "specfun/elliptic_f64.hpp"
#include "specfun/expint_f64.hpp"
#include "specfun/lambert_w_f64.hpp"
#include "specfun/mpfr53_f64.hpp"
#include "validated/arbprec/exp_integral.hpp"
#include "validated/arbprec/fresnel.hpp"
#include "validated/arbprec/lambert_trigamma.hpp"

using namespace quorvane;
using namespace quorvane::kernels;

namespace {

// Each table row pairs a double kernel with a reference function that returns an Mpfr for the same
// argument. Small adapters bring the differing library signatures to these two shapes. For a row,
// run() spreads the points over the interval, times the kernel calls alone, and only then computes
// the references and keeps the largest error with its argument. This constant sets the precision
// of the references and of the error subtraction.
constexpr mpfr_prec_t kRef = 200;

// A double has 53 significant bits, so the conversion is exact and the reference sees the very
// argument the kernel got.
Mpfr at(double x) {
  Mpfr v(kRef);
  mpfr_set_d(v.get(), x, MPFR_RNDN);
  return v;
}

using RefFn = std::function<Mpfr(double)>;
using Kernel = std::function<double(double)>;

RefFn mpfr1(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t)) {
  return [f](double x) {
    Mpfr in = at(x), out(kRef);
    f(out.get(), in.get(), MPFR_RNDN);
    return out;
  };
}

RefFn series(ExpIntegralKind k) {
  // The temporary from at(x) lives until the full expression ends, so its pointer stays valid
  // during the call.
  return [k](double x) { return exp_integral_series_mpfr(k, at(x).get(), kRef)->mid; };
}

// K(m) = π/(2·AGM(1, √(1-m))) and E(m) = K(m)·(1 - Σ 2^(n-1) c_n²) at 200 bits.
Mpfr elliptic_ref(double m, bool second) {
  Mpfr a(kRef), b(kRef), c(kRef), s(kRef), w(kRef), t(kRef), pi(kRef);
  mpfr_set_ui(a.get(), 1, MPFR_RNDN);
  // Needs m < 1 so that the root is real and positive; negative m is fine and just makes b larger
  // than 1.
  mpfr_ui_sub(b.get(), 1, at(m).get(), MPFR_RNDN);
  mpfr_sqrt(b.get(), b.get(), MPFR_RNDN);
  // The n = 0 term of the sum: c_0² = 1 - (1 - m) = m with weight 2^(-1). The weight w therefore
  // starts at 1 for n = 1 and doubles on each pass.
  mpfr_set_d(s.get(), m / 2, MPFR_RNDN);
  mpfr_set_ui(w.get(), 1, MPFR_RNDN);
  // The AGM converges quadratically, so 60 passes are far more than 200 bits need. The surplus
  // ones add only squared rounding residues, too small to matter even with the doubled weights.
  for (int i = 0; i < 60; ++i) {
    mpfr_sub(c.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_div_2ui(c.get(), c.get(), 1, MPFR_RNDN);
    mpfr_sqr(t.get(), c.get(), MPFR_RNDN);
    mpfr_mul(t.get(), t.get(), w.get(), MPFR_RNDN);
    mpfr_add(s.get(), s.get(), t.get(), MPFR_RNDN);
    mpfr_mul_2ui(w.get(), w.get(), 1, MPFR_RNDN);
    // The product is saved before a is overwritten, because the new b needs the old a. For the
    // same reason c is formed at the top of the pass.
    mpfr_mul(t.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_add(a.get(), a.get(), b.get(), MPFR_RNDN);
    mpfr_div_2ui(a.get(), a.get(), 1, MPFR_RNDN);
    mpfr_sqrt(b.get(), t.get(), MPFR_RNDN);
  }
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  mpfr_div(pi.get(), pi.get(), a.get(), MPFR_RNDN);
  mpfr_div_2ui(pi.get(), pi.get(), 1, MPFR_RNDN);
  // At this point pi holds K(m), and the factor 1 - s turns it into E(m). For m = 0, b = 1 and s
  // stays 0, so both come out as π/2.
  if (second) {
    mpfr_ui_sub(s.get(), 1, s.get(), MPFR_RNDN);
    mpfr_mul(pi.get(), pi.get(), s.get(), MPFR_RNDN);
  }
  return pi;
}

// The unit is the gap from |r| to the next double above: near 1 it is 2^-52, so 1 + 2^-52 against
// a reference of 1 scores 1.
double ulps(double got, mpfr_srcptr ref) {
  double r = mpfr_get_d(ref, MPFR_RNDN);
  // With an infinite reference only the same infinity scores 0. A NaN result equals nothing and so
  // scores infinity.
  if (std::isinf(r) || std::isnan(got)) return got == r ? 0.0 : INFINITY;
  double ulp = std::nextafter(std::fabs(r), INFINITY) - std::fabs(r);
  Mpfr d(kRef);
  mpfr_set_d(d.get(), got, MPFR_RNDN);
  // Subtracts the full reference, not its rounded r, so even a correctly rounded result can show
  // up to half an ulp.
  mpfr_sub(d.get(), d.get(), ref, MPFR_RNDN);
  return std::fabs(mpfr_get_d(d.get(), MPFR_RNDN)) / ulp;
}

struct Case {
  std::string name;
  double lo, hi;
  Kernel kernel;
  RefFn ref;
};

void run(const Case& c, int n) {
  std::vector<double> xs(n);
  // The shift is at most 0.37 of a cell around its centre, so the points increase and stay off
  // both ends. On [-6, 6] with n = 2 the first is -6 + 12·0.25 = -3.
  for (int i = 0; i < n; ++i) xs[i] = c.lo + (c.hi - c.lo) * ((i + 0.5 + 0.37 * std::sin(1.7 * i)) / n);
  std::vector<double> got(n);
  auto t0 = std::chrono::steady_clock::now();
  // Results are stored so that the slow references stay outside the clock; the time includes the
  // call through std::function.
  for (int i = 0; i < n; ++i) got[i] = c.kernel(xs[i]);
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
  double worst = 0, worst_x = 0;
  for (int i = 0; i < n; ++i) {
    double e = ulps(got[i], c.ref(xs[i]).get());
    if (!(e <= worst)) worst = e, worst_x = xs[i];
  }
  std::printf("%-9s [%9.3g, %9.3g]  max %10.2f ulp at %-12.6g  %8.1f ns/call\n", c.name.c_str(), c.lo, c.hi, worst,
              worst_x, ns);
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  // An empty result becomes NaN, which ulps() scores as infinity, so a kernel that declines a
  // point shows up in the maximum.
  auto opt = [](auto f) { return [f](double x) { auto v = f(x); return v ? *v : NAN; }; };
  const Case cases[] = {
      {"erf", -6, 6, [](double x) { return std::erf(x); }, mpfr1(mpfr_erf)},
      {"gamma", 0.5, 170, gamma_f64, mpfr1(mpfr_gamma)},
      {"gamma", -30, 0.5, gamma_f64, mpfr1(mpfr_gamma)},
      {"digamma", -30, 100, opt(digamma_f64), mpfr1(mpfr_digamma)},
      {"Ei", -700, 700, opt(ei_f64), mpfr1(mpfr_eint)},
      {"Si", -100, 100, si_f64, series(ExpIntegralKind::Si)},
      {"Ci", 0.01, 100, opt(ci_f64), series(ExpIntegralKind::Ci)},
      {"li", 1.5, 1e6, [](double x) { auto v = ei_f64(std::log(x)); return v ? *v : NAN; },
       [](double x) {
         // The logarithm is taken at 200 bits here, while the kernel side rounds it to double, so
         // the reported error includes that rounding.
         Mpfr l(kRef), out(kRef);
         mpfr_log(l.get(), at(x).get(), MPFR_RNDN);
         mpfr_eint(out.get(), l.get(), MPFR_RNDN);
         return out;
       }},
      {"W", -0.3678794411714, 1e6, opt(lambert_w_f64),
       [](double x) {
         // The reference is the mean of the two values in the returned pair. The row starts just
         // above -1/e, where the real branch begins.
         auto b = lambert_w_mpfr(at(x).get(), kRef);
         Mpfr m(kRef);
         mpfr_add(m.get(), b->first.get(), b->second.get(), MPFR_RNDN);
         mpfr_div_2ui(m.get(), m.get(), 1, MPFR_RNDN);
         return m;
       }},
      {"FresnelS", -20, 20, [](double x) { return fresnel_f64(x)->first; },
       [](double x) { return fresnel_mpfr(at(x).get(), kRef)->first.mid; }},
      {"FresnelC", -20, 20, [](double x) { return fresnel_f64(x)->second; },
       [](double x) { return fresnel_mpfr(at(x).get(), kRef)->second.mid; }},
      {"dilog", -100, 1, opt(dilog_f64), mpfr1(mpfr_li2)},
      {"J0", -100, 100, [](double x) { return bessel_j_f64(0, x); }, mpfr1(mpfr_j0)},
      {"J1", -100, 100, [](double x) { return bessel_j_f64(1, x); }, mpfr1(mpfr_j1)},
      {"K", -10, 0.999, opt(elliptic_k_agm), [](double m) { return elliptic_ref(m, false); }},
      {"E", -10, 0.999, opt(elliptic_e_agm), [](double m) { return elliptic_ref(m, true); }},
  };
  std::printf("double kernels against 200-bit references, %d points per row\n", n);
  for (const Case& c : cases) run(c, n);
}
