/*
 * Turns factorial, binomial and pochhammer calls into products of Γ powers. One function lists the
 * powers for a single call; the other walks a whole expression, collects the calls it must
 * replace, and builds their replacements innermost first in one substitution map. That map is used
 * twice: on the arguments of each later call, and at the end on the whole expression.
 */
#include "simplify/gamma_form.hpp"

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "kernel/children.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

// The calls the rewrite replaces: everything gamma_powers_of reads but Γ itself.
bool gamma_quotient_call(const node::Func& call) {
  const size_t n = call.args.size();
  return (call.name == "factorial" && n == 1) || (call.name == "binomial" && n == 2) ||
         (call.name == "pochhammer" && n == 2);
}

}  // namespace

std::optional<std::vector<GammaPower>> gamma_powers_of(ExprPool& pool, const node::Func& call) {
  const auto& args = call.args;
  if (call.name == "gamma" && args.size() == 1) return std::vector<GammaPower>{{args[0], 1}};
  if (!gamma_quotient_call(call)) return std::nullopt;
  const ExprId one = pool.integer_i32(1);
  if (call.name == "factorial") {
    const ExprId x1 = pool.add({args[0], one});
    return std::vector<GammaPower>{{x1, 1}};
  }
  // For binomial(5, 2) the arguments come out as 6, 3 and 5 − 2 + 1 = 4, giving 120/(2·6) = 10.
  if (call.name == "binomial") {
    const ExprId a = args[0], b = args[1];
    const ExprId a1 = pool.add({a, one});
    const ExprId b1 = pool.add({b, one});
    const ExprId minus_one = pool.integer_i32(-1);
    const ExprId minus_b = pool.mul({b, minus_one});
    const ExprId ab1 = pool.add({a, minus_b, one});
    return std::vector<GammaPower>{{a1, 1}, {b1, -1}, {ab1, -1}};
  }
  // Only pochhammer is left here: for (3, 2) this is Γ(5)/Γ(3) = 24/2 = 12 = 3·4.
  const ExprId xm = pool.add({args[0], args[1]});
  return std::vector<GammaPower>{{xm, 1}, {args[0], -1}};
}

ExprId rewrite_to_gamma(ExprPool& pool, ExprId e) {
  // Calls in post-order, so that a call's arguments are rewritten before it.
  std::vector<ExprId> calls;
  absl::flat_hash_set<ExprId> seen;
  std::vector<std::pair<ExprId, bool>> stack{{e, false}};
  while (!stack.empty()) {
    budget_poll();
    auto [x, expanded] = stack.back();
    stack.pop_back();
    const ExprData& node = pool.node(x);
    if (expanded) {
      const auto* f = std::get_if<node::Func>(&node);
      if (f && gamma_quotient_call(*f)) calls.push_back(x);
      continue;
    }
    // A shared node is expanded once; its second stack entry, pushed below its children, is popped
    // after them and records the call.
    if (!seen.insert(x).second) continue;
    stack.emplace_back(x, true);
    for_each_child(node, Children::Unbound, [&](ExprId c) { stack.emplace_back(c, false); });
  }
  SubsMap map;
  for (ExprId c : calls) {
    budget_poll();
    node::Func f = std::get<node::Func>(pool.get(c));
    // Calls nested in the arguments are already in the map, so factorial(factorial(x)) gets an
    // inner Γ before its outer one is built. f is a copy; the map key stays the original id c.
    for (ExprId& a : f.args) a = subs(a, map, pool);
    // The optional always holds a value: only accepted heads were collected, and substitution
    // changes neither name nor argument count.
    const std::vector<GammaPower> powers = *gamma_powers_of(pool, f);
    std::vector<ExprId> factors;
    for (const GammaPower& p : powers) {
      ExprId g = pool.func("gamma", {p.argument});
      if (p.exponent != 1) {
        const ExprId e_node = pool.integer_i32(p.exponent);
        g = pool.pow(g, e_node);
      }
      factors.push_back(g);
    }
    map.emplace(c, factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
  return map.empty() ? e : subs(e, map, pool);
}

}  // namespace quorvane
