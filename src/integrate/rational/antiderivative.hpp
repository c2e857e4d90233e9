#pragma once
// The antiderivative of a rational function over Q as the integrator finds
// it, term by term, before it becomes an expression. Keeping the terms apart lets
// the result be checked exactly: each term is differentiated in Q(x) (sums
// over roots through the trace of their number field) and the sum compared
// with the integrand.
#include <cstdint>
#include <expected>
#include <vector>

#include "integrate/field/number_field.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// b·v^(−m), deg b < deg v.
struct RationalTerm {
  QPoly b;
  QPoly v;
  uint64_t m;
};

// c·log(v).
struct LogTerm {
  mpq_class c;
  QPoly v;
};

// The arctangent or logarithm-difference term of an irreducible monic
// quadratic p = x² + p1·x + p0 with partial numerator c1·x + c0 and
// B = 2·c0 − c1·p1 ≠ 0; its derivative is (B/2)/p.
struct QuadraticTerm {
  mpq_class B;
  QPoly p;
};

// Σ over the roots r of q of r·log(g(x, r)), g a KPoly over Q[r]/(q) dividing p
// there; q is monic irreducible of degree ≥ 2. When g = x − φ(r) is linear,
// `residue` is the ψ with ψ(β) the residue at each root β of p (empty otherwise).
struct RootSumTerm {
  QPoly q;
  KPoly g;
  QPoly p;
  QPoly residue;
};

struct QAntiderivative {
  QPoly polynomial;
  std::vector<RationalTerm> rational;
  std::vector<LogTerm> logs;
  std::vector<QuadraticTerm> quadratics;
  std::vector<RootSumTerm> root_sums;
};

// The bound symbol of every sum over roots made here.
ExprId root_symbol(ExprPool& pool);

// The antiderivative as one expression of the pool, built with its
// constructors only: 0 when empty, the single term, or the sum of the terms.
ExprId antiderivative_to_expr(const QAntiderivative& f, ExprId x, ExprPool& pool);

// Whether the derivative of f equals num/den exactly (den nonzero). The
// number-field divisions poll the budget; a stop there is the error.
std::expected<bool, BudgetError> derivative_matches(const QAntiderivative& f, const QPoly& num, const QPoly& den);

}  // namespace quorvane
