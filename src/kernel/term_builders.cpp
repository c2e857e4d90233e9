/*
 * Builds small expressions in the pool: a polynomial term from its exponents, a negation, and one
 * of twelve forms in t² or t⁻² chosen by number. Negation goes term by term through a sum and
 * otherwise multiplies by -1, the same helper the numbered forms use for their minus signs.
 */
#include "kernel/term_builders.hpp"

#include <vector>

namespace quorvane {

ExprId multipoly_term_to_expr(std::span<const uint32_t> exponents, const mpz_class& coefficient,
                              std::span<const ExprId> vars, ExprId one, ExprPool& pool) {
  std::vector<ExprId> factors;
  // A coefficient of 1 is left out: 3 with exponents {2, 1} over x, y gives the factors 3, x², y,
  // while 1 gives only x², y.
  if (coefficient != 1) factors.push_back(pool.integer(BigInt(coefficient)));
  for (size_t i = 0; i < exponents.size() && i < vars.size(); ++i) {
    uint32_t e = exponents[i];
    if (e == 0) continue;
    if (e == 1) {
      factors.push_back(vars[i]);
      continue;
    }
    ExprId k = pool.integer_i64(int64_t(e));
    factors.push_back(pool.pow(vars[i], k));
  }
  // Reached with no factors when the coefficient is 1 and no variable has a non-zero exponent. A
  // lone factor is returned as it is, without a product around it.
  if (factors.empty()) return one;
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

ExprId minus_one_times(ExprId x, ExprPool& pool) {
  ExprId m1 = pool.integer_i64(-1);
  return pool.mul({m1, x});
}

ExprId negate_expr(ExprId e, ExprPool& pool) {
  // The pool flattens sums, so the recursion is one level deep.
  const auto* sum = std::get_if<node::Add>(&pool.node(e));
  if (!sum) return minus_one_times(e, pool);
  std::vector<ExprId> terms;
  terms.reserve(sum->children.size());
  // The children are copied before the loop because negate_expr creates nodes in the same pool
  // that holds the sum. For a + b the result is (-1)·a + (-1)·b.
  for (ExprId c : std::vector<ExprId>(sum->children)) terms.push_back(negate_expr(c, pool));
  return pool.add(std::move(terms));
}

std::optional<ExprId> square_identity(int kind, ExprId t, ExprPool& pool) {
  // This range check lets the default case below stand for kind 11 alone.
  if (kind < 0 || kind > 11) return std::nullopt;
  ExprId one = pool.integer_i64(1);
  ExprId two = pool.integer_i64(2);
  ExprId t2 = pool.pow(t, two);
  // Built on demand, so t⁻² is created only for the kinds that use it: 3, 5, 9 and 11.
  auto tm2 = [&] {
    ExprId m2 = pool.integer_i64(-2);
    return pool.pow(t, m2);
  };
  auto reciprocal = [&](ExprId s) {
    ExprId m1 = pool.integer_i64(-1);
    return pool.pow(s, m1);
  };
  switch (kind) {
    case 0:
    case 1: return reciprocal(pool.add({one, t2}));                               // 1/(1 + t²)
    case 2:
    case 4: return pool.add({one, minus_one_times(t2, pool)});                    // 1 − t²
    case 3:
    case 5: return pool.add({one, minus_one_times(tm2(), pool)});                   // 1 − t⁻²
    case 6: return reciprocal(pool.add({one, minus_one_times(t2, pool)}));        // 1/(1 − t²)
    case 7: return reciprocal(pool.add({t2, minus_one_times(one, pool)}));        // 1/(t² − 1)
    case 8: return pool.add({one, t2});                                           // 1 + t²
    case 9: return pool.add({one, tm2()});                                          // 1 + t⁻²
    case 10: return pool.add({t2, minus_one_times(one, pool)});                   // t² − 1
    default: return pool.add({tm2(), minus_one_times(one, pool)});                  // t⁻² − 1
  }
}

}  // namespace quorvane
