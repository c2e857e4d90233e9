/*
 * Proves by structural recursion that an expression is real and finite under a list of conditions.
 * Two questions call each other: real() descends through the operands, and where a power, root or
 * logarithm restricts its argument it asks holds(), which consults the declared domains first and
 * the listed conditions after. A false answer means only that no proof was found.
 */
#include "definite/conditions/real_under_conditions.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "definite/conditions/condition_parts.hpp"
#include "kernel/children.hpp"
#include "kernel/pi.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kMaxDepth = 256;

enum class Need : uint8_t { NonZero, NonNegative, Positive };

// Serves one condition list: the memo depends on the conditions, and both they and the pool are
// held by reference, so a Reader must not outlive them.
class Reader {
 public:
  Reader(const std::vector<SideCondition>& conditions, ExprPool& pool) : conditions_(conditions), pool_(pool) {}

  bool holds(ExprId u, Need need) {
    // √w is nonzero or positive where w > 0, and ≥ 0 wherever it is real.
    if (const auto* f = std::get_if<node::Func>(&pool_.node(u)); f && f->args.size() == 1 && pool_.head(u) == Head::sqrt)
      return need == Need::NonNegative ? real(u) : holds(f->args[0], Need::Positive);
    // A product is nonzero where its factors are.
    if (const auto* m = std::get_if<node::Mul>(&pool_.node(u)); m && need == Need::NonZero)
      return std::ranges::all_of(m->children, [&](ExprId c) { return holds(c, Need::NonZero); });
    const std::optional<int> s = sign_by_domains(pool_, u);
    // A sign settled by the domains is final, and the conditions are not consulted then.
    if (s) return need == Need::NonZero ? *s != 0 : need == Need::NonNegative ? *s >= 0 : *s > 0;
    if (need == Need::NonNegative && is_known_nonnegative(pool_, u, 16)) return true;
    const ExprId v = without_positive_factors(u, pool_);
    // The match is by identical expression id, with no implication between different expressions.
    // For 2·(4a − 1) the factor 2 is dropped, so a stated 4a − 1 > 0 answers all three needs,
    // while a stated 4a − 1 ≥ 0 answers only NonNegative.
    return std::ranges::any_of(conditions_, [&](const SideCondition& c) {
      if (c.expr != v) return false;
      const bool positive = c.kind == SideCondition::Kind::Positive ||
                            (c.kind == SideCondition::Kind::InDomain && c.domain == Domain::Positive);
      if (positive) return true;
      if (need == Need::NonZero) return c.kind == SideCondition::Kind::NonZero;
      return need == Need::NonNegative && c.kind == SideCondition::Kind::InDomain && c.domain == Domain::NonNegative;
    });
  }

  bool real(ExprId e, uint32_t depth = 0) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    // Past the depth limit the answer is false, which errs on the side of "not shown".
    const bool out = depth < kMaxDepth && decide(e, depth);
    memo_.emplace(e, out);
    return out;
  }

 private:
  const std::vector<SideCondition>& conditions_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> memo_;

  bool decide(ExprId e, uint32_t depth) {
    const ExprData& n = pool_.node(e);
    if (std::holds_alternative<node::Integer>(n) || std::holds_alternative<node::Rational>(n)) return true;
    if (const auto* s = std::get_if<node::Symbol>(&n)) return e == pi_symbol(pool_) || s->domain != Domain::Complex;
    if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
      bool all = true;
      for_each_child(n, Children::Operands, [&](ExprId c) { all = all && real(c, depth + 1); });
      return all;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (!real(p->base, depth + 1) || !real(p->exp, depth + 1)) return false;
      const std::optional<int> sign = number_sign(pool_, p->exp);
      // A negative integer power only has to avoid a zero base: a^−2 needs a ≠ 0, and a^3 needs
      // nothing beyond a real a.
      if (is_integer_exponent(pool_, p->exp) && sign) return *sign > 0 || holds(p->base, Need::NonZero);
      // For other rational exponents a^(1/2) asks a ≥ 0 and a^(−1/2) asks a > 0, since zero would
      // make it infinite.
      if (const auto* r = std::get_if<node::Rational>(&pool_.node(p->exp)); r && sign)
        return holds(p->base, *sign > 0 ? Need::NonNegative : Need::Positive);
      return holds(p->base, Need::Positive);
    }
    const auto* f = std::get_if<node::Func>(&n);
    if (!f || f->args.size() != 1 || !real(f->args[0], depth + 1)) return false;
    // The first group is real and finite at every real argument, so the check on the argument
    // above is enough. A head not listed here is never shown real.
    switch (pool_.head(e)) {
      case Head::sin: case Head::cos: case Head::exp: case Head::sinh: case Head::cosh: case Head::tanh:
      case Head::atan: case Head::asinh: case Head::erf: case Head::erfc: case Head::erfi: case Head::abs:
        return true;
      case Head::sqrt:
        return holds(f->args[0], Need::NonNegative);
      case Head::log: case Head::ln:
        return holds(f->args[0], Need::Positive);
      default:
        return false;
    }
  }
};

}  // namespace

bool real_under_conditions(ExprId e, const std::vector<SideCondition>& conditions, ExprPool& pool) {
  return Reader(conditions, pool).real(e);
}

bool positive_under_conditions(ExprId u, const std::vector<SideCondition>& conditions, ExprPool& pool) {
  return Reader(conditions, pool).holds(u, Need::Positive);
}

}  // namespace quorvane
