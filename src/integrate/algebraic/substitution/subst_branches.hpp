#pragma once
// Where the integrand is not real, a substitution's answer must still be its
// antiderivative in principal values: a reduction that read √(1/s) as 1/√s
// gives an answer right only where s > 0 (2·√(sin x) for cos x·√(csc x)),
// which the real sample points cannot see.
#include <vector>

#include "integrate/gate/residual_certificate.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Whether F′ and f agree in principal complex values at every point of
// `points` where f has no finite real value but both have complex ones.
// With `values_required`, a point where f has a complex value and F′ none
// (a sum over roots, a call with no complex value) disagrees: an answer that
// holds there only if checked there.
bool derivative_agrees_where_not_real(ExprId F, ExprId f, ExprId x, const std::vector<double>& points, ExprPool& pool,
                                      bool values_required = false);

// A check of a candidate's residual at sample points only (relative 10⁻⁷,
// symbolic zero test first, no e-graph), at `min_points` points or more.
// Enclosures on boxes would only raise the level of a candidate the points
// accept, never refuse one, and cost more than the search that made it: the
// level an answer reports is the driver's gate's.
CertificationOptions points_only_certification(uint32_t min_points);

// The points the rationalising and generator substitutions ask of a candidate.
constexpr uint32_t kSubstitutionCheckPoints = 8;

}  // namespace quorvane
