#include "integrate/driver/by_parts.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "derivative/diff.hpp"
#include "integrate/algebraic/parametrize/grid.hpp"
#include "integrate/algebraic/substitution/subst_branches.hpp"
#include "integrate/driver/by_parts_forms.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/driver/radical_products.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace by_parts {

namespace {

constexpr int kMaxIterations = 3;
// A chain whose new integrand grows past this factor of the current one is
// heading away from an answer.
constexpr double kGrowthLimit = 1.6;
// Points of the cyclic test: where the new integrand is a fixed multiple of
// the first one, their quotient is the same at every point.
constexpr std::array<double, 10> kRatioPoints = {0.3719, 0.9137, 1.4231, 2.1719, 2.8123,
                                                 3.6411, 4.4507, 5.2903, 6.1013, 7.3331};
constexpr int64_t kMaxRatioDenominator = 12;
constexpr int64_t kMaxRatioNumerator = 144;

bool is_inverse_trig_call(Head head) {
  static constexpr std::array kHeads = {Head::asin, Head::acos,  Head::atan,  Head::acot, Head::asec,
                                        Head::acsc, Head::asinh, Head::acosh, Head::atanh};
  return std::ranges::find(kHeads, head) != kHeads.end();
}

// Each shared node is classed once: the sums and products of a graph of
// sixty shared levels stand for 2^60 paths.
using LiateMemo = absl::flat_hash_map<ExprId, LiateClass>;

LiateClass liate_class_rec(ExprId e, ExprId x, const ExprPool& pool, LiateMemo& memo);

LiateClass liate_class_of_node(ExprId e, ExprId x, const ExprPool& pool, LiateMemo& memo) {
  if (free_of_var(e, x, pool)) return LiateClass::Algebraic;
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
    case NodeKind::Integer:
    case NodeKind::Rational:
    case NodeKind::Float: return LiateClass::Algebraic;
    case NodeKind::Add:
    case NodeKind::Mul: {
      const auto& ops = kind_of(n) == NodeKind::Add ? std::get<node::Add>(n).children : std::get<node::Mul>(n).children;
      LiateClass least = LiateClass::Other;
      for (ExprId c : ops)
        if (!free_of_var(c, x, pool)) least = std::min(least, liate_class_rec(c, x, pool, memo));
      return least;
    }
    case NodeKind::Pow: {
      const auto& w = std::get<node::Pow>(n);
      if (free_of_var(w.base, x, pool)) return LiateClass::Exponential;
      return liate_class_rec(w.base, x, pool, memo);
    }
    case NodeKind::Func: {
      const auto& c = std::get<node::Func>(n);
      const Head head = pool.head(e);
      if (head == Head::log) return LiateClass::Log;
      if (head == Head::exp) return LiateClass::Exponential;
      if (is_trig_head(head)) return LiateClass::Trig;
      if (is_inverse_trig_call(head)) return LiateClass::InverseTrig;
      if (head == Head::sqrt) {
        if (!c.args.empty() && !free_of_var(c.args[0], x, pool)) return liate_class_rec(c.args[0], x, pool, memo);
        return LiateClass::Algebraic;
      }
      return LiateClass::Other;
    }
    default: return LiateClass::Other;
  }
}

LiateClass liate_class_rec(ExprId e, ExprId x, const ExprPool& pool, LiateMemo& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  budget_poll();
  const LiateClass c = liate_class_of_node(e, x, pool, memo);
  memo.emplace(e, c);
  return c;
}

// Proofs of non-elementarity entered in the Risch memo for the forms of one
// chain step, taken out again after it: they hold only for these forms.
class AssumedProofs {
 public:
  explicit AssumedProofs(IntegrationContext& ctx) : ctx_(ctx) {}
  ~AssumedProofs() {
    for (const auto& key : added_) ctx_.risch_memo.erase(key);
  }
  AssumedProofs(const AssumedProofs&) = delete;
  AssumedProofs& operator=(const AssumedProofs&) = delete;

  // The form and its x-dependent factor, which the constant-multiple rule
  // integrates next (the constant is not 0: w = 0 would make ∫f elementary).
  void add(ExprId form, ExprId x) {
    ExprPool& pool = ctx_.pool;
    add_one(form, x);
    const auto* m = std::get_if<node::Mul>(&pool.node(form));
    if (!m) return;
    std::vector<ExprId> rest;
    for (ExprId c : m->children)
      if (!is_free_of(c, x, pool)) rest.push_back(c);
    if (rest.empty() || rest.size() == m->children.size()) return;
    add_one(rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)), x);
  }

 private:
  void add_one(ExprId g, ExprId x) {
    const std::pair key{g, x};
    if (ctx_.risch_memo.contains(key)) return;
    ctx_.risch_memo.emplace(key, IntegrationError::non_elementary(
                                     "by parts, it differs from a non-elementary integral by an elementary term"));
    added_.push_back(key);
  }

  IntegrationContext& ctx_;
  std::vector<std::pair<ExprId, ExprId>> added_;
};

// ∫ of the first form a nested integration solves, else of the first sum
// whose every term it solves; a form that joined roots on a branch not shown
// to hold is noted in `joins`.
std::optional<ExprId> integrate_some_form(const IntegrandForms& offered, ExprId x, IntegrationContext& ctx,
                                          std::vector<SideCondition>& conditions, UnprovenJoin& joins) {
  ExprPool& pool = ctx.pool;
  const auto note = [&](std::size_t i) {
    if (i < offered.proven) return;
    joins.any = true;
    joins.points.insert(joins.points.end(), offered.joins.points.begin(), offered.joins.points.end());
  };
  const std::vector<ExprId>& forms = offered.forms;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    charge_budget();
    AssumedProofs assumed(ctx);
    if (ctx.parts_after_verdict) assumed.add(forms[i], x);
    if (auto I = integral_value(forms[i], x, ctx, conditions)) {
      note(i);
      return I;
    }
  }
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto* s = std::get_if<node::Add>(&pool.node(forms[i]));
    if (!s) continue;
    std::vector<ExprId> parts;
    std::vector<SideCondition> assumed;  // kept only when every term succeeds
    for (ExprId term : std::vector<ExprId>(s->children)) {
      charge_budget();
      auto I = integral_value(term, x, ctx, assumed);
      if (!I) break;
      parts.push_back(*I);
    }
    if (parts.size() != s->children.size()) continue;
    for (const SideCondition& c : assumed) add_fact_once(conditions, c);
    note(i);
    return pool.add(std::move(parts));
  }
  return std::nullopt;
}

}  // namespace

std::optional<CyclicRatio> cyclic_ratio(ExprId ws, ExprId f0, ExprId x, const ExprPool& pool) {
  std::optional<double> r0;
  double tolerance = 0;
  int counted = 0;
  for (const double t : kRatioPoints) {
    const auto [a, b] = values_at(ws, f0, x, t, pool);
    if (!a || !b) return std::nullopt;
    if (!std::isfinite(*a) || !std::isfinite(*b) || std::fabs(*b) < 1e-9) continue;
    const double r = *a / *b;
    if (!r0) {
      r0 = r;
      tolerance = (std::fabs(r) + 1) * 1e-9;
    } else if (!(std::fabs(*r0 - r) <= tolerance)) {
      return std::nullopt;
    }
    ++counted;
  }
  if (counted < 2 || !std::isfinite(*r0)) return std::nullopt;
  for (int64_t q = 1; q <= kMaxRatioDenominator; ++q) {
    const double scaled = *r0 * double(q);
    if (!(std::fabs(scaled) < 1e15)) return std::nullopt;
    const int64_t p = std::llround(scaled);
    if (std::abs(p) > kMaxRatioNumerator || !(std::fabs(scaled - double(p)) < 1e-8)) continue;
    if (p == 0) return std::nullopt;
    return CyclicRatio{p, q, counted};
  }
  return std::nullopt;
}

namespace {

// What the cyclic test found: no relation (the chain goes on), a degenerate
// one (q = s·p: the chain ends) or the closed form.
struct Cycle {
  enum Kind { None, Degenerate, Closed } kind;
  ExprId value{};
};

// After an iteration, ∫f0 = R + s·∫ws. When ws = c·f0 the chain closes:
// ∫f0 = q/(q − s·p)·R.
Cycle cyclic_result(ExprId ws, ExprId f0, ExprId R, int64_t s, ExprId x, ExprPool& pool) {
  const std::optional<CyclicRatio> ratio = cyclic_ratio(ws, f0, x, pool);
  if (!ratio) return {Cycle::None};
  const ExprId c = intern_rational_i64(pool, ratio->p, ratio->q);
  const ExprId d = pool.add({ws, pool.mul({pool.integer_i32(-1), c, f0})});
  const ExprId expanded = simplified_expanded(d, pool);
  const bool holds = is_numeric_zero(simplified(d, pool), pool) || is_numeric_zero(expanded, pool) ||
                     is_numeric_zero(merge_like_terms(expanded, pool), pool) || ratio->counted >= 5;
  if (!holds) return {Cycle::None};
  int64_t den = ratio->q - s * ratio->p;
  if (den == 0) return {Cycle::Degenerate};
  int64_t num = ratio->q;
  const int64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const ExprId k = den == 1 ? pool.integer_i64(num) : intern_rational_i64(pool, num, den);
  return {Cycle::Closed, simplified(pool.mul({k, R}), pool)};
}

// Integer powers of x-dependent bases whose exponents add up past the degree
// the by-parts rules expand: three iterations cannot reduce them, while the
// chain's forms and nested integrations would expand them.
bool has_oversized_powers(ExprId f, ExprId x, const ExprPool& pool) {
  mpz_class total = 0;
  return any_operand_node(f, pool, [&](ExprId id) {
    const auto* w = std::get_if<node::Pow>(&pool.node(id));
    if (!w || free_of_var(w->base, x, pool)) return false;
    if (const auto* k = std::get_if<node::Integer>(&pool.node(w->exp))) total += abs(k->value.inner);
    return total > kMaxByPartsDegree;
  });
}

// u = f, dv = dx for f built from exponentials or circular and hyperbolic
// functions leaves ∫x·f′: x times the same functions, never simpler, while
// its nested integrations of rational functions of e^x with large
// denominators take seconds each (1/(1 − sinh⁸x)).
bool is_hopeless_whole(const PartsCandidate& c) {
  return c.whole && (c.liate == LiateClass::Trig || c.liate == LiateClass::Exponential);
}

// Whether e holds a symbol other than x and the constants π and i.
bool has_parameters(ExprId e, ExprId x, ExprPool& pool) {
  absl::flat_hash_set<ExprId> symbols;
  collect_symbols(e, pool, symbols);
  symbols.erase(x);
  symbols.erase(pi_symbol(pool));
  symbols.erase(pool.imaginary_unit());
  return !symbols.empty();
}

}  // namespace

std::optional<ExprId> integral_value(ExprId g, ExprId x, IntegrationContext& ctx, std::vector<SideCondition>& conditions) {
  IntegrationResult r = ctx.integrate(g, x);
  if (auto* d = std::get_if<DerivedExpr>(&r)) {
    for (const RewriteStep& step : d->steps)
      for (const SideCondition& c : step.side_conditions) add_fact_once(conditions, c);
    return d->value;
  }
  if (is_budget_failure(std::get<IntegrationError>(r))) charge_budget();
  return std::nullopt;
}

bool is_trig_head(Head head) {
  static constexpr std::array kHeads = {Head::sin, Head::cos,  Head::tan,  Head::sec,  Head::csc,
                                        Head::cot, Head::sinh, Head::cosh, Head::tanh, Head::coth};
  return std::ranges::find(kHeads, head) != kHeads.end();
}

LiateClass liate_class(ExprId e, ExprId x, const ExprPool& pool) {
  // The walk recurses once per level: deeper input is classed as Other.
  if (!check_depth(pool, e)) return LiateClass::Other;
  LiateMemo memo;
  return liate_class_rec(e, x, pool, memo);
}

std::vector<PartsCandidate> parts_candidates(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<PartsCandidate> out;
  std::vector<ExprId> dependent, constant;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) {
    for (ExprId c : m->children) (free_of_var(c, x, pool) ? constant : dependent).push_back(c);
  }
  if (dependent.size() >= 2) {
    for (std::size_t i = 0; i < dependent.size(); ++i) {
      std::vector<ExprId> rest = constant;
      for (std::size_t j = 0; j < dependent.size(); ++j)
        if (j != i) rest.push_back(dependent[j]);
      out.push_back({dependent[i], product_of_factors(rest, pool), liate_class(dependent[i], x, pool), false});
    }
  } else {
    out.push_back({f, pool.integer_i32(1), liate_class(f, x, pool), true});
  }
  std::ranges::stable_sort(out, [](const PartsCandidate& a, const PartsCandidate& b) {
    return std::pair{a.liate, a.whole} < std::pair{b.liate, b.whole};
  });
  return out;
}

std::optional<ExprId> by_parts_chain(ExprId f0, const PartsCandidate& candidate, ExprId x, IntegrationContext& ctx,
                                     std::vector<SideCondition>& conditions, UnprovenJoin& joins) {
  ExprPool& pool = ctx.pool;
  ExprId g = f0, u = candidate.u, dv = candidate.dv;
  bool whole = candidate.whole;
  ExprId R = pool.integer_i32(0);
  int64_t s = 1;
  std::vector<ExprId> seen{f0};
  for (int n = 0;;) {
    charge_budget();
    ExprId v = x;
    if (!is_integer_one(dv, pool)) {
      auto integral = integral_value(dv, x, ctx, conditions);
      if (!integral) return std::nullopt;
      v = choose_antiderivative_form(simplified(*integral, pool), dv, x, pool);
    }
    auto derivative = diff(u, x, pool);
    if (!derivative) return std::nullopt;
    const ExprId du = simplified(derivative->value, pool);
    const ExprId uv = simplified(pool.mul({u, v}), pool);
    const ExprId w = pool.mul({v, du});
    const ExprId ws = simplified(w, pool);
    // The next integrand grows when its expanded form does too: v·du of a v
    // that is a sum of root terms shrinks only once multiplied out.
    const double limit = kGrowthLimit * double(term_size(g, pool));
    const bool grows = double(term_size(ws, pool)) > limit &&
                       double(term_size(simplified_expanded(w, pool), pool)) > limit;
    // The first step may grow when it takes away the whole integrand or a
    // logarithm or inverse trigonometric u, whose algebraic derivative is
    // longer than the call (x·asin(1/x) leaves 1/√(1 − 1/x²)).
    const bool first_removes_u = n == 0 && (whole || candidate.liate <= LiateClass::InverseTrig);
    if (grows && !first_removes_u) return std::nullopt;
    R = simplified(pool.add({R, pool.mul({pool.integer_i64(s), uv})}), pool);
    if (auto I = integrate_some_form(integrand_forms(w, x, pool), x, ctx, conditions, joins))
      return simplified(pool.add({R, pool.mul({pool.integer_i64(-s), *I})}), pool);
    ++n;
    s = -s;
    const Cycle cycle = cyclic_result(ws, f0, R, s, x, pool);
    if (cycle.kind == Cycle::Closed) return cycle.value;
    if (cycle.kind == Cycle::Degenerate) return std::nullopt;
    if (std::ranges::find(seen, ws) != seen.end()) return std::nullopt;
    seen.push_back(ws);
    const PartsCandidate next = parts_candidates(ws, x, pool).front();
    u = next.u;
    dv = next.dv;
    whole = next.whole;
    if (n == kMaxIterations) return std::nullopt;
    g = ws;
  }
}

}  // namespace by_parts

std::optional<ExprId> integrate_by_parts(ExprId f, ExprId x, IntegrationContext& ctx, std::vector<RewriteStep>& steps) {
  ExprPool& pool = ctx.pool;
  using namespace by_parts;
  if (ctx.by_parts_open) return std::nullopt;
  ContextSetting open(ctx.by_parts_open, true);
  if (f == x || free_of_var(f, x, pool)) return std::nullopt;
  // Sizes first: the chain's products and expansions must stay walkable.
  if (!check_depth(pool.entry(f).depth + 64) || has_oversized_powers(f, x, pool)) return std::nullopt;
  const ExprId fs = simplified(f, pool);
  for (const PartsCandidate& candidate : parts_candidates(fs, x, pool)) {
    charge_budget();
    if (is_hopeless_whole(candidate)) continue;
    std::vector<SideCondition> conditions;
    UnprovenJoin joins;
    const std::optional<ExprId> F = by_parts_chain(fs, candidate, x, ctx, conditions, joins);
    if (!F) continue;
    // A join not shown to hold on the whole line leaves an answer that holds
    // only where it is checked on the other branch: inside the stretches where
    // both radicands are negative, and wherever f has no real value.
    const auto holds = [&](ExprId G) {
      if (verify_antiderivative(G, f, x, pool) == Verdict::Rejected) return false;
      if (!joins.any) return true;
      // The other branch is read at values of x alone: with parameters in f
      // it is not read, and the join is not taken.
      if (has_parameters(f, x, pool)) return false;
      std::vector<double> points = substitution_sample_grid();
      points.insert(points.end(), joins.points.begin(), joins.points.end());
      return derivative_agrees_where_not_real(G, f, x, points, pool, true);
    };
    std::optional<ExprId> accepted;
    if (holds(*F)) {
      accepted = F;
    } else if (auto split = split_merged_roots(*F, f, x, pool)) {
      // The chain's rewrites merge √p·√q into √(p·q), right only where both are real.
      if (holds(*split)) accepted = split;
    }
    if (!accepted) continue;
    push_step(steps, RewriteStep{"int_by_parts", f, *accepted, std::move(conditions)});
    return accepted;
  }
  return std::nullopt;
}

std::optional<DerivedExpr> by_parts_stage(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  by_parts::charge_budget();
  std::vector<RewriteStep> steps;
  const std::optional<ExprId> F = integrate_by_parts(f, x, ctx, steps);
  if (!F) return std::nullopt;
  DerivedExpr s = simplify(*F, pool);
  extend_steps(steps, std::move(s.steps));
  return DerivedExpr{std::move(steps), s.value};
}

}  // namespace quorvane
