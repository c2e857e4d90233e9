#include "specfun/lambert_w_f64.hpp"

#include <cmath>

namespace quorvane::kernels {

namespace {

// e split into two doubles so that e·x + 1 keeps its leading bits next to the
// branch point, where it cancels.
constexpr double kEHi = 2.718281828459045;
constexpr double kELo = 1.4456468917292502e-16;

// W0(-1/e + p²/(2e)) = Σ mu_k p^k: the expansion about the branch point
// (radius of convergence √2; at p < 1/2 forty terms leave less than 1e-18).
constexpr double kBranchSeries[40] = {
    -1.0, 1.0, -0.3333333333333333, 0.1527777777777778,
    -0.07962962962962962, 0.04450231481481483, -0.025984714873603758, 0.015635632532333927,
    -0.009616892024299429, 0.0060145432529561185, -0.003811298034892, 0.002440877991143983,
    -0.001576930344686784, 0.0010262633205076076, -0.0006720616311561363, 0.000442473061814621,
    -0.00029267722472962746, 0.00019438727605453925, -0.00012957426685274886, 8.665035805208126e-05,
    -5.8113607504413824e-05, 3.9076684867439016e-05, -2.6338064747231093e-05, 1.7790345805079576e-05,
    -1.204035273955998e-05, 8.163531982496608e-06, -5.5442032085673604e-06, 3.7710949611072513e-06,
    -2.568705039055098e-06, 1.7520067268263393e-06, -1.196445308915727e-06, 8.179940565280032e-07,
    -5.598551881378795e-07, 3.8356638514918114e-07, -2.630378619271863e-07, 1.8054472775101646e-07,
    -1.240275440042248e-07, 8.527035161685816e-08, -5.86686308977226e-08, 4.0394730128015496e-08};

double branch_series(double p) {
  double s = 0.0;
  for (int k = 39; k >= 0; --k) s = s * p + kBranchSeries[k];
  return s;
}

// Halley's iteration from w in a form that squares nothing, so it stays
// finite up to the largest doubles; it stops once a step no longer moves w by
// more than its last bits (a residual test alone would stop early for small
// |x|).
std::optional<double> halley(double w, double x) {
  for (int i = 0; i < 64; ++i) {
    double e = std::exp(w);
    double f = w * e - x;
    if (f == 0.0) return w;
    double f1 = e * (w + 1.0);
    double step = f / (f1 - (w + 2.0) * f / (2.0 * (w + 1.0)));
    double next = w - step;
    if (!std::isfinite(next)) return std::nullopt;
    w = next;
    if (std::fabs(step) <= 0x1p-53 * std::fabs(w)) break;
  }
  return w;
}

}  // namespace

std::optional<double> lambert_w_f64(double x) {
  if (std::isnan(x) || x < kLambertLowerLimit) return std::nullopt;
  if (x == 0.0) return +0.0;
  double a = std::fma(kEHi, x, 1.0) + kELo * x;  // e·x + 1
  if (a <= 0.0) return -1.0;
  double p = std::sqrt(2.0 * a);
  if (p < 0.5) return branch_series(p);

  double w;
  if (x < 0.0) w = (p / -3.0 + 1.0) * p - 1.0;
  else if (x <= 1.0) w = x;
  else w = std::log(x) - std::log(std::log(x));
  return halley(w, x);
}

std::optional<double> lambert_w_lower_f64(double x) {
  if (std::isnan(x) || x < kLambertLowerLimit || x >= 0.0) return std::nullopt;
  double a = std::fma(kEHi, x, 1.0) + kELo * x;  // e·x + 1
  if (a <= 0.0) return -1.0;
  double p = std::sqrt(2.0 * a);
  // The same expansion about the branch point, along the other square root.
  if (p < 0.5) return branch_series(-p);
  // Near 0 the lower branch runs off like log(−x) − log(−log(−x)).
  const double w = x < -0.25 ? (p / -3.0 - 1.0) * p - 1.0 : std::log(-x) - std::log(-std::log(-x));
  return halley(w, x);
}

}  // namespace quorvane::kernels
