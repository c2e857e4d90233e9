#include "integrate/rootsum/even.hpp"

#include "budget/budget.hpp"
#include "integrate/rootsum/quartic.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// x² = u for a real u of known nonzero sign.
QuadraticPair square_equals(ExprId u, int sign, ExprPool& pool) {
  const ExprId minus_u = simplify(negate_structural(u, pool), pool).value;
  const ExprId disc = simplify(pool.mul({pool.integer_i32(4), u}), pool).value;
  return QuadraticPair{pool.integer_i32(0), minus_u, disc, sign};
}

// The x-terms of one term of r; false when its roots are real but not
// rational numbers.
bool add_terms_of(const RootTerm& term, std::vector<RootTerm>& out, ExprPool& pool) {
  if (const auto* v = std::get_if<RootValue>(&term)) {
    const auto u = expr_as_rational(v->value, pool);
    if (!u || sgn(*u) == 0) return false;
    out.push_back(square_equals(v->value, sgn(*u), pool));
    return true;
  }
  const auto& pair = std::get<QuadraticPair>(term);
  if (pair.disc_sign < 0) {
    // u² + p·u + q with p² < 4q: q > 0 and 2√q − p > 0, and both quadratics
    // in x have discriminant −2√q − p < 0.
    const ExprId S = simplify(sqrt_expr(pair.q, pool), pool).value;
    const ExprId two_s = pool.mul({pool.integer_i32(2), S});
    const ExprId minus_p = negate_structural(pair.p, pool);
    const ExprId K = sqrt_expr(simplify(pool.add({two_s, minus_p}), pool).value, pool);
    const ExprId disc = simplify(pool.add({pool.mul({pool.integer_i32(-2), S}), minus_p}), pool).value;
    out.push_back(QuadraticPair{negate_structural(K, pool), S, disc, -1});
    out.push_back(QuadraticPair{K, S, disc, -1});
    return true;
  }
  const auto p = expr_as_rational(pair.p, pool), q = expr_as_rational(pair.q, pool);
  if (pair.disc_sign == 0 || !p || !q) return false;
  // Two real u = (−p ± √D)/2 with D = p² − 4q > 0.
  const mpq_class D = *p * *p - 4 * *q;
  const ExprId w = rational_sqrt(D, pool);
  for (int sign : {1, -1}) {
    const int u_sign = sign_with_root(mpq_class(-*p), mpq_class(sign), D);
    if (u_sign == 0) return false;
    const ExprId u = simplify(pool.mul({pool.rational_i32(1, 2), pool.add({pool.from_rational(mpq_class(-*p)),
                                                                          pool.mul({pool.integer_i32(sign), w})})}),
                              pool)
                         .value;
    out.push_back(square_equals(u, u_sign, pool));
  }
  return true;
}

}  // namespace

std::optional<QPoly> polynomial_in_square(const QPoly& m) {
  const int64_t d = qpoly_degree(m);
  if (d < 6 || d % 2 != 0) return std::nullopt;
  QPoly r;
  for (int64_t k = 0; k <= d; ++k) {
    if (k % 2 == 1) {
      if (m[size_t(k)] != 0) return std::nullopt;
      continue;
    }
    r.push_back(m[size_t(k)]);
  }
  return r;
}

bool even_expandable(const QPoly& r) {
  if (qpoly_degree(r) < 1) return true;
  if (r[0] == 0) return false;  // x² = 0 is a double root
  const QPoly rest = rational_root_cofactor(qpoly_monic(r));
  if (rest.size() <= 2) return true;
  if (rest.size() == 3) return rest[1] * rest[1] != 4 * rest[0];
  if (rest.size() != 5) return false;
  if (is_even_quartic(rest)) {
    // Conjugate pairs when b² < 4c; real y = (−b ± √D)/2 otherwise, taken
    // only when both are negative (c > 0, b > 0), so that u² = y is a pair.
    const mpq_class D = rest[2] * rest[2] - 4 * rest[0];
    return sgn(D) < 0 || (sgn(D) > 0 && sgn(rest[0]) > 0 && sgn(rest[2]) > 0);
  }
  const auto split = quartic_real_split(rest);
  if (!split) return false;
  const auto signs = quartic_pair_signs(*split);
  return signs[0] < 0 && signs[1] < 0;
}

std::optional<std::vector<RootTerm>> even_root_terms(const QPoly& r, ExprPool& pool) {
  auto half = explicit_root_terms(qpoly_trimmed(r), pool);
  if (!half) return std::nullopt;
  std::vector<RootTerm> out;
  for (const RootTerm& term : *half) {
    budget_poll();
    if (!add_terms_of(term, out, pool)) return std::nullopt;
  }
  return out;
}

}  // namespace quorvane
