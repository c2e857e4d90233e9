/*
 * Sorts the exp and log calls of an integrand into two levels, picks one generator for each, and
 * rewrites the integrand in terms of them. The lower generator and its w1 are settled first,
 * because the upper arguments are converted over it and the transcendence test differentiates with
 * it. The rewritten integrand is then read as a sum of powers of θ2, or as a quotient in θ2 when
 * that reading does not apply. A case that does not fit comes back as a reason string.
 */
#include "integrate/risch/tower/two_level_tower.hpp"

#include <map>

#include "budget/budget.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/fields/diff_field.hpp"
#include "integrate/risch/fields/expr_walk.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/derivation.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

using Unexpected = std::unexpected<std::string>;

// The value of t when it is a plain rational number. Only numerators are read at the end, so this
// relies on constant denominators being normalised to 1.
std::optional<mpq_class> rational_constant(const TExpr& t) {
  if (t.is_zero()) return mpq_class(0);
  if (t.num.size() != 1 || t.den.size() != 1) return std::nullopt;
  const RatFn& c = t.num[0];
  if (c.num.size() != 1 || c.den.size() != 1) return std::nullopt;
  return c.num[0];
}

TExpr derive(const TwoLevelTower& t, const TExpr& e) {
  return t.lower.kind == SimpleTower::Kind::Exp ? texpr_derivative<ExpLevel>(t.w1, e) : texpr_derivative<LogLevel>(t.w1, e);
}

// Σ c_k·θ2^k read from the expanded integrand; none when θ2 is not a power
// factor of every term.
std::optional<std::vector<std::pair<int64_t, TExpr>>> laurent_terms(ExprId f, ExprId x, ExprId theta1, ExprId theta2,
                                                                    ExprPool& pool) {
  // Without expansion a product such as (θ2 + 1)·θ2 would be one term with no single power;
  // expanded, it gives the powers 2 and 1.
  const ExprId expanded = simplify_expanded(f, pool).value;
  std::vector<ExprId> terms;
  if (const auto* a = std::get_if<node::Add>(&pool.node(expanded))) terms = a->children;
  else terms = {expanded};
  if (terms.size() > kMaxTowerTerms) return std::nullopt;
  std::map<int64_t, TExpr> by_power;
  for (ExprId term : terms) {
    budget_poll();
    auto split = split_theta_power(term, theta2, pool);
    if (!split) return std::nullopt;
    auto c = texpr_from_expr(split->second, x, theta1, pool);
    if (!c) return std::nullopt;
    // try_emplace leaves its argument unmoved when the power is already present, so *c is still
    // whole for the sum on the next line.
    auto [at, fresh] = by_power.try_emplace(split->first, std::move(*c));
    if (!fresh) at->second = TExpr::add(at->second, *c);
  }
  std::vector<std::pair<int64_t, TExpr>> out;
  // Coefficients can cancel to zero, so they are dropped only after the terms are summed; the map
  // keeps the powers ascending. A fully cancelled integrand gives an empty list, not a failure.
  for (auto& [k, c] : by_power)
    if (!c.is_zero()) out.emplace_back(k, std::move(c));
  return out;
}

// Expressions as quotients of polynomials in θ2 over Q(x)(θ1): every
// subexpression free of θ2 is one coefficient.
struct UpperOps {
  ExprId x, theta1, theta2;
  const ExprPool& pool;
  const TowerField k{};
  std::optional<Frac<TowerField>> leaf(ExprId e) const {
    if (e == theta2) return frac_make(k, FPoly<TowerField>{k.zero(), k.one()}, FPoly<TowerField>{k.one()});
    if (!is_free_of(e, theta2, pool)) return std::nullopt;
    auto c = texpr_from_expr(e, x, theta1, pool);
    if (!c) return std::nullopt;
    return frac_poly(k, FPoly<TowerField>{std::move(*c)});
  }
  Frac<TowerField> zero() const { return frac_poly(k, FPoly<TowerField>{}); }
  Frac<TowerField> one() const { return frac_poly(k, FPoly<TowerField>{k.one()}); }
  Frac<TowerField> add(const Frac<TowerField>& a, const Frac<TowerField>& b) const { return frac_add(k, a, b); }
  Frac<TowerField> mul(const Frac<TowerField>& a, const Frac<TowerField>& b) const { return frac_mul(k, a, b); }
  std::optional<Frac<TowerField>> pow(const Frac<TowerField>& b, int64_t n) const {
    // Zero has no negative power, and the bound keeps the plain repeated multiplication below
    // short.
    if (n < -kMaxRischDegree || n > kMaxRischDegree || (n < 0 && b.num.empty())) return std::nullopt;
    Frac<TowerField> base = n < 0 ? Frac<TowerField>{b.den, b.num} : b;
    // The swap alone may break the normal form of the denominator, so the fraction is rebuilt.
    if (n < 0) base = frac_make(k, base.num, base.den);
    Frac<TowerField> acc = one();
    for (int64_t i = 0; i < (n < 0 ? -n : n); ++i) {
      budget_poll();
      acc = frac_mul(k, acc, base);
    }
    return acc;
  }
  std::optional<Frac<TowerField>> rational_pow(ExprId, int64_t, int64_t) const { return std::nullopt; }
  std::optional<Frac<TowerField>> func(const node::Func&) const { return std::nullopt; }
};

}  // namespace

std::expected<TwoLevelTower, std::string> two_level_tower(ExprId f, ExprId x, ExprPool& pool) {
  if (!check_depth(pool, f)) return Unexpected("the integrand is nested too deeply");
  const std::vector<TowerGenerator> gens = collect_tower_generators(f, x, pool);
  if (gens.size() > kMaxTowerCalls) return Unexpected("too many exponential and logarithmic calls");
  std::vector<TowerCall> lower, upper;
  for (const TowerGenerator& g : gens) {
    // With exp(x) and log(exp(x) + 1), the argument x is rational in x and its call goes lower,
    // while exp(x) + 1 is not and its call goes upper.
    const TowerCall c{g.kind == TowerKind::Exp, g.node, g.argument};
    (ratfn_from_expr(g.argument, x, pool) ? lower : upper).push_back(c);
  }
  if (lower.empty() || upper.empty()) return Unexpected("not a two-level tower");
  TwoLevelTower out{{SimpleTower::Kind::Exp, ExprId{}, {}, {}}, ExprId{}, {}, SimpleTower::Kind::Exp, {}, ExprId{}, {}};
  // The lower level and the map of its calls onto θ1 (a placeholder for exponentials).
  SubsMap map;
  ExprId theta1;
  size_t lower_logs = 0;
  for (const TowerCall& c : lower) lower_logs += c.exp ? 0 : 1;
  if (lower_logs == 0) {
    auto s = exp_substitution(lower, x, pool);
    if (!s) return Unexpected(std::move(s.error()));
    map = std::move(s->map);
    theta1 = s->theta;
    out.lower = {SimpleTower::Kind::Exp, ratfn_to_expr(s->eta, x, pool), s->eta, {}};
    out.w1 = ratfn_derivative(s->eta);
  } else {
    // Exponentials can be merged into powers of one θ1, but a logarithm must stand alone: log(x)
    // beside exp(x), or beside log(x + 1), declines.
    if (lower_logs != lower.size() || lower.size() != 1) return Unexpected("more than one generator on the lower level");
    auto g = ratfn_from_expr(lower[0].argument, x, pool);
    if (ratfn_derivative(*g).is_zero()) return Unexpected("a logarithm of a constant");
    theta1 = lower[0].call;
    out.lower = {SimpleTower::Kind::Log, lower[0].argument, *g, {}};
    // g is nonzero here because its derivative is, so the inverse exists.
    out.w1 = RatFn::mul(ratfn_derivative(*g), *RatFn::inv(*g));
  }
  out.lower_call = theta_power(out.lower, 1, pool);
  // The upper level: arguments in Q(x)(θ1).
  std::vector<TExpr> args;
  for (const TowerCall& c : upper) {
    if (c.exp != upper[0].exp) return Unexpected("an exponential and a logarithm on the upper level");
    // Lower exponentials must become θ1 first, so that the argument reads as an element of
    // Q(x)(θ1).
    auto a = texpr_from_expr(subs(c.argument, map, pool), x, theta1, pool);
    if (!a) return Unexpected("an upper argument outside the lower level");
    args.push_back(std::move(*a));
  }
  out.upper_kind = upper[0].exp ? SimpleTower::Kind::Exp : SimpleTower::Kind::Log;
  const ExprId theta2 = pool.symbol("__risch_theta2", Domain::Complex);
  SubsMap upper_map;
  if (out.upper_kind == SimpleTower::Kind::Log) {
    if (upper.size() != 1) return Unexpected("more than one logarithm on the upper level");
    out.upper = args[0];
    out.upper_call = upper[0].call;
    upper_map.emplace(upper[0].call, theta2);
  } else {
    // η_i = r_i·η_0; η = η_0·gcd(numerators)/lcm(denominators).
    std::vector<mpq_class> ratios;
    const TExpr inv0 = TExpr::make(args[0].den, args[0].num);
    // The first ratio is 1, so num ends at 1 and num/den is in lowest terms. Arguments η_0 and
    // 3/2·η_0 give den = 2 and scale 1/2, so η = η_0/2 and the two calls become θ2^2 and θ2^3.
    mpz_class den = 1, num = 0;
    for (const TExpr& a : args) {
      auto r = rational_constant(TExpr::mul(a, inv0));
      if (!r || *r == 0) return Unexpected("upper exponentials whose arguments are not rational multiples of one another");
      ratios.push_back(*r);
      den = lcm(den, mpz_class(r->get_den()));
      num = gcd(num, mpz_class(r->get_num()));
    }
    const mpq_class scale(num, den);
    out.upper = TExpr::mul(TExpr::from_ratfn(RatFn::from_rational(scale)), args[0]);
    // Uses lower_call, not theta1, so that the placeholder does not reach the returned expression.
    out.upper_call = pool.func("exp", {texpr_to_expr(out.upper, x, out.lower_call, pool)});
    for (size_t i = 0; i < upper.size(); ++i) {
      const mpq_class k = ratios[i] / scale;
      if (k.get_den() != 1 || !k.get_num().fits_slong_p()) return Unexpected("an exponential power out of range");
      upper_map.emplace(upper[i].call, pool.pow(theta2, pool.integer_i64(k.get_num().get_si())));
    }
  }
  // Structure theorem: θ2 is algebraic over Q(x)(θ1) exactly when its
  // logarithmic derivative is a rational multiple of θ1's.
  const TExpr lead = out.upper_kind == SimpleTower::Kind::Exp ? derive(out, out.upper)
                                                               : TExpr::mul(derive(out, out.upper), TExpr::make(out.upper.den, out.upper.num));
  // With θ1 = log(x) and η = 2·θ1, lead is 2/x and w1 is 1/x; the ratio 2 shows that θ2 is just
  // x^2. A zero lead means that θ2 is itself a constant.
  if (lead.is_zero() || rational_constant(TExpr::mul(lead, TExpr::from_ratfn(*RatFn::inv(out.w1)))))
    return Unexpected("the upper generator is algebraic over the lower level");
  // Σ c_k·θ2^k from the expanded integrand, else a quotient in θ2.
  SubsMap both = upper_map;
  // One substitution handles both levels: the upper keys still contain the original lower calls,
  // and would no longer match if those had been replaced beforehand.
  both.insert(map.begin(), map.end());
  const ExprId substituted = subs(f, both, pool);
  auto terms = laurent_terms(substituted, x, theta1, theta2, pool);
  // The powers ascend, so the first one tells whether a negative power occurs. On a Log level such
  // a term is not polynomial in θ2, and the integrand goes to the quotient form instead.
  if (terms && (out.upper_kind == SimpleTower::Kind::Exp || terms->empty() || terms->front().first >= 0)) {
    out.terms = std::move(*terms);
    return out;
  }
  auto q = risch_detail::walk_expr<Frac<TowerField>>(substituted, pool, UpperOps{x, theta1, theta2, pool});
  if (!q) return Unexpected("the integrand is not rational in the two generators");
  out.num = std::move(q->num);
  out.den = std::move(q->den);
  return out;
}

}  // namespace quorvane
