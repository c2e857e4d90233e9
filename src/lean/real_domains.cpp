/*
 * Finds the applications whose Lean function matches the principal value on part of the reals
 * only, and writes the hypotheses that keep their arguments there. partial_applications collects
 * the nodes; domain_hypotheses then asks for each what its argument must satisfy and whether the
 * symbols' domains settle that. A settled argument adds nothing, a contradicted one withdraws the
 * whole result, and an open one becomes a binder.
 */
#include "lean/real_domains.hpp"

#include <algorithm>

#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "kernel/children.hpp"
#include "lean/lean_expr.hpp"
#include "simplify/realness.hpp"

namespace quorvane::lean {

namespace {

bool non_integer_power(const ExprPool& pool, ExprId id) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  return p && pool.kind(p->exp) != NodeKind::Integer;
}

bool partial_head(const ExprPool& pool, ExprId id) {
  const auto* f = std::get_if<node::Func>(&pool.node(id));
  if (!f || f->args.size() != 1) return false;
  const Head h = pool.head(id);
  return h == Head::sqrt || h == Head::log || h == Head::asin;
}

enum class Need { NonNegative, Positive, UnitInterval };

struct Requirement {
  ExprId arg;
  Need need;
};

// Expects a node that partial_applications would select: a power or a one-argument function. Any
// other function falls through to the unit interval, and other node kinds make std::get throw.
Requirement requirement_of(const ExprPool& pool, ExprId id) {
  if (const auto* p = std::get_if<node::Pow>(&pool.node(id))) {
    // 0^e is 0 for e > 0 in both readings; any other exponent needs a positive base.
    const auto* q = std::get_if<node::Rational>(&pool.node(p->exp));
    return {p->base, q && sgn(q->value.inner) > 0 ? Need::NonNegative : Need::Positive};
  }
  const ExprId arg = std::get<node::Func>(pool.node(id)).args[0];
  const Head h = pool.head(id);
  return {arg, h == Head::sqrt ? Need::NonNegative : h == Head::log ? Need::Positive : Need::UnitInterval};
}

enum class Placed { Inside, Outside, Unknown };

Placed placement(const ExprPool& pool, const Requirement& r) {
  // Only exact literals are decided here: 1/2 and -1 lie inside, 3/2 outside, and a symbolic
  // argument stays unknown.
  if (r.need == Need::UnitInterval) {
    const auto* q = std::get_if<node::Rational>(&pool.node(r.arg));
    const auto* i = std::get_if<node::Integer>(&pool.node(r.arg));
    if (!q && !i) return Placed::Unknown;
    const mpq_class v = q ? q->value.inner : mpq_class(i->value.inner);
    return abs(v) <= 1 ? Placed::Inside : Placed::Outside;
  }
  const std::optional<int> s = sign_by_domains(pool, r.arg);
  if (r.need == Need::Positive) {
    if (s == 1) return Placed::Inside;
    // A known sign of 0 or -1 both rule the argument out, which is how log 0 is refused.
    return s ? Placed::Outside : Placed::Unknown;
  }
  if (s == -1) return Placed::Outside;
  // Tests whether a sign is known, not its value: with -1 already gone, 0 and 1 both satisfy the
  // bound.
  if (s || nonnegative_by_domains(pool, r.arg)) return Placed::Inside;
  return Placed::Unknown;
}

}  // namespace

std::vector<ExprId> partial_applications(const ExprPool& pool, ExprId id) {
  std::vector<ExprId> out, stack{id};
  absl::flat_hash_set<ExprId> seen;
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    // Shared subexpressions are reached by several paths but expanded once.
    if (!seen.insert(e).second) continue;
    if (partial_head(pool, e) || non_integer_power(pool, e)) out.push_back(e);
    for_each_child(pool.node(e), Children::Operands, [&](ExprId c) { stack.push_back(c); });
  }
  // A fixed order lets step_tactic compare the two sides of a step as plain vectors.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::vector<std::string>> domain_hypotheses(LeanScope& scope, const std::vector<ExprId>& nodes) {
  const ExprPool& pool = scope.pool();
  std::vector<std::string> facts;
  for (ExprId n : nodes) {
    const Requirement r = requirement_of(pool, n);
    switch (placement(pool, r)) {
      case Placed::Inside: continue;
      case Placed::Outside: return std::nullopt;
      case Placed::Unknown: break;
    }
    const std::string a = lean_expr(scope, r.arg);
    std::string fact = r.need == Need::NonNegative ? "0 ≤ " + a
                       : r.need == Need::Positive  ? "0 < " + a
                                                   : "|" + a + "| ≤ 1";
    // Different nodes can ask for the same fact: sqrt(x) and x^(1/2) both need 0 ≤ x, which is
    // stated once.
    if (std::find(facts.begin(), facts.end(), fact) == facts.end()) facts.push_back(std::move(fact));
  }
  std::vector<std::string> out;
  // Condition names are drawn only after every node has been placed, so a refused step uses up
  // none.
  for (const std::string& f : facts) out.push_back(fmt::format("({} : {})", scope.next_condition_name(), f));
  return out;
}

}  // namespace quorvane::lean
