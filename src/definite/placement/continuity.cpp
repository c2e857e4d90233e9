/*
 * Proves an expression real and continuous on an open interval by recursion over its form, with no
 * sampling. A node is accepted once its children are, and powers, logarithms and square roots also
 * need a positive argument. That sign is read off the domains after x is rewritten as an offset
 * from one end. The memo tables hold verdicts for one x, one interval and one set of conditions,
 * so each question gets its own checker.
 */
#include "definite/placement/continuity.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>

#include "budget/budget.hpp"
#include "definite/conditions/real_under_conditions.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kMaxDepth = 256;
constexpr int kRealDepth = 64;

class Continuity {
 public:
  Continuity(ExprId x, ExprId lo, ExprId hi, const std::vector<SideCondition>& conditions, ExprPool& pool)
      : x_(x), pool_(pool), conditions_(conditions), inside_(pool.symbol("__inside_offset", Domain::Positive)) {
    // x = lo + s and x = hi − s for s > 0: a sign shown for all of the first
    // holds above lo, for all of the second below hi, on the interval either way.
    from_lower_ = pool.add({lo, inside_});
    if (hi != pool.pos_infinity()) from_upper_ = pool.add({hi, pool.mul({pool.integer_i64(-1), inside_})});
  }

  bool continuous(ExprId e, uint32_t depth = 0) {
    if (auto it = memo_.find(e); it != memo_.end()) return it->second;
    budget_poll();
    // A false from the depth cap is stored like any other, so the same subexpression met again
    // nearer the root stays false; this can lose a proof but cannot produce a wrong yes.
    const bool out = depth < kMaxDepth && decide(e, depth);
    memo_.emplace(e, out);
    return out;
  }

 private:
  ExprId x_;
  ExprPool& pool_;
  const std::vector<SideCondition>& conditions_;
  ExprId inside_, from_lower_ = {};
  std::optional<ExprId> from_upper_;  // none on a half line up to +∞
  absl::flat_hash_map<ExprId, bool> memo_, free_of_x_;
  absl::flat_hash_map<ExprId, bool> positive_;

  bool free_of_x(ExprId e) { return is_free_of_rec(e, x_, pool_, free_of_x_); }

  // u > 0 on the open interval, for every admissible value.
  bool positive_inside(ExprId u) {
    if (auto it = positive_.find(u); it != positive_.end()) return it->second;
    bool out = false;
    if (free_of_x(u)) {
      out = sign_by_domains(pool_, u) == 1 || (!conditions_.empty() && positive_under_conditions(u, conditions_, pool_));
    } else {
      // One end is enough. On (0, 2), 2 − x is 2 − s from below, undecided, but s from above,
      // hence positive. The offset is not capped by the other end, so x·(2 − x) becomes s·(2 − s)
      // both ways and is not shown, though it is positive inside.
      for (std::optional<ExprId> at : {std::optional(from_lower_), from_upper_}) {
        if (!at) continue;
        const ExprId v = simplify(subs(u, SubsMap{{x_, *at}}, pool_), pool_).value;
        if (sign_by_domains(pool_, v) == 1) {
          out = true;
          break;
        }
      }
    }
    positive_.emplace(u, out);
    return out;
  }

  bool decide(ExprId e, uint32_t depth) {
    if (e == x_) return true;
    // A part without x is constant along the interval, so being real is all it needs.
    if (free_of_x(e))
      return is_known_real(pool_, e, kRealDepth) || sign_by_domains(pool_, e).has_value() ||
             (!conditions_.empty() && real_under_conditions(e, conditions_, pool_));
    const ExprData& n = pool_.node(e);
    if (std::holds_alternative<node::Add>(n) || std::holds_alternative<node::Mul>(n)) {
      for (ExprId c : operands_of(pool_, e))
        if (!continuous(c, depth + 1)) return false;
      return true;
    }
    if (const auto* p = std::get_if<node::Pow>(&n)) {
      if (!continuous(p->base, depth + 1)) return false;
      if (!free_of_x(p->exp)) return continuous(p->exp, depth + 1) && positive_inside(p->base);
      // A natural exponent takes a base of either sign or zero. Any other constant exponent needs
      // a base above zero, so 1/x on (−2, −1) is not shown.
      if (const mpz_class* k = integer_of(pool_, p->exp); k && *k >= 0) return true;
      return positive_inside(p->base);
    }
    const auto* f = std::get_if<node::Func>(&n);
    if (!f || f->args.size() != 1 || !continuous(f->args[0], depth + 1)) return false;
    switch (pool_.head(e)) {
      case Head::sin: case Head::cos: case Head::exp: case Head::sinh: case Head::cosh: case Head::tanh:
      case Head::atan: case Head::asinh: case Head::erf: case Head::erfc: case Head::erfi: case Head::Si:
      case Head::Shi: case Head::fresnels: case Head::fresnelc: case Head::abs:
        return true;
      case Head::log: case Head::ln: case Head::sqrt:
        return positive_inside(f->args[0]);
      default:
        return false;
    }
  }
};

}  // namespace

bool continuous_inside(ExprId e, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  // The empty list is a temporary that the checker holds by reference; both last until the end of
  // this expression, so a checker kept in a variable would outlive its list.
  return Continuity(x, lo, hi, {}, pool).continuous(e);
}

bool continuous_inside_under(ExprId e, ExprId x, ExprId lo, ExprId hi, const std::vector<SideCondition>& conditions,
                             ExprPool& pool) {
  return Continuity(x, lo, hi, conditions, pool).continuous(e);
}

}  // namespace quorvane
