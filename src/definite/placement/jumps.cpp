/*
 * Turns suspected discontinuities of an antiderivative into exact points and exact increments.
 * Candidate points come from the trigonometric parts with affine arguments, or from a decimal
 * location matched to a simple exact number; the increment at such a point is the difference of
 * two one-sided limits. Doubles only propose candidates or cross-check a result, while signs and
 * limits decide. An empty result means the question stayed open, not that there is no jump.
 */
#include "definite/placement/jumps.hpp"

#include <absl/container/flat_hash_map.h>

#include <cmath>
#include <numbers>

#include "budget/budget.hpp"
#include "calculus/limit.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/children.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Poles of one function per period pi: at u = offset + k pi.
std::optional<mpq_class> pole_offset(std::string_view name) {
  // tan and sec divide by the cosine, which vanishes at pi/2 + k pi; cot and csc divide by the
  // sine, which vanishes at k pi.
  if (name == "tan" || name == "sec") return mpq_class(1, 2);
  if (name == "cot" || name == "csc") return mpq_class(0);
  return std::nullopt;
}

// tan(u) and sec(u) are different nodes and both list u, so the same pole can arise twice; the
// caller drops repeats when it compares points.
void collect_trig_args(ExprId e, ExprPool& pool, std::vector<std::pair<ExprId, mpq_class>>& out,
                       absl::flat_hash_map<ExprId, bool>& seen, unsigned depth = 0) {
  if (depth > 512 || !seen.emplace(e, true).second) return;
  const ExprData& d = pool.node(e);
  if (auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1)
    if (auto off = pole_offset(f->name)) out.emplace_back(f->args[0], *off);
  ChildList kids;
  for_each_child(d, Children::All, [&](ExprId c) { kids.push_back(c); });
  for (ExprId c : kids) collect_trig_args(c, pool, out, seen, depth + 1);
}

}  // namespace

std::optional<std::vector<ExprId>> trig_pole_points(ExprId big_f, ExprId x, ExprId lower, ExprId upper, double lo,
                                                    double hi, ExprPool& pool) {
  std::vector<std::pair<ExprId, mpq_class>> args;
  absl::flat_hash_map<ExprId, bool> seen;
  collect_trig_args(big_f, pool, args, seen);
  const ExprId minus_one = pool.integer_i64(-1);
  // The sign of u − v by the decider.
  const auto compare = [&](ExprId u, ExprId v) { return decided_sign(pool.add({u, pool.mul({minus_one, v})}), pool); };
  std::vector<ExprId> points;
  for (const auto& [u, offset] : args) {
    budget_poll();
    if (!depends_on(u, x, pool)) continue;
    // u = alpha x + beta with alpha and beta constant.
    auto du = diff(u, x, pool);
    if (!du) continue;
    const ExprId alpha = simplify(du->value, pool).value;
    // An argument that is not affine is passed over rather than refused, so its poles are absent
    // from the list.
    if (depends_on(alpha, x, pool)) continue;
    const ExprId beta = simplify(subs(u, SubsMap{{x, pool.integer_i64(0)}}, pool), pool).value;
    const std::optional<int> slope = decided_sign(alpha, pool);
    // With the sign of alpha open, alpha may be zero and the division below is not justified. A
    // slope decided as zero leaves u constant in x, with no pole to place.
    if (!slope) return std::nullopt;
    if (*slope == 0) continue;
    // Doubles of alpha and beta only list the candidates.
    const auto a = eval_with_pi(alpha, pool), b = eval_with_pi(beta, pool);
    if (!a || !b) return std::nullopt;
    // k with lo <= (pi (offset + k) - beta) / alpha <= hi, one more on each
    // side for the rounding of the doubles: each candidate is placed exactly.
    const double k0 = (std::min(lo * *a, hi * *a) + *b) / std::numbers::pi - offset.get_d();
    const double k1 = (std::max(lo * *a, hi * *a) + *b) / std::numbers::pi - offset.get_d();
    // Written as a negation so that a NaN range is refused too.
    if (!(k1 - k0 < 64)) return std::nullopt;  // too many poles to take one by one
    // For tan(x/2) on [0, 2 pi], k0 = −0.5 and k1 = 0.5, so k runs from −2 to 2. k = 0 gives x =
    // pi, which is kept; k = −1 and k = 1 give −pi and 3 pi, which fall outside.
    for (double k = std::floor(k0) - 1; k <= std::ceil(k1) + 1; ++k) {
      const ExprId angle = pool.mul({pool.from_rational(offset + mpq_class(static_cast<long>(k))), pi_symbol(pool)});
      const ExprId num = pool.add({angle, pool.mul({minus_one, beta})});
      const ExprId c = simplify(pool.mul({num, pool.pow(alpha, pool.integer_i64(-1))}), pool).value;
      const std::optional<int> above = compare(c, lower), below = compare(upper, c);
      // One side decided as outside is enough to drop a candidate, even if the other is open. A
      // point equal to a bound has sign 0 and stays in the list.
      if ((above && *above < 0) || (below && *below < 0)) continue;
      if (!above || !below) return std::nullopt;
      bool known = false;
      // Equal points can be written differently and so have different ids, hence the comparison by
      // sign. If equality stays open the whole list is given up, since a repeat could be counted
      // as a second jump.
      for (ExprId p : points) {
        const std::optional<int> same = p == c ? std::optional(0) : compare(c, p);
        if (!same) return std::nullopt;
        known = known || *same == 0;
      }
      if (!known) points.push_back(c);
    }
  }
  return points;
}

std::optional<ExprId> exact_point_near(double at, ExprPool& pool) {
  // Smaller denominators are tried first, and multiples of pi before plain rationals. For
  // 1.5707963268, denominator 1 misses with both units, then denominator 2 gives 1·pi/2. The match
  // is only a proposal, within a relative 1e-9.
  for (int den = 1; den <= 24; ++den)
    for (double unit : {std::numbers::pi, 1.0}) {
      const double num = std::round(at / unit * den);
      if (std::fabs(num * unit / den - at) > 1e-9 * (1 + std::fabs(at)) || std::fabs(num) > 1e6) continue;
      const ExprId r = pool.from_rational(mpq_class(static_cast<long>(num), den));
      return unit == 1.0 ? r : simplify(pool.mul({r, pi_symbol(pool)}), pool).value;
    }
  return std::nullopt;
}

std::optional<ExprId> jump_at(ExprId big_f, ExprId x, ExprId c, const std::vector<SubsMap>& instances,
                              ExprPool& pool) {
  auto right = limit(big_f, x, c, LimitDirection::Plus, pool);
  // Read after each limit, so that running out of budget is thrown and not mistaken for a jump
  // without a size.
  if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
  auto left = limit(big_f, x, c, LimitDirection::Minus, pool);
  if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
  if (!right || !left || has_unresolved_infinity(*right, pool) || has_unresolved_infinity(*left, pool))
    return std::nullopt;
  const ExprId size = simplify(pool.add({*right, pool.mul({pool.integer_i64(-1), *left})}), pool).value;
  const auto at = eval_with_pi(c, pool);
  if (!at) return std::nullopt;
  const double h = 1e-7 * (1 + std::fabs(*at));
  // The size is confirmed only by this loop, so an empty list of instances would let it through
  // unchecked.
  for (const SubsMap& instance : instances) {
    budget_poll();
    const auto exact = eval_with_pi(subs(size, instance, pool), pool);
    if (!exact) return std::nullopt;
    const ExprId f_at = subs(big_f, instance, pool);
    F64Bindings near = constant_bindings(pool);
    auto value_near = [&](double t) {
      near[x] = t;
      return try_eval_f64(f_at, near, pool);
    };
    const auto up = value_near(*at + h), down = value_near(*at - h);
    // For atan(tan(x/2)) at pi the limits give −pi/2 − pi/2 = −pi. With h about 4.1e-7 the doubles
    // give −pi + h, well within the tolerance of about 4.1e-4. The negated test also rejects NaN.
    if (!up || !down || !(std::fabs(*exact - (*up - *down)) <= 1e-4 * (1 + std::fabs(*exact)))) return std::nullopt;
  }
  return size;
}

}  // namespace quorvane
