/*
 * Turns a term-by-term antiderivative into one pool expression. antiderivative_to_expr visits the
 * term kinds in a fixed order, polynomial part first and root sums last, and adds up what they
 * contribute. A quadratic term becomes a log difference or an arctangent by the sign of its
 * discriminant, and a root sum becomes a RootSum node over the roots of either q or p. The result
 * is not compared with the integrand here.
 */
#include "integrate/rational/antiderivative.hpp"

#include "integrate/rootsum/binomial.hpp"
#include "integrate/rootsum/expand.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

ExprId scale_by_rational(const mpq_class& c, ExprId e, ExprPool& pool) {
  if (c == 1) return e;
  return pool.mul({pool.from_rational(c), e});
}

ExprId log_of(ExprId e, ExprPool& pool) { return pool.func("log", {e}); }

ExprId neg_one(ExprPool& pool) { return pool.integer_i32(-1); }

// With ℓ = 2x + p1, a positive discriminant gives the log difference and a negative one the atan.
// For 1/(x² + 1), B = 2 and disc = −4, so s = √4 and the result is (2/s)·atan(2x/s) = atan(x). An
// irreducible p has disc ≠ 0, which keeps 1/s defined.
ExprId quadratic_expr(const QuadraticTerm& t, ExprId x, ExprPool& pool) {
  const mpq_class p1 = t.p.size() > 1 ? t.p[1] : mpq_class(0);
  const mpq_class p0 = !t.p.empty() ? t.p[0] : mpq_class(0);
  const mpq_class disc = p1 * p1 - 4 * p0;
  ExprId lin = pool.add({pool.mul({pool.integer_i32(2), x}), pool.from_rational(p1)});
  if (sgn(disc) >= 0) {
    ExprId s = pool.func("sqrt", {pool.from_rational(disc)});
    ExprId s_inv = pool.pow(s, neg_one(pool));
    ExprId minus = pool.add({lin, pool.mul({neg_one(pool), s})});
    ExprId plus = pool.add({lin, s});
    ExprId diff = pool.add({log_of(minus, pool), pool.mul({neg_one(pool), log_of(plus, pool)})});
    return pool.mul({pool.mul({pool.from_rational(mpq_class(t.B / 2)), s_inv}), diff});
  }
  ExprId s = pool.func("sqrt", {pool.from_rational(mpq_class(-disc))});
  ExprId s_inv = pool.pow(s, neg_one(pool));
  return pool.mul({pool.mul({pool.from_rational(t.B), s_inv}), pool.func("atan", {pool.mul({lin, s_inv})})});
}

// Σ ψ(β)·log(x − β) over the roots β of p: the same sum as Σ r·log(x − φ(r))
// over the residues r when they name the roots one to one.
ExprId root_sum_over_p(const RootSumTerm& t, ExprId x, ExprPool& pool) {
  const ExprId r = root_symbol(pool);
  const ExprId minus_r = pool.mul({neg_one(pool), r});
  // For 1/(x³ − 2) the residue at β is 1/(3β²) = β/6, so the body is (r/6)·log(x − r) with r
  // running over the cube roots of 2.
  const ExprId body = pool.mul({qpoly_to_expr(t.residue, r, pool), log_of(pool.add({x, minus_r}), pool)});
  return pool.intern(node::RootSum{qpoly_to_expr(t.p, r, pool), r, body});
}

ExprId root_sum_expr(const RootSumTerm& t, ExprId x, ExprPool& pool) {
  // Over p when only p's roots can be written out, or p is a binomial: its
  // roots are radicals of a small rational (∛2 for x³ − 2, not ∛(1/108)).
  const bool linear = !t.residue.empty() && kpoly_degree(t.g) == 1 && t.g[1] == QPoly{1};
  // `linear` is tested first because the form over p reads `residue`, which is empty for other g.
  if (linear && (is_expandable_binomial(t.p) || (!can_expand_rootsum(t.q) && can_expand_rootsum(t.p))))
    return root_sum_over_p(t, x, pool);
  ExprId r = root_symbol(pool);
  std::vector<ExprId> terms;
  for (size_t i = 0; i < t.g.size(); ++i) {
    // Skipped so that no 0·x^i enters the argument of the logarithm.
    if (qpoly_is_zero(t.g[i])) continue;
    ExprId e = qpoly_to_expr(t.g[i], r, pool);
    if (i == 0)
      terms.push_back(e);
    else if (i == 1)
      terms.push_back(pool.mul({e, x}));
    else
      terms.push_back(pool.mul({e, pool.pow(x, pool.integer_i64(int64_t(i)))}));
  }
  ExprId g = terms.size() == 1 ? terms.front() : pool.add(std::move(terms));
  ExprId body = pool.mul({r, log_of(g, pool)});
  return pool.intern(node::RootSum{qpoly_to_expr(t.q, r, pool), r, body});
}

}  // namespace

// Complex because the roots it stands for need not be real: two of the three cube roots of 2 are
// not.
ExprId root_symbol(ExprPool& pool) { return pool.symbol("$root$", Domain::Complex); }

ExprId antiderivative_to_expr(const QAntiderivative& f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> terms;
  if (!qpoly_trimmed(f.polynomial).empty()) terms.push_back(qpoly_to_expr(f.polynomial, x, pool));
  for (const auto& t : f.rational) {
    if (qpoly_trimmed(t.b).empty()) continue;
    ExprId v = qpoly_to_expr(t.v, x, pool);
    // The cast comes before the minus sign, since negating the unsigned m would wrap to a huge
    // positive exponent.
    ExprId vm = pool.pow(v, pool.integer_i64(-int64_t(t.m)));
    terms.push_back(pool.mul({qpoly_to_expr(t.b, x, pool), vm}));
  }
  for (const auto& t : f.logs) terms.push_back(scale_by_rational(t.c, log_of(qpoly_to_expr(t.v, x, pool), pool), pool));
  for (const auto& t : f.quadratics) terms.push_back(quadratic_expr(t, x, pool));
  for (const auto& t : f.root_sums) terms.push_back(root_sum_expr(t, x, pool));
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace quorvane
