#pragma once
// One equation expr = 0 in one variable whose every occurrence sits in a
// single transcendental call of an affine argument: sin/cos/tan (inverted by
// asin/acos/atan), k·g·exp(g) + d (Lambert W) and polynomials of degree ≤ 2 in
// exp(g) or log(g). Real principal values only.
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::solver {

// Absent: declined (the caller goes on with the polynomial route). Present:
// the complete answer, possibly empty (no real solution).
std::optional<std::vector<ExprId>> solve_transcendental(ExprPool& pool, ExprId expr, ExprId var);

// 0: outside the range of the head, 1: inside, 2: undecided (not a rational constant).
int trig_value_in_domain(int kind, ExprId value, const ExprPool& pool);
int lambert_value_in_domain(ExprId value, const ExprPool& pool);

}  // namespace quorvane::solver
