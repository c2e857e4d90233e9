#pragma once
// Square roots of a quadratic (or linear) polynomial over Q: P·√Q and P/√Q
// with P of degree at most one by completing the square, and higher P over a
// quadratic Q by reduction modulo Q. 1/√Q becomes asinh, asin or a logarithm
// by the signs of the leading coefficient and the discriminant; the other
// forms reduce to it. Every candidate passes the verification gate.
#include <cstddef>

#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The highest degree of the polynomial factor taken (before multiplying by Q).
inline constexpr std::size_t kMaxRadicalNumeratorDegree = 8;

StrategyOutcome quadratic_radical_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
