#pragma once
// Where a genus-one candidate is fitted and certified: sample points, boxes
// and an in-domain predicate chosen where the radicand P is safely positive,
// away from its roots, the poles of the weight and the ends of the interval on
// which the reduction's formula holds. The plan is the certification gate's
// own request type.
#include <functional>
#include <utility>
#include <vector>

#include "integrate/algebraic/elliptic/float_roots.hpp"
#include "integrate/gate/residual_certificate.hpp"

namespace quorvane {

// The open interval (lo, hi) (infinite ends allowed) where the formula holds,
// and the special points inside it. Non-finite avoid points are never kept.
struct SampleDomain {
  std::vector<double> avoid;
  double lo, hi;
};

using SamplePlan = CertificationRequest;

// Adds the finite extra points strictly inside (lo, hi) not already present,
// and sorts the avoid points.
SampleDomain merge_avoid_points(SampleDomain d, const std::vector<double>& extra);
// The pieces between consecutive break points of [max(lo, −bound), min(hi, bound)]
// (the avoid points inside it breaking it) of width at least min_width.
std::vector<std::pair<double, double>> break_intervals(const SampleDomain& d, double bound, double min_width);
// Points of the scan −4, −4 + 0.137, … ≤ 6 inside the domain, away from the
// avoid points, with P > 1e-6 and |Q| > 0.001; ascending.
std::vector<double> fit_sample_points(const F64Coefficients& p, const F64Coefficients& q, const SampleDomain& d);
// x finite, inside (lo, hi), away from every avoid point and P(x) > 1e-6;
// false everywhere for a P without coefficients.
std::function<bool(double)> in_domain_predicate(F64Coefficients p, SampleDomain d);
// Fixed points and points spread over each piece of the domain, boxes over
// the pieces (widest first), and the predicate.
SamplePlan build_sample_plan(const F64Coefficients& p, SampleDomain d);

}  // namespace quorvane
