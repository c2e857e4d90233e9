#pragma once
// Three-valued root exclusion: "true" only when the range enclosure excludes 0;
// "false" from an exact zero at a point, a sub-box enclosed as exactly 0, or
// two places of opposite proven sign (f is continuous on the convex box, since
// its enclosure on the whole box succeeded first).
#include "numeric_bounds/point_tests.hpp"
#include "validated/bounds/branch_bound.hpp"

namespace quorvane {

enum class PointSign { Negative, Positive, Zero, Unknown };

PointSign probe_sign(ExprId expr, ExprPool& pool, const std::vector<BoxInterval>& box, uint64_t order, uint32_t prec,
                     bool exact);
std::expected<ValidatedVerdict, ValidatedError> verified_no_roots(ExprId expr, ExprPool& pool,
                                                                  const std::vector<BoxAxis>& box,
                                                                  const BoundOptions& options);

}  // namespace quorvane
