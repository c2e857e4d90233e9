/*
 * Derives the conditions on the parameters under which a computed value is real and finite, and
 * tests them on sample parameter values. The conditions already given and those found by walking
 * the value are collected per expression as bit masks, which merge into one condition each at the
 * end. A separate sampling pass then looks for parameter values that meet the conditions and still
 * give no real value.
 */
#include "definite/conditions/value_conditions.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "definite/conditions/condition_parts.hpp"
#include "definite/base/parameter_samples.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "simplify/sign_decision.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/display.hpp"
#include "kernel/pi.hpp"
#include "kernel/subs.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// What one expression u must satisfy.
enum Need : uint8_t { kNonZero = 1, kNonNegative = 2 };

// Gathers requirements in the order their expressions first appear. Bits for the same expression
// are or-ed: a ≠ 0 (1) and a ≥ 0 (2) give 3, which result() states as a > 0. All add() and need()
// calls must come before result().
class Needs {
 public:
  explicit Needs(ExprPool& pool) : pool_(pool) {}

  void add(const SideCondition& c) {
    switch (c.kind) {
      case SideCondition::Kind::NonZero: need(c.expr, kNonZero); break;
      case SideCondition::Kind::Positive: need(c.expr, kNonZero | kNonNegative); break;
      case SideCondition::Kind::InDomain:
        if (c.domain == Domain::NonNegative) need(c.expr, kNonNegative);
        else if (c.domain == Domain::Positive) need(c.expr, kNonZero | kNonNegative);
        else if (c.domain == Domain::NonZero) need(c.expr, kNonZero);
        else kept_.push_back(c);
        break;
    }
  }

  // u ≠ 0, read through the factors and roots that vanish with u (a few
  // levels deep; below them u itself is named).
  void nonzero(ExprId u) {
    // Each part gets its own entry, so 1/(a·b) leads to a ≠ 0 and b ≠ 0 rather than to a condition
    // on the product.
    for_each_vanishing_part(u, pool_, 33, [&](ExprId v) { need(v, kNonZero); });
  }

  void need(ExprId u, uint8_t what) {
    // Only expressions with a symbol other than pi are recorded, since the others restrict no
    // parameter.
    if (is_number(pool_, u) || !has_parameter(u)) return;
    // Stripping comes before the lookup so that 2·a and a share an entry. For a > 0, 3·a shrinks
    // to 1, which result() finds satisfied and drops.
    u = without_positive_factors(u, pool_);
    // The stored index is the place the new entry is about to take in order_, so entries must
    // never be removed or reordered.
    auto [it, fresh] = index_.try_emplace(u, order_.size());
    if (fresh) order_.push_back({u, 0});
    order_[it->second].second |= what;
  }

  std::optional<std::vector<SideCondition>> result() const {
    std::vector<SideCondition> out;
    for (const auto& [u, what] : order_) {
      const std::optional<int> s = decided_sign(u, pool_);
      const bool nonzero = what & kNonZero, nonneg = what & kNonNegative;
      if (s && (!nonzero || *s != 0) && (!nonneg || *s >= 0)) continue;
      // The sign is known and breaks a need, for example −1 where ≥ 0 is asked: no parameter value
      // can help, so there is no condition list at all, which differs from an empty one.
      if (s) return std::nullopt;
      out.push_back(nonzero && nonneg ? SideCondition::positive(u)
                    : nonzero         ? SideCondition::non_zero(u)
                                      : SideCondition::in_domain(u, Domain::NonNegative));
    }
    // Domain conditions that the two bits cannot express pass through unchanged, after the merged
    // ones.
    for (const SideCondition& c : kept_) add_fact_once(out, c);
    return out;
  }

 private:
  bool has_parameter(ExprId u) {
    auto [it, fresh] = has_parameter_.try_emplace(u, false);
    if (fresh) {
      const ExprId pi = pi_symbol(pool_);
      it->second = walk_dag(u, pool_, [&](ExprId e, const ExprData& d, auto&& enter) {
        if (kind_of(d) == NodeKind::Symbol) return e != pi;
        for_each_child(d, Children::Operands, enter);
        return false;
      });
    }
    return it->second;
  }

  ExprPool& pool_;
  std::vector<std::pair<ExprId, uint8_t>> order_;
  absl::flat_hash_map<ExprId, size_t> index_;
  absl::flat_hash_map<ExprId, bool> has_parameter_;
  std::vector<SideCondition> kept_;
};

// A Rational exponent with an even denominator: an even root.
bool even_root(const ExprPool& pool, ExprId e) {
  // True for 1/2 and −3/2, false for 2/3 and for integers.
  const auto* r = std::get_if<node::Rational>(&pool.node(e));
  return r && mpz_even_p(r->value.inner.get_den_mpz_t());
}

}  // namespace

std::optional<std::vector<SideCondition>> value_conditions(ExprId d, std::vector<SideCondition> given,
                                                           ExprPool& pool) {
  Needs needs(pool);
  // Entering the given conditions first puts their expressions ahead of those found in the value.
  for (const SideCondition& c : given) needs.add(c);
  // A lone logarithm is real only where its argument is positive. Where two
  // or more may be negative their imaginary parts can cancel (log(c − d) −
  // log(−d) for d outside [0, c]): each then asks only a nonzero argument,
  // and the sampled instances check that the value is real.
  size_t signed_logs = 0;
  walk_dag(d, pool, [&](ExprId e, const ExprData& n, auto&& enter) {
    budget_poll();
    // A logarithm of a number known to be positive is not counted, so log 3 − log a has one signed
    // logarithm and still asks a > 0.
    if (const auto* f = std::get_if<node::Func>(&n); f && f->args.size() == 1 &&
        (pool.head(e) == Head::log || pool.head(e) == Head::ln) && number_sign(pool, f->args[0]).value_or(0) <= 0)
      ++signed_logs;
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  // This needs the finished count, because the demand on each logarithm depends on how many there
  // are in the whole value.
  walk_dag(d, pool, [&](ExprId e, const ExprData& n, auto&& enter) {
    budget_poll();
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (const std::optional<int> s = number_sign(pool, p->exp)) {
        // In 1/√a the power gives a ≠ 0, read through the root, and the root itself later adds a ≥
        // 0; together they become a > 0.
        if (*s < 0) needs.nonzero(p->base);
        if (even_root(pool, p->exp)) needs.need(p->base, kNonNegative);
      } else if (!is_number(pool, p->base)) {
        // A real power with a symbolic exponent needs a positive base.
        needs.need(p->base, kNonZero | kNonNegative);
      }
    } else if (const auto* f = std::get_if<node::Func>(&n); f && f->args.size() == 1) {
      const Head h = pool.head(e);
      if (h == Head::sqrt) needs.need(f->args[0], kNonNegative);
      if (h == Head::log || h == Head::ln) {
        const auto* inner = std::get_if<node::Func>(&pool.node(f->args[0]));
        // log|u| is real for either sign of u, so only u = 0 has to be excluded.
        if (inner && pool.head(f->args[0]) == Head::abs && inner->args.size() == 1) needs.nonzero(inner->args[0]);
        else if (signed_logs > 1) needs.nonzero(f->args[0]);
        else needs.need(f->args[0], kNonZero | kNonNegative);
      }
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  return needs.result();
}

// Returns a message for the first sample that refutes the value. An empty result means no sample
// did, which is evidence and not a proof.
std::optional<std::string> uncovered_instance(ExprId d, const std::vector<SideCondition>& conditions, ExprId f,
                                              ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  const std::vector<ExprId> params = parameters_of({f, a, b}, x, pool);
  for (const SubsMap& at : parameter_instances(params, pool)) {
    budget_poll();
    // A condition that cannot be decided at a sample counts as not met, so that sample is skipped
    // and cannot reject the value.
    const bool hold = std::ranges::all_of(
        conditions, [&](const SideCondition& c) { return condition_holds_at(c, at, pool) == true; });
    if (!hold || real_value_with_pi(subs(d, at, pool), pool)) continue;
    std::string pairs;
    for (ExprId p : params) pairs += (pairs.empty() ? "" : ", ") + message_text(pool, p) + " = " + message_text(pool, at.at(p));
    return fmt::format(
        "the value {} of ∫ {} d{} over [{}, {}] has no value at {}, where the declared domains and its side "
        "conditions allow it, so it is not returned",
        message_text(pool, d), message_text(pool, f), message_text(pool, x), message_text(pool, a),
        message_text(pool, b), pairs);
  }
  return std::nullopt;
}

}  // namespace quorvane
