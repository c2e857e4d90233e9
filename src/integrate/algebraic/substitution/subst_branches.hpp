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
bool derivative_agrees_where_not_real(ExprId F, ExprId f, ExprId x, const std::vector<double>& points, ExprPool& pool);

// A check of a candidate's residual at sample points only (relative 10⁻⁷,
// symbolic zero test first, no e-graph), at `min_points` points or more.
CertificationOptions points_only_certification(uint32_t min_points);

// The certification the rationalising and generator substitutions ask of a
// candidate: boxes with a bound of order 6, a 96-bit check, 8 points.
CertificationOptions substitution_certification_options();

}  // namespace quorvane
