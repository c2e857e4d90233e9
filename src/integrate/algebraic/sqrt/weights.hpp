#pragma once
// Reading the weight B and the radicand P of ∫ B·√P for the closed forms of
// linear and quadratic radicands: integer polynomials of capped degree, and
// weights that are a constant times an integer power of the radicand node.
#include <cstdint>
#include <optional>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The largest weight degree the closed forms expand (their work grows with its square).
inline constexpr int64_t kMaxClosedFormDegree = 256;

// e expanded as a polynomial in x with integer coefficients (constant term
// first, no trailing zero), of degree at most max_degree (bounded from the
// shared tree before anything is expanded); none otherwise.
std::optional<QPoly> integer_polynomial(ExprId e, ExprId x, const ExprPool& pool,
                                        int64_t max_degree = kMaxClosedFormDegree);
// A weight read as a polynomial: integer_polynomial, only when its degree
// can be read from the tree (x^n, sums, products; a power of a sum is left to
// the power-of-P shapes).
std::optional<QPoly> polynomial_weight(ExprId b, ExprId x, const ExprPool& pool,
                                       int64_t max_degree = kMaxClosedFormDegree);

// B = c·P^n with the very node P, an integer n and c free of x (a B free of x
// is c·P⁰); `factor` is absent for the bare power P^n.
struct RadicandPower {
  std::optional<ExprId> factor;
  int64_t n;
};
std::optional<RadicandPower> radicand_power(ExprId b, ExprId p, ExprId x, ExprPool& pool);

}  // namespace quorvane
