#pragma once
// Definite sums Σ_{k=lo}^{hi} t(k): the Gosper antidifference telescoped,
// G(hi+1) − G(lo), after every term of the range is shown to be defined; and
// the even p-series Σ_{k≥1} C/k^p = C·ζ(p) in closed form, for an upper bound
// that folds to +∞ (∞, ∞ + 1, 2·∞). Other infinite sums, and bounds with ∞
// that fold to nothing, are refused. A few terms with rational values are
// added one by one instead.
#include <expected>
#include <optional>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "sum/errors.hpp"

namespace quorvane {

std::expected<DerivedExpr, SumErrorKind> sum_definite(ExprPool& pool, ExprId expr, ExprId k, ExprId lo, ExprId hi);
std::optional<ExprId> basel_family_sum(ExprPool& pool, ExprId expr, ExprId k, ExprId lo, ExprId hi);

}  // namespace quorvane
