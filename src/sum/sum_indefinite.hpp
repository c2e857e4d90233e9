#pragma once
// Indefinite summation by Gosper's algorithm: T(k) = R(k)·t(k) with
// T(k+1) − T(k) = t(k), recorded as one "gosper_indefinite" step.
#include <expected>

#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "sum/errors.hpp"
#include "sum/qfrac.hpp"

namespace quorvane {

std::expected<DerivedExpr, SumErrorKind> sum_indefinite(ExprPool& pool, ExprId expr, ExprId k);

// num/den as an expression in x (the numerator alone when den is 1).
ExprId qfrac_to_expr(const QFrac& f, ExprId x, ExprPool& pool);

}  // namespace quorvane
