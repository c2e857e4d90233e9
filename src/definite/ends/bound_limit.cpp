#include "definite/ends/bound_limit.hpp"

#include <fmt/format.h>

#include "budget/budget.hpp"
#include "definite/base/parameter_samples.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

std::optional<LimitDirection> inward_direction(ExprId c, ExprId other, ExprPool& pool) {
  if (is_infinite(other, pool)) return other == pool.pos_infinity() ? LimitDirection::Plus : LimitDirection::Minus;
  // The side by the sign decider, numbers and parameters alike: two bounds
  // 10^-20 apart are ordered as surely as two far apart. Undecided, the limit
  // is taken from both sides, which holds on either.
  const std::optional<int> s = decided_sign(pool.add({other, pool.mul({pool.integer_i64(-1), c})}), pool);
  if (!s) return LimitDirection::TwoSided;
  if (*s == 0) return std::nullopt;
  return *s > 0 ? LimitDirection::Plus : LimitDirection::Minus;
}

std::expected<BoundLimit, std::string> limit_at_bound(ExprId big_f, ExprId x, ExprId c, LimitDirection dir,
                                                      ExprPool& pool) {
  // The exponents the domains leave unsigned, on bases that vanish at a
  // finite c, or grow to +∞ at an infinite one, each once.
  const bool infinite = is_infinite(c, pool);
  std::vector<ExprId> exponents;
  absl::flat_hash_map<ExprId, bool> critical;
  auto critical_base = [&](ExprId u) {
    if (!infinite) return is_integer_value(pool, simplify(subs(u, SubsMap{{x, c}}, pool), pool).value, 0);
    auto lim = limit(u, x, c, dir, pool);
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
  // Each exponent is put in as a fresh positive symbol s with its sign (e = s,
  // e = −s, or 0) while the limit is taken: the limit engine then reads the
  // sign from s, never from a double of e. An open sign is read as the one
  // under which the power tends to 0: e > 0 at a finite bound, e < 0 at +∞.
  SubsMap read_signed, back;
  BoundLimit out{big_f, {}};
  for (size_t i = 0; i < exponents.size(); ++i) {
    const ExprId e = exponents[i];
    std::optional<int> sign = decided_sign(e, pool);
    if (!sign && parameters_of({e}, x, pool).empty())
      return std::unexpected(fmt::format("the sign of the exponent {} was not decided", message_text(pool, e)));
    if (!sign) {
      sign = infinite ? -1 : 1;
      out.conditions.push_back(
          SideCondition::positive(infinite ? simplify(pool.mul({pool.integer_i64(-1), e}), pool).value : e));
    }
    if (*sign == 0) {
      read_signed.emplace(e, pool.integer_i64(0));
      continue;
    }
    const ExprId s = pool.symbol(fmt::format("__bound_exponent_{}", i), Domain::Positive);
    read_signed.emplace(e, *sign > 0 ? s : pool.mul({pool.integer_i64(-1), s}));
    back.emplace(s, *sign > 0 ? e : simplify(pool.mul({pool.integer_i64(-1), e}), pool).value);
  }
  const ExprId g = exponents.empty() ? big_f : subs(big_f, read_signed, pool);
  auto lim = limit(g, x, c, dir, pool);
  if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
  if (!lim) return std::unexpected(lim.error().message());
  out.value = back.empty() ? *lim : simplify(subs(*lim, back, pool), pool).value;
  return out;
}

}  // namespace quorvane
