#include "simplify/structural_rules.hpp"

#include <algorithm>

#include <absl/container/inlined_vector.h>

#include "simplify/node_tests.hpp"
#include "simplify/term.hpp"

namespace quorvane {

namespace {

// A rule's new operand list: a dozen fit on the stack, and the pool copies
// them into the node it stores, so no list of the rule's own is allocated.
using OperandBuffer = absl::InlinedVector<ExprId, 16>;

template <class NodeT>
ExprId rebuilt(ExprPool& pool, std::span<const ExprId> operands) {
  return std::is_same_v<NodeT, node::Add> ? pool.add_of(operands) : pool.mul_of(operands);
}

template <class NodeT>
RuleResult flatten(ExprId id, ExprPool& pool, std::string_view rule) {
  const auto* n = std::get_if<NodeT>(&pool.node(id));
  if (!n) return std::nullopt;
  // Most nodes hold nothing to splice: the pool noted that when it stored the node.
  if (!(pool.entry(id).operands & operand_flags::SameKind)) return std::nullopt;
  OperandBuffer out;
  bool any = false;
  // No wider than the constructor would splice: past the limit a nest of
  // shared products (d·d, repeated) would double with every level.
  size_t width = 0;
  for (ExprId c : n->children) {
    const auto* inner = std::get_if<NodeT>(&pool.node(c));
    width += inner ? inner->children.size() : 1;
  }
  if (width > kFlattenLimit) return std::nullopt;
  out.reserve(width);
  for (ExprId c : n->children) {
    if (const auto* inner = std::get_if<NodeT>(&pool.node(c))) {
      out.insert(out.end(), inner->children.begin(), inner->children.end());
      any = true;
    } else {
      out.push_back(c);
    }
  }
  if (!any) return std::nullopt;
  return single_step(rule, id, rebuilt<NodeT>(pool, out));
}

// Drops the Integer `unit` operands (0 or 1) of a sum or product.
template <class NodeT>
RuleResult drop_units(ExprId id, ExprPool& pool, int64_t unit, std::string_view rule) {
  const auto* n = std::get_if<NodeT>(&pool.node(id));
  if (!n) return std::nullopt;
  auto is_unit = [&](ExprId c) { return is_integer_value(pool, c, unit); };
  if (!(pool.entry(id).operands & (unit == 0 ? operand_flags::Zero : operand_flags::One))) return std::nullopt;
  OperandBuffer kept;
  for (ExprId c : n->children)
    if (!is_unit(c)) kept.push_back(c);
  if (kept.size() == n->children.size()) return std::nullopt;
  ExprId r;
  if (kept.empty())
    r = pool.integer_i64(unit);
  else if (kept.size() == 1)
    r = kept[0];
  else
    r = rebuilt<NodeT>(pool, kept);
  return single_step(rule, id, r);
}

// An Integer −1, or a Rational of that value (one built from a numerator and
// denominator keeps its kind): read in place, as the rule asks it of every
// number beside a factor.
bool is_minus_one(const ExprPool& pool, ExprId id) {
  if (is_integer_value(pool, id, -1)) return true;
  const auto* q = std::get_if<node::Rational>(&pool.node(id));
  return q && q->value.inner == -1;
}

}  // namespace

RuleResult apply_flatten_mul(ExprId id, ExprPool& pool) { return flatten<node::Mul>(id, pool, "flatten_mul"); }
RuleResult apply_flatten_add(ExprId id, ExprPool& pool) { return flatten<node::Add>(id, pool, "flatten_add"); }
RuleResult apply_add_zero(ExprId id, ExprPool& pool) { return drop_units<node::Add>(id, pool, 0, "add_zero"); }
RuleResult apply_mul_one(ExprId id, ExprPool& pool) { return drop_units<node::Mul>(id, pool, 1, "mul_one"); }

RuleResult apply_mul_zero(ExprId id, ExprPool& pool) {
  const PoolEntry& entry = pool.entry(id);
  const auto* m = std::get_if<node::Mul>(&entry.node);
  if (!m) return std::nullopt;
  if (!(entry.operands & operand_flags::Zero)) return std::nullopt;
  // A factor 0^(−k) or one reaching ∞ leaves the product noted unbounded:
  // the factors of a bounded one need no look for either.
  const bool bounded = !entry.unbounded;
  std::vector<SideCondition> conditions;
  for (ExprId c : m->children) {
    if (!bounded && is_negative_power_of_zero(pool, c)) return std::nullopt;
    if (!bounded && mentions_infinity(pool, c)) return std::nullopt;  // 0·∞ has no value
    add_divisor_conditions(pool, c, conditions);                      // 0·x^(−1) = 0 only where x ≠ 0
  }
  return single_step("mul_zero", id, pool.integer_i64(0), std::move(conditions));
}

RuleResult apply_pow_zero(ExprId id, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p || !is_integer_value(pool, p->exp, 0)) return std::nullopt;
  if (is_integer_value(pool, p->base, 0)) return std::nullopt;
  if (mentions_infinity(pool, p->base)) return std::nullopt;  // ∞^0 has no value
  ExprId base = p->base;
  return single_step("pow_zero", id, pool.integer_i64(1), {SideCondition::non_zero(base)});
}

RuleResult apply_pow_one(ExprId id, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p || !is_integer_value(pool, p->exp, 1)) return std::nullopt;
  return single_step("pow_one", id, p->base);
}

RuleResult apply_canonical_order(ExprId id, ExprPool& pool) {
  const ExprData& n = pool.node(id);
  const auto* a = std::get_if<node::Add>(&n);
  const auto* m = std::get_if<node::Mul>(&n);
  if (!a && !m) return std::nullopt;
  const std::vector<ExprId>& kids = a ? a->children : m->children;
  // Sorted is the usual case and needs no look at the operands.
  if (std::is_sorted(kids.begin(), kids.end())) return std::nullopt;
  if (m && !std::all_of(kids.begin(), kids.end(), [&](ExprId c) { return pool.entry(c).commutative; }))
    return std::nullopt;
  OperandBuffer sorted(kids.begin(), kids.end());
  std::sort(sorted.begin(), sorted.end());
  ExprId r = a ? pool.add_of(sorted) : pool.mul_of(sorted);
  return single_step("canonical_order", id, r);
}

RuleResult apply_distribute_neg_over_add(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m || m->children.size() != 2) return std::nullopt;
  ExprId candidate;
  if (is_minus_one(pool, m->children[0]))
    candidate = m->children[1];
  else if (is_minus_one(pool, m->children[1]))
    candidate = m->children[0];
  else
    return std::nullopt;
  const auto* sum = std::get_if<node::Add>(&pool.node(candidate));
  if (!sum || sum->children.size() < 2) return std::nullopt;
  std::vector<ExprId> terms = sum->children;
  std::vector<ExprId> negated;
  negated.reserve(terms.size());
  for (ExprId t : terms) {
    SplitTerm s = split_coefficient(t, pool, true);
    mpq_class c = s.coefficient ? -*s.coefficient : mpq_class(-1);
    negated.push_back(build_term(c, s.base, pool));
  }
  ExprId r = pool.add(std::move(negated));
  if (r == id) return std::nullopt;
  return single_step("distribute_neg_over_add", id, r);
}

}  // namespace quorvane
