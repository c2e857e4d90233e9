#include "definite/placement/bound_placement.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "calculus/limit.hpp"
#include "derivative/diff.hpp"
#include "definite/base/parameter_samples.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "simplify/sign_decision.hpp"
#include "definite/placement/singular_loci.hpp"
#include "definite/conditions/value_conditions.hpp"
#include "eval/float_eval.hpp"
#include "eval/interval_eval.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/children.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

// Past this index a family's points are not built exactly.
const mpz_class kMaxFamilyIndex(1000000000);

// What a point strictly inside numeric bounds is, read from one-sided limits.
// Integrable: (x − s)·f tends to 0 on both sides (left to the
// antiderivative's checks); Unknown: neither shown, kept out by a condition
// where parameters allow one, else undecided.
enum class PointKind : uint8_t { Removable, Pole, Integrable, Unknown };

class Placer {
 public:
  Placer(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool)
      : f_(f), x_(x), a_(a), b_(b), pool_(pool), parametric_(!parameters_of({f, a, b}, x, pool).empty()) {}

  Placement run() {
    const auto loci = singular_loci(f_, x_, a_, b_, pool_);
    if (!loci) return PlacementOpen{};
    for (const SingularLocus& locus : *loci) {
      budget_poll();
      std::optional<Placement> out;
      if (!locus.period) out = place(locus.point, a_, b_, std::nullopt, locus.integrable);
      else if (!locus.argument) out = place_family(locus.point, *locus.period, a_, b_, std::nullopt);
      else if (is_infinite(a_, pool_) || is_infinite(b_, pool_)) return PlacementOpen{};
      else out = place_family(locus.point, *locus.period, at(*locus.argument, a_), at(*locus.argument, b_), locus.argument,
                              numeric_argument_inside(*locus.argument));
      if (out) return std::move(*out);
    }
    return PlacementClear{std::move(conditions_), on_bound_, std::move(singular_bounds_)};
  }

 private:
  ExprId f_, x_, a_, b_;
  ExprPool& pool_;
  bool parametric_;
  std::vector<SideCondition> conditions_;
  bool on_bound_ = false;
  std::vector<ExprId> singular_bounds_;

  bool numeric(ExprId e) { return !is_infinite(e, pool_) && parameters_of({e}, x_, pool_).empty() && eval_with_pi(e, pool_); }

  ExprId minus(ExprId s, ExprId t) { return simplify(pool_.add({s, pool_.mul({pool_.integer_i64(-1), t})}), pool_).value; }
  ExprId at(ExprId u, ExprId bound) { return simplify(subs(u, SubsMap{{x_, bound}}, pool_), pool_).value; }

  ExprId raw_minus(ExprId s, ExprId t) { return pool_.add({s, pool_.mul({pool_.integer_i64(-1), t})}); }

  // The sign of s − bound.
  std::optional<int> side_of(ExprId s, ExprId bound) {
    if (is_infinite(bound, pool_)) return bound == pool_.pos_infinity() ? -1 : 1;
    return decided_sign(raw_minus(s, bound), pool_);
  }

  // What f does at a point s strictly inside numeric bounds: finite on both
  // sides (removable), a pole, or a singularity that may be integrable (1/∛x
  // at 0), which the antiderivative's checks are left to judge.
  PointKind kind_at(ExprId s) {
    auto lim = limit(f_, x_, s, LimitDirection::TwoSided, pool_);
    if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
    if (lim && !has_unresolved_infinity(*lim, pool_) && !depends_on(*lim, x_, pool_) && removable(s, *lim))
      return PointKind::Removable;
    // With parameters any other singular point is kept out of the interval.
    if (parametric_) return PointKind::Unknown;
    if (pole_at(s)) return PointKind::Pole;
    // Not a pole: (x − s)·f must tend to 0 on both sides, as it does for an
    // integrable singularity such as 1/∛x at 0, or the point stays undecided.
    const ExprId scaled = pool_.mul({minus(x_, s), f_});
    for (LimitDirection side : {LimitDirection::Plus, LimitDirection::Minus}) {
      auto g = limit(scaled, x_, s, side, pool_);
      if (auto parked = last_limit_note()) throw BudgetExhausted(*parked);
      if (!g || depends_on(*g, x_, pool_) || has_unresolved_infinity(*g, pool_) || decided_sign(*g, pool_) != 0)
        return PointKind::Unknown;
    }
    // As with a removable point, the limits are not trusted alone.
    return approaches(scaled, s, 0) ? PointKind::Integrable : PointKind::Unknown;
  }

  // tan, cot, sec and csc written through sin and cos, so that 1/f has a
  // ball where f has a pole.
  ExprId sine_cosine_form(ExprId e, absl::flat_hash_map<ExprId, ExprId>& memo, uint32_t depth = 0) {
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    ChildList kids = children(pool_, e, Children::All);
    if (kids.empty() || depth > 256) return e;
    ChildList mapped;
    for (ExprId c : kids) mapped.push_back(sine_cosine_form(c, memo, depth + 1));
    ExprId out = std::ranges::equal(kids, mapped) ? e : with_children(pool_, e, mapped);
    if (const auto* fn = std::get_if<node::Func>(&pool_.node(out)); fn && fn->args.size() == 1) {
      const ExprId u = fn->args[0], sin = pool_.func("sin", {u}), cos = pool_.func("cos", {u});
      auto over = [&](ExprId n, ExprId d) { return pool_.mul({n, pool_.pow(d, pool_.integer_i64(-1))}); };
      switch (pool_.head(out)) {
        case Head::tan: out = over(sin, cos); break;
        case Head::cot: out = over(cos, sin); break;
        case Head::sec: out = over(pool_.integer_i64(1), cos); break;
        case Head::csc: out = over(pool_.integer_i64(1), sin); break;
        default: break;
      }
    }
    memo.emplace(e, out);
    return out;
  }

  // 1/e through products and powers, so that no factor's ball is inverted
  // where it holds 0.
  ExprId reciprocal(ExprId e) {
    if (const auto* m = std::get_if<node::Mul>(&pool_.node(e))) {
      std::vector<ExprId> factors;
      for (ExprId c : m->children) factors.push_back(reciprocal(c));
      return pool_.mul(std::move(factors));
    }
    if (const auto* p = std::get_if<node::Pow>(&pool_.node(e)))
      return pool_.pow(p->base, simplify(pool_.mul({pool_.integer_i64(-1), p->exp}), pool_).value);
    return pool_.pow(e, pool_.integer_i64(-1));
  }

  // A pole at the located singular point s: 1/f and its derivative have
  // balls on a neighbourhood N of s, the derivative's bounded by C, and 1/f
  // vanishes at s (its ball there holds 0 at every precision, s being an
  // exact zero of the part of f that is singular). Then |1/f(x)| ≤ C·|x − s|
  // on N, so |f| ≥ 1/(C·|x − s|) and the integral diverges on either side.
  bool pole_at(ExprId s) {
    absl::flat_hash_map<ExprId, ExprId> memo;
    const ExprId h = reciprocal(sine_cosine_form(f_, memo));
    auto dh = diff(h, x_, pool_);
    if (!dh) return false;
    for (uint32_t prec : {128u, 512u, 4096u}) {
      budget_poll();
      IntervalEnv env(prec);
      env.bind(pi_symbol(pool_), ArbBall::pi(prec));
      const std::optional<ArbBall> at = interval_eval(env, s, pool_);
      if (!at) return false;
      env.bind(x_, *at);
      const std::optional<ArbBall> h_at = interval_eval(env, h, pool_);
      if (!h_at || !h_at->contains_zero()) return false;
      if (prec < 4096) continue;
      env.bind(x_, ArbBall::add(*at, ArbBall::make(prec, 0, 1e-12 * (1 + std::fabs(at->mid_f64())))));
      const std::optional<ArbBall> slope = interval_eval(env, dh->value, pool_);
      return slope && interval_eval(env, h, pool_) && mpfr_number_p(slope->mag_upper().get()) != 0;
    }
    return false;
  }

  // f tends to the finite limit lim at s: on every instance of the
  // parameters (none without them) f approaches it on both sides, and the
  // values of the parameters where lim has none are excluded by conditions.
  bool removable(ExprId s, ExprId lim) {
    const std::vector<ExprId> params = parameters_of({f_}, x_, pool_);
    std::vector<SubsMap> instances = params.empty() ? std::vector<SubsMap>{SubsMap{}} : parameter_instances(params, pool_);
    if (instances.empty()) return false;
    for (const SubsMap& at : instances) {
      const std::optional<double> v = eval_with_pi(subs(lim, at, pool_), pool_);
      if (!v || !approaches(subs(f_, at, pool_), s, *v)) return false;
    }
    if (params.empty()) return true;
    const auto needed = value_conditions(lim, {}, pool_);
    if (!needed) return false;
    for (const SideCondition& c : *needed) add_fact_once(conditions_, c);
    return true;
  }

  // The limit alone is not trusted, as it may be a substitution that missed
  // a zero (cot at π): g must approach it on both sides of s.
  bool approaches(ExprId g, ExprId s, double v) {
    const std::optional<double> where = eval_with_pi(s, pool_);
    if (!where) return false;
    F64Bindings near = constant_bindings(pool_);
    for (double h : {1e-6, -1e-6}) {
      near[x_] = *where + h * (1 + std::fabs(*where));
      const std::optional<double> gv = try_eval_f64(g, near, pool_);
      if (!gv || !(std::fabs(*gv - v) <= 1e-3 * (1 + std::fabs(v)))) return false;
    }
    return true;
  }

  std::string parameter_names() {
    std::string out;
    for (ExprId p : parameters_of({a_, b_, f_}, x_, pool_)) out += (out.empty() ? "" : ", ") + message_text(pool_, p);
    return out;
  }

  std::string where_text(ExprId s, std::optional<ExprId> u) {
    return fmt::format("{} = {}", message_text(pool_, u.value_or(x_)), message_text(pool_, s));
  }

  Placement inside(ExprId s, std::optional<ExprId> u) {
    if (!parametric_) {
      const std::optional<double> v = eval_with_pi(s, pool_);
      return PlacementInside{fmt::format(
          "improper integral: the integrand blows up at {} ≈ {} (a pole at {}), strictly inside the interval of "
          "integration [{}, {}]. The fundamental-theorem difference F(b) - F(a) is not the value of this integral — "
          "it diverges, or converges only as a principal value",
          message_text(pool_, x_), v ? f64_text(*v) : "?", where_text(s, u), message_text(pool_, a_),
          message_text(pool_, b_))};
    }
    return PlacementInside{fmt::format(
        "improper integral: the integrand is singular at {}, inside the interval of integration [{}, {}] for "
        "every value the declared domains of {} admit, so the fundamental-theorem difference F(b) - F(a) is not its "
        "value (the integral diverges, or converges only as a principal value)",
        where_text(s, u), message_text(pool_, a_), message_text(pool_, b_), parameter_names())};
  }

  // s lies outside [lo, hi] exactly when (s − lo)(s − hi) > 0: decided, or
  // kept as a side condition, which allows s on a bound where the integrand
  // is integrable there. A result ends the placement. u: the argument whose
  // value s is, for a family moved by parameters.
  std::optional<Placement> place(ExprId s, ExprId lo, ExprId hi, std::optional<ExprId> u, bool integrable = false) {
    const std::optional<int> sa = side_of(s, lo), sb = side_of(s, hi);
    if (sa == 0 || sb == 0) {
      on_bound_ = true;
      // lo and hi stand for a_ and b_, as values of u for a moved family.
      const ExprId met = sa == 0 ? a_ : b_;
      if (std::ranges::find(singular_bounds_, met) == singular_bounds_.end()) singular_bounds_.push_back(met);
      return std::nullopt;
    }
    if (sa && sb && *sa == *sb) return std::nullopt;
    if (!parametric_ && !(sa && sb))
      return PlacementInside{fmt::format(
          "improper integral undecided: whether the singular point {} of the integrand lies between the bounds [{}, "
          "{}] was not established, so no value is returned",
          where_text(s, u), message_text(pool_, a_), message_text(pool_, b_))};
    if (!u && numeric(s)) {
      switch (kind_at(s)) {
        case PointKind::Removable: case PointKind::Integrable: return std::nullopt;
        case PointKind::Unknown:
          if (!parametric_)
            return PlacementInside{fmt::format(
                "improper integral undecided: the integrand is singular at {}, strictly inside [{}, {}], and was "
                "shown neither a pole nor integrable there, so no value is returned",
                where_text(s, u), message_text(pool_, a_), message_text(pool_, b_))};
          break;
        case PointKind::Pole: break;
      }
    }
    if (sa && sb) return inside(s, u);
    ExprId gap;
    if (sa) gap = *sa > 0 ? minus(s, hi) : minus(hi, s);
    else if (sb) gap = *sb > 0 ? minus(s, lo) : minus(lo, s);
    else gap = simplify(pool_.mul({minus(s, lo), minus(s, hi)}), pool_).value;
    add_fact_once(conditions_, integrable ? SideCondition::in_domain(gap, Domain::NonNegative) : SideCondition::positive(gap));
    return std::nullopt;
  }

  // A numeric value the argument u takes between the bounds although both
  // ends of its range move: its value at x = 0 (u = a·x + 1 on [−1, 2]), or
  // the 0 it takes at a numeric point (u = a·(x − 1) on [0, 2]).
  std::optional<ExprId> numeric_argument_inside(ExprId u) {
    auto between = [&](ExprId point) {
      const std::optional<int> sa = side_of(point, a_), sb = side_of(point, b_);
      return sa && sb && *sa * *sb <= 0;
    };
    const ExprId zero = pool_.integer_i64(0);
    if (const ExprId v = at(u, zero); numeric(v)) return between(zero) ? std::optional(v) : std::nullopt;
    auto slope = diff(u, x_, pool_);
    if (!slope) return std::nullopt;
    const ExprId over_slope = pool_.pow(slope->value, pool_.integer_i64(-1));
    const ExprId root = simplify(pool_.mul({pool_.integer_i64(-1), at(u, zero), over_slope}), pool_).value;
    return numeric(root) && between(root) ? std::optional(zero) : std::nullopt;
  }

  // The points p + k·period against [lo, hi]; inner: a number known to lie
  // in [lo, hi].
  std::optional<Placement> place_family(ExprId p, ExprId period, ExprId lo, ExprId hi, std::optional<ExprId> u,
                                        std::optional<ExprId> inner = std::nullopt) {
    // Infinitely many points lie on a half line.
    if (is_infinite(lo, pool_) || is_infinite(hi, pool_))
      return parametric_ || u ? inside(p, u) : half_line_family(p, period);
    std::optional<ExprId> anchor = inner;
    for (ExprId e : {lo, hi})
      if (!anchor && numeric(e)) anchor = e;
    const ExprId mid = simplify(pool_.mul({pool_.rational_i32(1, 2), pool_.add({lo, hi})}), pool_).value;
    if (!anchor && numeric(mid)) anchor = mid;
    if (anchor) {
      // The points next to the anchor on either side, by the family's exact
      // index there (both neighbours of a point the anchor is on).
      const auto k = floor_range(pool_.mul({raw_minus(*anchor, p), pool_.pow(period, pool_.integer_i64(-1))}), kMaxFamilyIndex, pool_);
      if (!k) return PlacementOpen{};
      for (mpz_class j = k->first; j <= k->second + 1; ++j) {
        const ExprId point = simplify(pool_.add({p, pool_.mul({pool_.integer(BigInt(j)), period})}), pool_).value;
        if (auto out = place(point, lo, hi, u)) return out;
      }
      return std::nullopt;
    }
    // Both ends move: the width decides how many points fit. A closed
    // interval at least one period long holds a point, so where the domains
    // do not decide the width against the period (a·x on [1, 7/5] is 2a/5
    // wide), being shorter is a condition, and exactly the one it needs.
    const ExprId width = minus(hi, lo);
    const std::optional<int> direction = decided_sign(width, pool_);
    const ExprId length = !direction ? pool_.func("abs", {width}) : *direction < 0 ? minus(lo, hi) : width;
    const ExprId shorter = simplify(raw_minus(period, length), pool_).value;
    const std::optional<int> fits = decided_sign(shorter, pool_);
    if (!fits && numeric(width)) return PlacementOpen{};
    if (fits && *fits <= 0) return family_inside(p, period, u);
    if (!fits) add_fact_once(conditions_, SideCondition::positive(shorter));
    // Shorter than a period it holds at most one, where sin(π(v − p)/period)
    // changes sign: none exactly when the sines at both ends share a sign.
    // On a family of zeros of sin or cos itself (p a multiple of period/2)
    // that function is named, for a condition a person reads at a glance.
    const ExprId over_period = pool_.mul({pi_symbol(pool_), pool_.pow(period, pool_.integer_i64(-1))});
    const ExprId halves = simplify(pool_.mul({pool_.integer_i64(2), p, pool_.pow(period, pool_.integer_i64(-1))}), pool_).value;
    const auto* k = std::get_if<node::Integer>(&pool_.node(halves));
    auto sine_at = [&](ExprId end) {
      if (k) return pool_.func(mpz_even_p(k->value.inner.get_mpz_t()) ? "sin" : "cos", {simplify(pool_.mul({over_period, end}), pool_).value});
      return pool_.func("sin", {pool_.mul({over_period, minus(end, p)})});
    };
    const ExprId product = simplify(pool_.mul({sine_at(lo), sine_at(hi)}), pool_).value;
    const std::optional<int> sign = sign_by_domains(pool_, product);
    if (sign && *sign <= 0) return family_inside(p, period, u);
    if (!sign) add_fact_once(conditions_, SideCondition::positive(product));
    return std::nullopt;
  }

  // Points p + k·period of a numeric integrand on a half line (or the whole
  // line): a pole among those next to the finite end (or 0) makes the
  // integral divergent; points that are no poles (sin 2x/sin x at kπ) leave
  // the others unplaced, and the integral undecided rather than divergent.
  Placement half_line_family(ExprId p, ExprId period) {
    const ExprId anchor = !is_infinite(a_, pool_) ? a_ : !is_infinite(b_, pool_) ? b_ : pool_.integer_i64(0);
    const ExprId index = pool_.mul({raw_minus(anchor, p), pool_.pow(period, pool_.integer_i64(-1))});
    const auto k = floor_range(index, kMaxFamilyIndex, pool_);
    if (k) {
      for (mpz_class j = k->first - 1; j <= k->second + 2; ++j) {
        const ExprId point = simplify(pool_.add({p, pool_.mul({pool_.integer(BigInt(j)), period})}), pool_).value;
        const std::optional<int> sa = side_of(point, a_), sb = side_of(point, b_);
        if (sa && sb && *sa != *sb && *sa != 0 && *sb != 0 && kind_at(point) == PointKind::Pole)
          return inside(point, std::nullopt);
      }
    }
    return PlacementInside{fmt::format(
        "improper integral undecided: the integrand is singular at {} = {} + k·{} for every integer k, infinitely "
        "many of which lie between the bounds [{}, {}], and those were not all shown poles or removable, so no value "
        "is returned",
        message_text(pool_, x_), message_text(pool_, p), message_text(pool_, period), message_text(pool_, a_),
        message_text(pool_, b_))};
  }

  Placement family_inside(ExprId p, ExprId period, std::optional<ExprId> u) {
    return PlacementInside{fmt::format(
        "improper integral: the integrand is singular where {} = {} + k·{} for an integer k, and such a point lies "
        "between the bounds [{}, {}] for every value the declared domains of {} admit, so the fundamental-theorem "
        "difference F(b) - F(a) is not its value (the integral diverges, or converges only as a principal value)",
        message_text(pool_, u.value_or(x_)), message_text(pool_, p), message_text(pool_, period),
        message_text(pool_, a_), message_text(pool_, b_), parameter_names())};
  }
};

}  // namespace

Placement place_singularities(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  return Placer(f, x, a, b, pool).run();
}

}  // namespace quorvane
