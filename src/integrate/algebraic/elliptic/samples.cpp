/*
 * Chooses the places where a candidate antiderivative is fitted and tested: scan points for the
 * fit, then sample points, boxes and a predicate for the check. One filter, accepted, decides on
 * scan points, plan points and the predicate alike, so they agree on what lies in the domain.
 * Avoid points must be finite and sorted before a domain is cut into pieces; merge_avoid_points
 * and build_sample_plan see to that themselves, while fit_sample_points and break_intervals take
 * the domain as it comes.
 */
#include "integrate/algebraic/elliptic/samples.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

constexpr std::array<double, 17> kFixedPoints{-3.5, -2.7, -1.6, -0.9, -0.4, 0.15, 0.3, 0.55, 0.7,
                                              0.9,  1.1,  1.4,  1.9,  2.6,  3.4,  4.7, 5.3};
// Distances from a finite end, roughly doubling, so a half-infinite piece is sampled closely near
// its end and still out to about 20 beyond it.
constexpr std::array<double, 9> kEndOffsets{0.0613, 0.1373, 0.2917, 0.6131, 1.2437, 2.5391, 5.1173, 10.241, 20.487};
constexpr std::array<double, 11> kFractions{0.0137, 0.0731, 0.1523, 0.2417, 0.3313, 0.4909,
                                            0.6121, 0.7213, 0.8317, 0.9109, 0.9767};

// The excluded gap grows with the point: 4e-6 around a = 3. The negated comparison fails for a NaN
// or infinite a, which would turn down every x.
bool away_from(double x, const std::vector<double>& points) {
  for (double a : points)
    if (!(std::fabs(x - a) > (std::fabs(a) + 1) * 1e-6)) return false;
  return true;
}

bool inside(double x, const SampleDomain& d) { return std::isfinite(x) && d.lo < x && x < d.hi; }

// A sample point: in the domain, away from its special points, P safely positive.
bool accepted(double x, const F64Coefficients& p, const SampleDomain& d) {
  return !p.empty() && inside(x, d) && away_from(x, d.avoid) && horner_f64(p, x) > 1e-6;
}

// The domain with its avoid points finite and sorted, so no NaN reaches a sort.
SampleDomain cleaned(SampleDomain d) {
  std::erase_if(d.avoid, [](double a) { return !std::isfinite(a); });
  std::sort(d.avoid.begin(), d.avoid.end());
  return d;
}

// 3 + the largest |real root| of P (at least 1), or 4 without a real root.
double box_bound(const F64Coefficients& p) {
  // Real roots 2 and −5 give 8; roots ±0.5 give 4, the same as no real root.
  auto roots = complex_roots_f64(p);
  if (!roots) return 4;
  const RootSplit split = split_real_roots(*roots);
  if (split.real.empty()) return 4;
  double largest = 1;
  for (double r : split.real) largest = std::max(largest, std::fabs(r));
  return 3 + largest;
}

}  // namespace

SampleDomain merge_avoid_points(SampleDomain d, const std::vector<double>& extra) {
  for (double e : extra)
    if (inside(e, d) && std::find(d.avoid.begin(), d.avoid.end(), e) == d.avoid.end()) d.avoid.push_back(e);
  return cleaned(std::move(d));
}

std::vector<std::pair<double, double>> break_intervals(const SampleDomain& d, double bound, double min_width) {
  const double lo = std::max(d.lo, -bound), hi = std::min(d.hi, bound);
  std::vector<std::pair<double, double>> out;
  if (!(lo < hi)) return out;
  std::vector<double> breaks{lo};
  // Relies on ascending avoid points. With ends −8 and 8, avoid points 1 and 1.2 and min_width
  // 0.3, the result is (−8, 1) and (1.2, 8); the middle piece is too narrow.
  for (double a : d.avoid)
    if (lo < a && a < hi) breaks.push_back(a);
  breaks.push_back(hi);
  for (size_t i = 0; i + 1 < breaks.size(); ++i)
    if (breaks[i + 1] - breaks[i] >= min_width) out.emplace_back(breaks[i], breaks[i + 1]);
  return out;
}

std::vector<double> fit_sample_points(const F64Coefficients& p, const F64Coefficients& q, const SampleDomain& d) {
  std::vector<double> out;
  if (p.empty() || q.empty()) return out;
  for (double c = -4; c <= 6; c += 0.137)
    if (accepted(c, p, d) && std::fabs(horner_f64(q, c)) > 0.001) out.push_back(c);
  return out;
}

std::function<bool(double)> in_domain_predicate(F64Coefficients p, SampleDomain d) {
  // The closure owns its copies, so it may outlive the caller's arguments.
  return [p = std::move(p), d = cleaned(std::move(d))](double x) { return accepted(x, p, d); };
}

SamplePlan build_sample_plan(const F64Coefficients& p, SampleDomain d) {
  d = cleaned(std::move(d));
  SamplePlan plan;
  for (double x : kFixedPoints)
    if (accepted(x, p, d)) plan.abscissae.push_back(x);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // An infinite bound keeps the domain's own ends. A piece infinite both ways gets no candidates
  // here and relies on the fixed points.
  for (auto [a, b] : break_intervals(d, kInf, 0)) {
    std::vector<double> candidates;
    if (std::isinf(a) && std::isfinite(b)) {
      for (double o : kEndOffsets) candidates.push_back(b - o);
    } else if (std::isfinite(a) && std::isinf(b)) {
      for (double o : kEndOffsets) candidates.push_back(a + o);
    } else if (std::isfinite(a) && std::isfinite(b)) {
      for (double f : kFractions) candidates.push_back(a + f * (b - a));
    }
    for (double x : candidates)
      if (accepted(x, p, d)) plan.abscissae.push_back(x);
  }
  const double beta = box_bound(p);
  for (auto [a, b] : break_intervals(d, beta, 0.3)) {
    const double margin = std::clamp(0.12 * (b - a), 0.05, 1.0);
    // An end at ±beta is only the cutoff and needs no margin; other ends are pulled inwards. With
    // beta = 8, the piece (1, 4) has margin 0.36 and becomes (1.36, 3.64).
    const double lo = a > -beta ? a + margin : a, hi = b < beta ? b - margin : b;
    const double v = hi - lo;
    if (v < 0.2) continue;
    if (!(horner_f64(p, lo + 0.15 * v) > 0.001 && horner_f64(p, lo + 0.5 * v) > 0.001 &&
          horner_f64(p, lo + 0.85 * v) > 0.001))
      continue;
    const double mid = (lo + hi) / 2;
    // Caps the width at 4.4: v = 6 around 0 gives (−2.2, 2.2), and the next step adds (−1, 1).
    if (v > 4.4) plan.boxes.emplace_back(mid - 2.2, mid + 2.2);
    else plan.boxes.emplace_back(lo, hi);
    if (v > 2.6) plan.boxes.emplace_back(mid - 1, mid + 1);
  }
  std::erase_if(plan.boxes, [](const auto& box) {
    return !(std::isfinite(box.first) && std::isfinite(box.second) && box.second > box.first);
  });
  std::stable_sort(plan.boxes.begin(), plan.boxes.end(),
                   [](const auto& l, const auto& r) { return l.second - l.first > r.second - r.first; });
  // d is moved from here, so this must follow its last use above.
  plan.in_domain = in_domain_predicate(p, std::move(d));
  return plan;
}

}  // namespace quorvane
