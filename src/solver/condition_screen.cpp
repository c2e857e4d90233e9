#include "solver/condition_screen.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "kernel/side_condition.hpp"
#include "kernel/subs.hpp"
#include "poly/multipoly.hpp"
#include "simplify/condition_feasibility.hpp"
#include "simplify/sign_decision.hpp"
#include "solver/transcendental_analysis.hpp"

namespace quorvane::solver {

namespace {

// The conditions on the parameters under which a value is real, and whether
// they are all of them (a node this reading does not know, a complex symbol
// or i, leaves it incomplete: the list is then only necessary).
struct Realness {
  std::vector<SideCondition> conditions;
  bool complete = true;
};

ExprId negated(ExprId e, ExprPool& pool) {
  const ExprId m1 = pool.integer_i32(-1);
  return pool.mul({m1, e});
}

Realness realness_conditions(ExprId value, ExprPool& pool) {
  Realness out;
  const auto nonnegative = [&](ExprId e) { add_fact_once(out.conditions, SideCondition::in_domain(e, Domain::NonNegative)); };
  const auto positive = [&](ExprId e) { add_fact_once(out.conditions, SideCondition::positive(e)); };
  std::vector<ExprId> to_read;
  walk_dag(value, pool, [&](ExprId id, const ExprData& d, auto enter) {
    budget_poll();
    if (const auto* s = std::get_if<node::Symbol>(&d)) {
      if (s->domain == Domain::Complex) out.complete = false;
      return false;
    }
    if (std::holds_alternative<node::Integer>(d) || std::holds_alternative<node::Rational>(d)) return false;
    if (std::holds_alternative<node::Add>(d) || std::holds_alternative<node::Mul>(d)) {
      for_each_child(d, Children::Operands, enter);
      return false;
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      const node::Pow pw = *p;
      // A fractional power is principal: real for a base ≥ 0 only; a
      // symbolic exponent asks a positive base.
      if (!std::holds_alternative<node::Integer>(pool.node(pw.exp))) {
        if (std::holds_alternative<node::Rational>(pool.node(pw.exp))) nonnegative(pw.base);
        else positive(pw.base);
      }
      enter(pw.base);
      enter(pw.exp);
      return false;
    }
    const auto* f = std::get_if<node::Func>(&d);
    if (!f || is_imaginary_unit(pool, id)) {
      out.complete = false;
      return false;
    }
    const std::vector<ExprId> args = f->args;
    if (args.empty()) {
      out.complete = false;
      return false;
    }
    const Head head = pool.head(id);
    switch (head) {
      case Head::lambert_w: {
        // W0 is real on [−1/e, ∞), W−1 on [−1/e, 0).
        const ExprId inverse_e = pool.func("exp", {pool.integer_i32(-1)});
        nonnegative(pool.add({args[0], inverse_e}));
        if (args.size() == 2) {
          const std::optional<mpq_class> k = eval_rational_constant(args[1], pool);
          if (k && *k == -1) positive(negated(args[0], pool));
          else if (!k || *k != 0) out.complete = false;
        }
        break;
      }
      case Head::log: case Head::ln: positive(args[0]); break;
      case Head::sqrt: nonnegative(args[0]); break;
      case Head::asin: case Head::acos: {
        const ExprId square = pool.pow(args[0], pool.integer_i32(2));
        nonnegative(pool.add({pool.integer_i32(1), negated(square, pool)}));
        break;
      }
      case Head::exp: case Head::sin: case Head::cos: case Head::tan: case Head::atan: case Head::sinh:
      case Head::cosh: case Head::tanh: case Head::asinh: case Head::abs: break;
      default: out.complete = false; return false;
    }
    for (ExprId a : args) enter(a);
    return false;
  });
  return out;
}

// Whether every condition holds at every admissible value.
bool all_always(const std::vector<SideCondition>& conditions, ExprPool& pool) {
  return std::ranges::all_of(conditions, [&](const SideCondition& c) { return condition_always_holds(c, pool) == true; });
}

// The symbols of a value but pi (which is π), each put at 1, a value every
// declared domain but the complex one admits: where the value lands proposes the integers it may
// lie between, which the sign decider then shows for every value or not.
std::optional<mpz_class> sampled_floor(ExprId value, ExprPool& pool) {
  SubsMap at;
  const ExprId pi = pi_symbol(pool);
  for (ExprId s : sorted_free_symbols(pool, value))
    if (s != pi) at.emplace(s, pool.integer_i32(1));
  const std::optional<std::pair<mpz_class, mpz_class>> range =
      floor_range(subs(value, at, pool), mpz_class(1) << 64, pool);
  if (!range || range->first != range->second) return std::nullopt;
  return range->first;
}

// An expression of the sign of value − k: exp(u) − k has that of u − log k
// (and is positive for k ≤ 0), log(u) − k that of u − e^k; the sign decider
// reads an argument against a constant where it cannot read the call.
ExprId against(ExprId value, const mpz_class& k, ExprPool& pool) {
  const ExprId kk = pool.integer(BigInt(k));
  if (const auto* f = std::get_if<node::Func>(&pool.node(value)); f && f->args.size() == 1) {
    const ExprId u = f->args[0];
    const Head head = pool.head(value);
    if (head == Head::exp && k <= 0) return pool.integer_i32(1);
    if (head == Head::exp) return pool.add({u, negated(pool.func("log", {kk}), pool)});
    if (head == Head::log || head == Head::ln) return pool.add({u, negated(pool.func("exp", {kk}), pool)});
  }
  return pool.add({value, negated(kk, pool)});
}

// k < value < k + 1 at every admissible value of the parameters.
bool strictly_between_integers(ExprId value, ExprPool& pool) {
  const std::optional<mpz_class> k = sampled_floor(value, pool);
  if (!k) return false;
  const ExprId below = against(value, *k, pool);
  const ExprId above = negated(against(value, *k + 1, pool), pool);
  return all_always({SideCondition::positive(below), SideCondition::positive(above)}, pool);
}

}  // namespace

ConditionVerdict membership_over_parameters(ExprId value, Domain domain, ExprPool& pool) {
  if (domain == Domain::Complex) return ConditionVerdict::Always;
  Realness r = realness_conditions(value, pool);
  switch (domain) {
    case Domain::Positive: r.conditions.push_back(SideCondition::positive(value)); break;
    case Domain::NonNegative: r.conditions.push_back(SideCondition::in_domain(value, Domain::NonNegative)); break;
    case Domain::NonZero: r.conditions.push_back(SideCondition::non_zero(value)); break;
    default: break;
  }
  if (!conditions_may_hold(r.conditions, pool)) return ConditionVerdict::Never;
  if (domain == Domain::Integer) {
    if (r.complete && all_always(r.conditions, pool) && strictly_between_integers(value, pool))
      return ConditionVerdict::Never;
    return ConditionVerdict::Open;
  }
  return r.complete && all_always(r.conditions, pool) ? ConditionVerdict::Always : ConditionVerdict::Open;
}

}  // namespace quorvane::solver
