#pragma once
// The real double value of RootSum(poly, var, body): body summed over all
// complex roots of poly in var (with multiplicity), or none whenever the roots
// or the sum cannot be vouched for.
#include <optional>

#include "eval/evaluate.hpp"

namespace quorvane {

std::optional<double> eval_root_sum_f64(ExprId poly, ExprId var, ExprId body, const F64Bindings& bindings,
                                        const ExprPool& pool);

}  // namespace quorvane
