#pragma once
// The roots of a polynomial over Q written out, when that can be done:
// rational roots split off one by one, then a last factor of degree at most
// 2, an even quartic x⁴ + b·x² + c, a quartic that splits into real
// quadratics over square roots (rootsum/quartic.hpp), a binomial xⁿ + a₀
// (rootsum/binomial.hpp) or an even polynomial through its half in x²
// (rootsum/even.hpp). Every other polynomial is not
// expandable. All root arithmetic is exact; the sign of every pair's
// discriminant is decided here from exact data, so no reader has to guess it
// from a floating-point value.
#include <optional>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// Polynomials of higher degree are not looked at: the rational-root search
// deflates once per degree and evaluates the polynomial per candidate.
inline constexpr int64_t kMaxExpandDegree = 64;

// One root, an expression free of any variable.
struct RootValue {
  ExprId value;
};

// The two roots of x² + p·x + q, with disc = p² − 4·q and its exact sign
// (−1: a complex conjugate pair, 0: a double root, 1: two real roots).
struct QuadraticPair {
  ExprId p;
  ExprId q;
  ExprId disc;
  int disc_sign;
};

using RootTerm = std::variant<RootValue, QuadraticPair>;

// The root terms of a trimmed polynomial (empty for a constant); none when it
// is not expandable. The list holds the last factor's terms first, then the
// rational roots from the last found to the first.
std::optional<std::vector<RootTerm>> explicit_root_terms(const QPoly& poly, ExprPool& pool);

// The monic polynomial left once its rational roots are split off one by
// one while its degree is 3 or more.
QPoly rational_root_cofactor(const QPoly& monic);

// Whether m (trimmed) is x⁴ + b·x² + c times a constant.
bool is_even_quartic(const QPoly& m);

// Whether explicit_root_terms expands the polynomial once trimmed; decided
// without building any expression.
bool can_expand_rootsum(const QPoly& coefficients);

// √q: an exact rational when q ≥ 0 is a square, else (k/d)·sqrt(N) with the
// square factors of N taken out; sqrt(q) whole for q < 0.
ExprId rational_sqrt(const mpq_class& q, ExprPool& pool);

// rational_sqrt of a number node; the call sqrt(e) for anything else.
ExprId sqrt_expr(ExprId e, ExprPool& pool);

// −e pushed into sums and into the first numeric factor of a product.
ExprId negate_structural(ExprId e, ExprPool& pool);

// (−1)·e.
ExprId negate_by_factor(ExprId e, ExprPool& pool);

}  // namespace quorvane
