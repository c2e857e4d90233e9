#pragma once
// The two halves of a recurrence's closed form: the general homogeneous
// solution from the exact roots of the characteristic polynomial, with free
// constants C0, C1, …, and a polynomial particular solution found by
// undetermined coefficients. Each is checked exactly before it is used.
#include <expected>
#include <utility>
#include <vector>

#include "sum/rsolve_normal_form.hpp"

namespace quorvane {

// a + b·√m with rationals a, b (m a fixed integer; b = 0 for a rational).
struct QuadNumber {
  mpq_class a, b;
  static QuadNumber mul(const QuadNumber& x, const QuadNumber& y, const mpz_class& m);
  // x^k for any integer k; absent for a negative power of zero.
  static std::optional<QuadNumber> pow(const QuadNumber& x, int64_t k, const mpz_class& m);
  bool is_zero() const { return a == 0 && b == 0; }
};

// The two order-2 characteristic roots r1, r2 (x² + B·x + C with Δ = B² − 4C
// ≥ 0) in Q(√m), m = p·q for Δ = p/q; equal roots when Δ = 0.
struct Order2Roots {
  QuadNumber r1, r2;
  mpz_class m;
  bool repeated = false;
};
std::expected<Order2Roots, RsolveErrorKind> order2_roots(const std::vector<mpq_class>& a);
// The basis expressions (b1, b2): r1^n, r2^n, or r^n, n·r^n for a double root.
std::pair<ExprId, ExprId> order2_basis(ExprPool& pool, const Order2Roots& roots, ExprId n);

struct HomogeneousSolution {
  ExprId H;
  std::vector<ExprId> constants;
};
std::expected<HomogeneousSolution, RsolveErrorKind> homogeneous_solution(ExprPool& pool,
                                                                         const RecurrenceNormalForm& F, ExprId n);

// p with Σ c_k·p(n − k) = g, for orders 1 and 2 and a non-zero g.
std::expected<QPoly, RsolveErrorKind> particular_solution(const RecurrenceNormalForm& F);
ExprId polynomial_expr(ExprPool& pool, const QPoly& p, ExprId n);
// (x − c)^a.
QPoly shifted_power(uint32_t a, const mpz_class& c);
// Symbols "C{start}" … "C{end − 1}", domain Real.
std::vector<ExprId> constant_symbols(ExprPool& pool, size_t start, size_t end);

}  // namespace quorvane
