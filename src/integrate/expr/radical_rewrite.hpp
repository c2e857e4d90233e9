#pragma once
// Structural rewrites of integer powers and square roots that give the
// by-parts chain other forms of an integrand. Several hold only where a sign
// is right (a square taken out of a root, a root of a quotient split in two),
// so their output is used only after a numeric comparison or the gate.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::by_parts {

// Bottom-up: sqrt(g)^m → g^(m quo 2)·sqrt(g)^(m rem 2) for |m| ≥ 2, integer
// powers of products distributed, (c^j)^m → c^(j·m) without 64-bit overflow
// (j a whole number or a fraction).
ExprId normalize_integer_powers(ExprId e, ExprPool& pool);
// Bottom-up: g^(k/2) → √g^k, so that every square root of g is one node.
ExprId half_powers_as_roots(ExprId e, ExprPool& pool);
// e over one denominator in x, with its half powers as roots, (√g)² = g
// applied and common factors cancelled; none when the rational normal form is
// out of reach.
std::optional<ExprId> cancel_square_roots(ExprId e, ExprId x, ExprPool& pool);
// Bottom-up: b^(−m) → (1/b)^m where b holds one square root that
// conjugate_reciprocal can move to the numerator.
ExprId rationalize_negative_powers(ExprId e, ExprPool& pool);
// 1/a for a = A + B·sqrt(g): (A − B·sqrt(g))·(A² − B²·g)^−1, unsimplified.
std::optional<ExprId> conjugate_reciprocal(ExprId a, ExprPool& pool);

// The distinct square-root nodes of e in pre-order (a root's argument is not searched).
void collect_sqrt_nodes(ExprId e, const ExprPool& pool, std::vector<ExprId>& out);
// The distinct square-root nodes whose argument depends on x, arguments searched too.
void collect_dependent_sqrts(ExprId e, ExprId x, const ExprPool& pool, std::vector<ExprId>& out);

// Where roots were joined without a proof that the join holds on the whole
// line: an answer built on the joined form must be checked on the other
// branch, at the points given and wherever the integrand is not real.
struct UnprovenJoin {
  bool any = false;
  // One inside each stretch where two polynomial radicands are both negative.
  std::vector<double> points;
};

// One product's square-root factors merged into one root, with an even power
// of x taken out of the radicand's lowest terms; none unless no two of the
// radicands are negative at one real x (√u·√v is −√(u·v) there). Given
// `unproven`, the pairs not shown to join are joined too, and noted there.
std::optional<ExprId> merge_sqrt_factors(ExprId e, ExprId x, ExprPool& pool, UnprovenJoin* unproven = nullptr);
ExprId merge_sqrt_factors_deep(ExprId e, ExprId x, ExprPool& pool, UnprovenJoin* unproven = nullptr);

// Bottom-up: sqrt(s²·r) → s·sqrt(r) for the factors s of a polynomial
// radicand that are ≥ 0 on the whole real line (x⁴, x² + 1); a square that
// turns sign (x², whose root is |x|) stays inside.
ExprId extract_square_factors(ExprId e, ExprId x, ExprPool& pool);
// Bottom-up: sqrt(n/d) → sqrt(n)·sqrt(d)^−1, the sign of the pair chosen by
// agreement at sample points.
ExprId split_sqrt_of_fraction(ExprId e, ExprId x, ExprPool& pool);

}  // namespace quorvane::by_parts
