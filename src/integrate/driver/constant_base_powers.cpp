#include "integrate/driver/constant_base_powers.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "integrate/base/dag_rebuild.hpp"
#include "kernel/structural.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// A base a^u may be read as exp(u·log a) for: a positive constant, or a
// constant expression whose sign its symbols leave open (then on a > 0). A
// number's sign is always known, so a negative number never qualifies.
std::optional<bool> base_for_exp(ExprId a, ExprId x, const ExprPool& pool) {
  if (!is_free_of(a, x, pool)) return std::nullopt;
  const std::optional<int> sign = sign_by_domains(pool, a);
  if (sign == 1) return true;
  if (sign || std::holds_alternative<node::Integer>(pool.node(a)) || std::holds_alternative<node::Rational>(pool.node(a)))
    return std::nullopt;
  return false;
}

}  // namespace

ConstantBasePowers constant_base_powers_as_exp(ExprId f, ExprId x, ExprPool& pool) {
  absl::flat_hash_map<ExprId, ExprId> memo;
  ConstantBasePowers out{f, {}, {}};
  auto at = [&](ExprId e) {
    const auto* p = std::get_if<node::Pow>(&pool.node(e));
    if (!p || is_free_of(p->exp, x, pool)) return e;
    const std::optional<bool> known_positive = base_for_exp(p->base, x, pool);
    if (!known_positive) return e;
    const ExprId base = p->base;
    const ExprId exponent = p->exp;
    if (std::ranges::find(out.bases, base) == out.bases.end()) out.bases.push_back(base);
    if (!*known_positive) add_fact_once(out.conditions, SideCondition::positive(base));
    const ExprId log_base = pool.func("log", {base});
    return pool.func("exp", {pool.mul({exponent, log_base})});
  };
  out.value = rebuild_dag(f, pool, memo, at);
  return out;
}

ExprId exp_of_constant_log_as_power(ExprId f, ExprId x, const std::vector<ExprId>& bases, ExprPool& pool) {
  // a^u for a term u·log(a) of an exponent: exactly one factor log(a) of a
  // positive constant a, the other factors making u, which depends on x.
  auto as_power = [&](ExprId term) -> std::optional<ExprId> {
    const auto* m = std::get_if<node::Mul>(&pool.node(term));
    if (!m) return std::nullopt;
    std::vector<ExprId> rest;
    std::optional<ExprId> base;
    for (ExprId c : m->children) {
      const auto* g = std::get_if<node::Func>(&pool.node(c));
      if (g && pool.head(c) == Head::log && g->args.size() == 1 && !base && std::ranges::find(bases, g->args[0]) != bases.end())
        base = g->args[0];
      else
        rest.push_back(c);
    }
    if (!base || rest.empty()) return std::nullopt;
    const ExprId exponent = rest.size() == 1 ? rest[0] : pool.mul(std::move(rest));
    if (is_free_of(exponent, x, pool)) return std::nullopt;
    return pool.pow(*base, exponent);
  };
  absl::flat_hash_map<ExprId, ExprId> memo;
  auto at = [&](ExprId e) {
    const auto* fn = std::get_if<node::Func>(&pool.node(e));
    if (!fn || pool.head(e) != Head::exp || fn->args.size() != 1) return e;
    // exp(u·log a + v·log b + w) = a^u · b^v · exp(w).
    const ExprId arg = fn->args[0];
    std::vector<ExprId> terms;
    if (const auto* s = std::get_if<node::Add>(&pool.node(arg))) terms = s->children;
    else terms = {arg};
    std::vector<ExprId> powers, rest;
    for (ExprId t : terms) {
      if (auto p = as_power(t)) powers.push_back(*p);
      else rest.push_back(t);
    }
    if (powers.empty()) return e;
    if (!rest.empty()) {
      const ExprId w = rest.size() == 1 ? rest[0] : pool.add(std::move(rest));
      powers.push_back(pool.func("exp", {w}));
    }
    return powers.size() == 1 ? powers[0] : pool.mul(std::move(powers));
  };
  return rebuild_dag(f, pool, memo, at);
}

}  // namespace quorvane
