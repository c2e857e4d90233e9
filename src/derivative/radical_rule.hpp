#pragma once
// The derivative of u^q for 0 < q < 1 (√u among them) whose radicand is a
// product holding a factor c free of the variable that is not a number:
// q·u^q·Σ w_i′·w_i⁻¹ over the factors w_i of u that depend on the variable.
// The plain rule q·u^(q−1)·u′ is 0·0^(q−1) wherever c vanishes, though u^q is
// 0 there for every value of the variable (√(s·⌊x⌋) at 0 ≤ x < 1). The two
// agree wherever u ≠ 0, since z^q = z^(q−1)·z on the principal branch.
#include <gmpxx.h>

#include <optional>
#include <vector>

#include "derivative/dependence.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The factors of u that depend on the variables of `dependence`, when q lies
// strictly between 0 and 1 and u is a product as above; none otherwise.
std::optional<std::vector<ExprId>> radicand_moving_factors(ExprId u, const mpq_class& q, Dependence& dependence,
                                                           ExprPool& pool);

// ∂(u^q)/∂w = q·u^q·w⁻¹ for a factor w of u; `power` is the node u^q.
ExprId radical_factor_partial(ExprId power, const mpq_class& q, ExprId w, ExprPool& pool);

}  // namespace quorvane
