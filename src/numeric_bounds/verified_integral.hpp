#pragma once
// A ball guaranteed to contain ∫_a^b f: Taylor-model quadrature on an adaptive
// partition. Singular integrands are refused, except a removable singularity
// N/D with N(p) = D(p) = 0 exactly and D' ≠ 0, whose continuous extension is
// integrated through Cauchy's mean value theorem.
#include "validated/bounds/branch_bound.hpp"

namespace quorvane {

std::expected<Enclosure, ValidatedError> verified_integral(ExprId expr, ExprPool& pool, ExprId var,
                                                           const BoundOptions& options, double a, double b);

}  // namespace quorvane
