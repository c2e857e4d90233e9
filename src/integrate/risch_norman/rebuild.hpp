#pragma once
// The solved ansatz as an expression: F = U/D + Σ cⱼ·log(qⱼ) over the ring's
// variable nodes, simplified.
#include <gmpxx.h>

#include <vector>

#include "integrate/risch_norman/ansatz.hpp"

namespace quorvane {

ExprId rebuild_antiderivative(const std::vector<ExprId>& vars, const std::vector<AnsatzColumn>& columns,
                              const std::vector<mpq_class>& solution, const MultiPoly& D, ExprPool& pool);

// e itself when c = 1, else the product of c's number node and e.
ExprId scale_expr_by_rational(const mpq_class& c, ExprId e, ExprPool& pool);

}  // namespace quorvane
