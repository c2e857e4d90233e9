#include "definite/bound_placement.hpp"

#include <fmt/format.h>

#include <cmath>

#include "budget/budget.hpp"
#include "calculus/limit.hpp"
#include "definite/parameter_samples.hpp"
#include "definite/real_line_helpers.hpp"
#include "definite/singular_loci.hpp"
#include "eval/float_eval.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kSignPrec = 256;
// Past this index a family's points are not built exactly.
constexpr double kMaxFamilyIndex = 1e9;

class Placer {
 public:
  Placer(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) : f_(f), x_(x), a_(a), b_(b), pool_(pool) {}

  Placement run() {
    const auto loci = singular_loci(f_, x_, pool_);
    if (!loci) return PlacementOpen{};
    const std::optional<ExprId> anchor = numeric_anchor();
    for (const SingularLocus& locus : *loci) {
      budget_poll();
      if (!locus.period) {
        if (auto out = place(locus.point)) return std::move(*out);
        continue;
      }
      // Infinitely many points of the family lie on a half line.
      if (is_infinite(a_, pool_) || is_infinite(b_, pool_)) return inside(locus.point);
      const auto near = anchor ? around(locus, *anchor) : std::nullopt;
      if (!near) return PlacementOpen{};
      for (ExprId s : *near)
        if (auto out = place(s)) return std::move(*out);
    }
    return PlacementClear{std::move(conditions_), on_bound_};
  }

 private:
  ExprId f_, x_, a_, b_;
  ExprPool& pool_;
  std::vector<SideCondition> conditions_;
  bool on_bound_ = false;

  bool numeric(ExprId e) { return !is_infinite(e, pool_) && parameters_of({e}, x_, pool_).empty() && eval_with_pi(e, pool_); }

  ExprId minus(ExprId s, ExprId t) { return simplify(pool_.add({s, pool_.mul({pool_.integer_i64(-1), t})}), pool_).value; }

  // A numeric point of the closed interval for every admissible value: a
  // numeric bound, or a numeric midpoint.
  std::optional<ExprId> numeric_anchor() {
    for (ExprId e : {a_, b_})
      if (numeric(e)) return e;
    if (is_infinite(a_, pool_) || is_infinite(b_, pool_)) return std::nullopt;
    const ExprId mid = simplify(pool_.mul({pool_.rational_i32(1, 2), pool_.add({a_, b_})}), pool_).value;
    return numeric(mid) ? std::optional(mid) : std::nullopt;
  }

  // The sign of s − bound: by the declared domains, or by a ball for numbers.
  std::optional<int> side_of(ExprId s, ExprId bound) {
    if (is_infinite(bound, pool_)) return bound == pool_.pos_infinity() ? -1 : 1;
    const ExprId gap = minus(s, bound);
    if (is_zero_expr(gap, pool_)) return 0;
    if (auto sign = sign_by_domains(pool_, gap)) return sign;
    if (!numeric(gap)) return std::nullopt;
    IntervalEnv env(kSignPrec);
    env.bind(pi_symbol(pool_), ArbBall::pi(kSignPrec));
    const std::optional<ArbBall> ball = interval_eval(env, gap, pool_);
    if (!ball || ball->contains_zero()) return std::nullopt;
    return mpfr_sgn(ball->mid.get()) > 0 ? 1 : -1;
  }

  // The points of the family next to the anchor m on either side (and m
  // itself when it is one of them); none when the index is out of reach.
  std::optional<std::vector<ExprId>> around(const SingularLocus& locus, ExprId m) {
    const double p = *eval_with_pi(locus.point, pool_), t = *eval_with_pi(*locus.period, pool_);
    const double k = std::floor((*eval_with_pi(m, pool_) - p) / t);
    if (!(std::fabs(k) < kMaxFamilyIndex)) return std::nullopt;
    auto point = [&](double j) {
      const ExprId shift = pool_.mul({pool_.integer_i64(static_cast<int64_t>(j)), *locus.period});
      return simplify(pool_.add({locus.point, shift}), pool_).value;
    };
    std::vector<ExprId> out{point(k), point(k + 1)};
    if (side_of(out[0], m) == 0) out.push_back(point(k - 1));
    if (side_of(out[1], m) == 0) out.push_back(point(k + 2));
    return out;
  }

  // A point where f is singular in name only (sin x / x at 0): its two-sided
  // limit is a finite number that f approaches on both sides. The limit alone
  // is not trusted, as it may be a substitution that missed a zero (cot at π).
  bool removable(ExprId s) {
    if (!numeric(s) || !parameters_of({f_}, x_, pool_).empty()) return false;
    auto lim = limit(f_, x_, s, LimitDirection::TwoSided, pool_);
    if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
    if (!lim || has_unresolved_infinity(*lim, pool_) || depends_on(*lim, x_, pool_)) return false;
    const std::optional<double> v = eval_with_pi(*lim, pool_), at = eval_with_pi(s, pool_);
    if (!v) return false;
    F64Bindings near = constant_bindings(pool_);
    for (double h : {1e-6, -1e-6}) {
      near[x_] = *at + h * (1 + std::fabs(*at));
      const std::optional<double> fv = try_eval_f64(f_, near, pool_);
      if (!fv || !(std::fabs(*fv - *v) <= 1e-3 * (1 + std::fabs(*v)))) return false;
    }
    return true;
  }

  std::string parameter_names() {
    std::string out;
    for (ExprId p : parameters_of({a_, b_, f_}, x_, pool_)) out += (out.empty() ? "" : ", ") + message_text(pool_, p);
    return out;
  }

  Placement inside(ExprId s) {
    return PlacementInside{fmt::format(
        "improper integral: the integrand is singular at {} = {}, inside the interval of integration [{}, {}] for "
        "every value the declared domains of {} admit, so the fundamental-theorem difference F(b) - F(a) is not its "
        "value (the integral diverges, or converges only as a principal value)",
        message_text(pool_, x_), message_text(pool_, s), message_text(pool_, a_), message_text(pool_, b_),
        parameter_names())};
  }

  // s lies outside [a, b] exactly when (s − a)(s − b) > 0: decided, or kept as
  // a side condition. A result ends the placement.
  std::optional<Placement> place(ExprId s) {
    const std::optional<int> sa = side_of(s, a_), sb = side_of(s, b_);
    if (sa == 0 || sb == 0) {
      on_bound_ = true;
      return std::nullopt;
    }
    if (sa && sb && *sa == *sb) return std::nullopt;
    if (removable(s)) return std::nullopt;
    if (sa && sb) return inside(s);
    ExprId gap;
    if (sa) gap = *sa > 0 ? minus(s, b_) : minus(b_, s);
    else if (sb) gap = *sb > 0 ? minus(s, a_) : minus(a_, s);
    else gap = simplify(pool_.mul({minus(s, a_), minus(s, b_)}), pool_).value;
    add_fact_once(conditions_, SideCondition::positive(gap));
    return std::nullopt;
  }
};

}  // namespace

Placement place_singularities(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  return Placer(f, x, a, b, pool).run();
}

}  // namespace quorvane
