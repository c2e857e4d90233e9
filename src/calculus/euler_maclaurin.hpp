#pragma once
// Euler–Maclaurin expansion of sum_{k=a}^{n} f(k) as n -> infinity: F(n),
// f(n)/2 and the Bernoulli corrections, plus an additive constant fitted
// from the summed values and claimed only when two fits agree; the terms are
// ordered by size and kept as far as the numeric gate confirms them.
#include <expected>

#include "calculus/asymptotic_common.hpp"

namespace quorvane {

std::expected<AsymptoticReport, AsymptoticError> euler_maclaurin(ExprId summand, ExprId k, int64_t a, ExprId n,
                                                                 uint64_t corrections, ExprPool& pool);
std::vector<mpq_class> bernoulli_numbers(unsigned m);

}  // namespace quorvane
