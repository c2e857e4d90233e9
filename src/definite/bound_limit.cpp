/*
 * Gives the value an antiderivative tends to at an integration bound, with the sign conditions
 * that value rests on. One function picks the side of approach from the two bounds; the other
 * takes such a side, gathers the powers whose behaviour at the bound hangs on an undecided
 * exponent, swaps those exponents for signed symbols, takes the limit and swaps them back.
 */
#include "definite/bound_limit.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "definite/real_line_helpers.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

std::optional<LimitDirection> inward_direction(ExprId c, ExprId other, ExprPool& pool) {
  if (is_infinite(other, pool)) return other == pool.pos_infinity() ? LimitDirection::Plus : LimitDirection::Minus;
  const std::optional<double> vc = eval_with_pi(c, pool), vo = eval_with_pi(other, pool);
  if (vc && vo) {
    if (*vc == *vo) return std::nullopt;
    return *vo > *vc ? LimitDirection::Plus : LimitDirection::Minus;
  }
  const ExprId gap = simplify(pool.add({other, pool.mul({pool.integer_i64(-1), c})}), pool).value;
  // With c = 0 and other = a, a declared positive, the gap is a, its sign is 1 and the side is
  // Plus.
  const std::optional<int> s = sign_by_domains(pool, gap);
  if (!s) return LimitDirection::TwoSided;
  if (*s == 0) return std::nullopt;
  return *s > 0 ? LimitDirection::Plus : LimitDirection::Minus;
}

std::expected<BoundLimit, LimitError> limit_at_bound(ExprId big_f, ExprId x, ExprId c, LimitDirection dir,
                                                     ExprPool& pool) {
  // The exponents of undecided sign on bases that vanish at a finite c, or
  // grow to +∞ at an infinite one, each once.
  const bool infinite = is_infinite(c, pool);
  std::vector<ExprId> exponents;
  absl::flat_hash_map<ExprId, bool> critical;
  // Must not insert into `critical`: a rehash during the call would invalidate the iterator `it`
  // held below.
  auto critical_base = [&](ExprId u) {
    if (!infinite) return is_integer_value(pool, simplify(subs(u, SubsMap{{x, c}}, pool), pool).value, 0);
    auto lim = limit(u, x, c, dir, pool);
    // A limit stopped on the budget has to throw here; read as "does not grow", it would drop the
    // exponent and its condition unnoticed.
    if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
    return lim && *lim == pool.pos_infinity();
  };
  walk_dag(big_f, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    budget_poll();
    if (const auto* p = std::get_if<node::Pow>(&d); p && !is_number(pool, p->exp) && depends_on(p->base, x, pool) &&
                                                    !depends_on(p->exp, x, pool) && !sign_by_domains(pool, p->exp)) {
      auto [it, fresh] = critical.try_emplace(p->base, false);
      if (fresh) it->second = critical_base(p->base);
      if (it->second && std::ranges::find(exponents, p->exp) == exponents.end()) exponents.push_back(p->exp);
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  // At 0 the power tends to 0 for e > 0, at +∞ for e < 0: e is read so,
  // through a fresh positive symbol s (e = s, or e = −s), while the limit is taken.
  SubsMap read_signed, back;
  BoundLimit out{big_f, {}};
  // For x^(1 − a)/(1 − a) at 0, 1 − a becomes s and the condition is 1 − a > 0; at +∞ it becomes
  // −s, so s stands for a − 1 and the condition is a − 1 > 0.
  for (size_t i = 0; i < exponents.size(); ++i) {
    const ExprId s = pool.symbol(fmt::format("__bound_exponent_{}", i), Domain::Positive);
    const ExprId signed_s = infinite ? pool.mul({pool.integer_i64(-1), s}) : s;
    read_signed.emplace(exponents[i], signed_s);
    back.emplace(s, infinite ? simplify(pool.mul({pool.integer_i64(-1), exponents[i]}), pool).value : exponents[i]);
    out.conditions.push_back(SideCondition::positive(back.at(s)));
  }
  const ExprId g = exponents.empty() ? big_f : subs(big_f, read_signed, pool);
  auto lim = limit(g, x, c, dir, pool);
  if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
  if (!lim) return std::unexpected(lim.error());
  // The exponents are put back so that no temporary symbol is left in the returned value.
  out.value = exponents.empty() ? *lim : simplify(subs(*lim, back, pool), pool).value;
  return out;
}

}  // namespace quorvane
