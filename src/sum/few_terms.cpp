/*
 * Adds a short definite sum exactly in rationals and gives up with no value as soon as a bound or
 * term does not fit.
 */
#include "sum/few_terms.hpp"

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"

namespace quorvane {

namespace {

std::optional<int64_t> integer_bound(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.to_i64();
}

}  // namespace

std::optional<ExprId> few_terms_sum(ExprPool& pool, ExprId expr, ExprId k, ExprId lo, ExprId hi) {
  const auto l = integer_bound(pool, lo), h = integer_bound(pool, hi);
  // Widened because hi − lo can overflow 64 bits. Bounds 1 and 32 differ by 31 and pass; 1 and 33
  // do not.
  if (!l || !h || *h < *l || __int128(*h) - *l >= kMaxAddedTerms) return std::nullopt;
  mpq_class total = 0;
  for (int64_t t = *l; t <= *h; ++t) {
    budget_poll();
    auto v = evaluate_exact(expr, pool, ExactBindings{{k, mpq_class(mpz_class(static_cast<long>(t)))}});
    if (!v) return std::nullopt;
    total += *v;
  }
  return pool.from_rational(total);
}

}  // namespace quorvane
