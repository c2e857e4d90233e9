#pragma once
// One equation expr = 0 in one variable whose every occurrence sits in a
// single transcendental call of an affine argument: sin/cos/tan (inverted by
// asin/acos/atan), k·g·exp(g) + d (Lambert W) and polynomials of degree ≤ 2 in
// exp(g) or log(g). Real principal values only.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::solver {

// Absent: declined (the caller goes on with the polynomial route). Present:
// the complete answer, possibly empty (no real solution).
std::optional<std::vector<ExprId>> solve_transcendental(ExprPool& pool, ExprId expr, ExprId var);

// Whether a value lies in the range of the head (sin, cos: [−1, 1]; tan: the
// real line; the principal Lambert branch: [−1/e, ∞)). An exact constant is
// placed exactly or by enclosures refined until they decide; Parametric: the
// value holds a symbol (the answer stands for the values where it is in
// range); Undecided: a constant no enclosure placed, which the route declines
// rather than answer out of range.
enum class RangeVerdict : uint8_t { Outside, Inside, Parametric, Undecided };
// The root v of c·u + d = 0, with the c and d it came from.
struct LinearValue {
  ExprId value;
  ExprId coefficient;
  ExprId rest;
};
RangeVerdict trig_value_in_domain(int kind, const LinearValue& value, ExprPool& pool);
RangeVerdict lambert_value_in_domain(const LinearValue& value, ExprPool& pool);

}  // namespace quorvane::solver
