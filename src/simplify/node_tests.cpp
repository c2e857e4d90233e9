/*
 * Answers questions about a node from its stored kind, children and flags, without rewriting
 * anything. A node of the wrong shape gives an empty result, false, or no added condition.
 */
#include "simplify/node_tests.hpp"

#include <vector>

#include "kernel/children.hpp"

namespace quorvane {

std::optional<mpq_class> exact_value(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&n)) return mpq_class(i->value.inner);
  if (const auto* q = std::get_if<node::Rational>(&n)) return q->value.inner;
  return std::nullopt;
}

bool is_negative_power_of_zero(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p || !is_integer_value(pool, p->base, 0)) return false;
  // A symbolic exponent has no known sign, so 0^(−x) is not reported, while 0^(−1/2) is.
  auto e = number_sign(pool, p->exp);
  return e && *e < 0;
}

// For x^(−2)·y^3·z only x ≠ 0 is added. Just the direct factors are looked at, and a power with a
// symbolic exponent adds nothing.
void add_power_divisor_conditions(const ExprPool& pool, ExprId id, std::vector<SideCondition>& out) {
  auto one = [&](ExprId f) {
    const auto* p = std::get_if<node::Pow>(&pool.node(f));
    if (!p) return;
    auto e = number_sign(pool, p->exp);
    if (e && *e < 0) add_fact_once(out, SideCondition::non_zero(p->base));
  };
  if (const auto* m = std::get_if<node::Mul>(&pool.node(id)))
    for (ExprId f : m->children) one(f);
  else
    one(id);
}

std::optional<ExprId> unary_call_arg(const ExprPool& pool, ExprId id, std::string_view name) {
  const auto* f = std::get_if<node::Func>(&pool.node(id));
  if (!f || f->args.size() != 1 || f->name != name) return std::nullopt;
  return f->args[0];
}

// The span views the children stored in the node and owns nothing, so it must not outlive them.
std::span<const ExprId> operands_of(const ExprPool& pool, ExprId id) {
  const ExprData& n = pool.node(id);
  if (const auto* a = std::get_if<node::Add>(&n)) return a->children;
  if (const auto* m = std::get_if<node::Mul>(&n)) return m->children;
  return {};
}

// Reads a flag kept on the node's entry, so the cost does not grow with the subtree.
bool mentions_infinity(const ExprPool& pool, ExprId id) { return pool.entry(id).unbounded; }

}  // namespace quorvane
