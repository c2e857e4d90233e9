#include "integrate/driver/trig_linearize.hpp"

#include <algorithm>
#include <iterator>

#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/driver/equal_form.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// sin/cos, or sinh/cosh when the product is hyperbolic: is_sin marks the odd
// function of each pair.
struct TrigFactor {
  bool is_sin;
  bool hyperbolic;
  ExprId arg;
};

// coefficient · sin(angle) or coefficient · cos(angle).
struct TrigTerm {
  ExprId coefficient;
  ExprId angle;
  bool is_sin;
};

// sin(u), cos(u), sinh(u) or cosh(u) with u linear in x.
std::optional<TrigFactor> trig_factor(ExprId e, ExprId x, ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  if (!c || c->args.size() != 1) return std::nullopt;
  const bool hyperbolic = pool.head(e) == Head::sinh || pool.head(e) == Head::cosh;
  if (!hyperbolic && pool.head(e) != Head::sin && pool.head(e) != Head::cos) return std::nullopt;
  const bool is_sin = pool.head(e) == Head::sin || pool.head(e) == Head::sinh;
  const ExprId arg = c->args[0];
  if (!linear_form(arg, x, pool)) return std::nullopt;
  return TrigFactor{is_sin, hyperbolic, arg};
}

std::string_view call_name(bool is_sin, bool hyperbolic) {
  if (hyperbolic) return is_sin ? "sinh" : "cosh";
  return is_sin ? "sin" : "cos";
}

// e^u with u linear in x: after the expansion each term is e^u times one
// sine or cosine, which has its closed form.
bool is_exponential_cofactor(ExprId e, ExprId x, ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  return c && pool.head(e) == Head::exp && c->args.size() == 1 && linear_form(c->args[0], x, pool);
}

// A polynomial, or a small negative power of one (x⁻², (x + 1)⁻³): after the
// product-to-sum expansion each term is a polynomial or a quotient times one
// sine or cosine, which the sum rule hands to by parts and the special forms.
bool is_algebraic_cofactor(ExprId e, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(e));
  const auto* k = w ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
  const bool reciprocal = k && k->value.inner < 0 && k->value.inner >= -kMaxReciprocalCofactorPower;
  auto degree = polynomial_degree_bound(reciprocal ? w->base : e, x, pool);
  return degree && *degree <= kMaxPolynomialCofactorDegree;
}

// The trigonometric factors of f (a power n ≤ 8 counts n times), circular
// and hyperbolic, its constant factors and its algebraic or exponential
// cofactors; false when any other factor depends on x.
bool read_factors(ExprId f, ExprId x, ExprPool& pool, std::vector<TrigFactor>& trig, std::vector<ExprId>& constant,
                  std::vector<ExprId>& cofactors) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  else if (std::holds_alternative<node::Pow>(pool.node(f))) factors = {f};
  else return false;
  for (ExprId e : factors) {
    if (is_free_of(e, x, pool)) {
      constant.push_back(e);
      continue;
    }
    std::size_t copies = 1;
    std::optional<TrigFactor> t = trig_factor(e, x, pool);
    if (!t) {
      const auto* w = std::get_if<node::Pow>(&pool.node(e));
      const auto* base = w ? std::get_if<node::Func>(&pool.node(w->base)) : nullptr;
      if (!base) {
        if (!is_algebraic_cofactor(e, x, pool) && !is_exponential_cofactor(e, x, pool)) return false;
        cofactors.push_back(e);
        continue;
      }
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (!k || k->value.inner < 1 || k->value.inner > static_cast<long>(kMaxLinearizedFactors)) return false;
      copies = k->value.inner.get_ui();
      t = trig_factor(w->base, x, pool);
      if (!t) return false;
    }
    trig.insert(trig.end(), copies, *t);
    if (trig.size() > kMaxLinearizedFactors) return false;
  }
  return trig.size() >= 2;
}

// The term with a linear angle of positive slope: cos(−θ) = cos θ,
// sin(−θ) = −sin θ, so later steps see cos x rather than cos(−x) (and by
// parts meets Si(x + 1), not Si(−1 − x), which is complex for x > −1).
TrigTerm with_positive_slope(TrigTerm t, ExprId x, ExprPool& p) {
  auto lin = linear_form(t.angle, x, p);
  auto slope = lin ? expr_as_rational(lin->a, p) : std::nullopt;
  if (!slope || sgn(*slope) >= 0) return t;
  t.angle = simplify(p.mul({p.integer_i32(-1), t.angle}), p).value;
  if (t.is_sin) t.coefficient = p.mul({p.integer_i32(-1), t.coefficient});
  return t;
}

// Multiplies every term by sin(A) or cos(A): each term splits in two.
std::vector<TrigTerm> times(const std::vector<TrigTerm>& terms, const TrigFactor& f, ExprPool& p) {
  const ExprId minus_one = p.integer_i32(-1), half = p.rational_i32(1, 2);
  std::vector<TrigTerm> out;
  out.reserve(2 * terms.size());
  for (const TrigTerm& t : terms) {
    budget_poll();
    const ExprId k = p.mul({half, t.coefficient});
    const ExprId plus = simplify(p.add({f.arg, t.angle}), p).value;
    if (f.is_sin && t.is_sin) {
      // sin A sin θ = (cos(A−θ) − cos(A+θ))/2; sinh A sinh θ = (cosh(A+θ) − cosh(A−θ))/2
      const ExprId sign = f.hyperbolic ? minus_one : p.integer_i32(1);
      out.push_back({p.mul({sign, k}), simplify(p.add({f.arg, p.mul({minus_one, t.angle})}), p).value, false});
      out.push_back({p.mul({minus_one, sign, k}), plus, false});
    } else if (f.is_sin) {  // sin A cos θ = (sin(A+θ) + sin(A−θ))/2
      out.push_back({k, plus, true});
      out.push_back({k, simplify(p.add({f.arg, p.mul({minus_one, t.angle})}), p).value, true});
    } else if (t.is_sin) {  // cos A sin θ = (sin(A+θ) + sin(θ−A))/2
      out.push_back({k, plus, true});
      out.push_back({k, simplify(p.add({t.angle, p.mul({minus_one, f.arg})}), p).value, true});
    } else {  // cos A cos θ = (cos(A−θ) + cos(A+θ))/2
      out.push_back({k, simplify(p.add({f.arg, p.mul({minus_one, t.angle})}), p).value, false});
      out.push_back({k, plus, false});
    }
  }
  return out;
}

// ∫ k·sin(θ) or k·cos(θ) dx (sinh, cosh when hyperbolic): by the coefficient
// of a linear θ, or times x when θ is free of x (the angle 0, or angles that
// cancelled); none for another θ. A symbolic coefficient of θ adds its
// condition ≠ 0 to conditions.
std::optional<ExprId> integrate_trig_term(const TrigTerm& t, bool hyperbolic, ExprId x, ExprPool& p,
                                          std::vector<SideCondition>& conditions) {
  if (auto lin = linear_form(t.angle, x, p)) {
    for (const SideCondition& c : coefficient_conditions(lin->a, p)) add_fact_once(conditions, c);
    const ExprId antiderivative = p.func(call_name(!t.is_sin, hyperbolic), {t.angle});
    const ExprId sign = t.is_sin && !hyperbolic ? p.integer_i32(-1) : p.integer_i32(1);
    return p.mul({sign, t.coefficient, p.pow(lin->a, p.integer_i32(-1)), antiderivative});
  }
  if (!is_free_of(t.angle, x, p)) return std::nullopt;
  return p.mul({t.coefficient, p.func(call_name(t.is_sin, hyperbolic), {t.angle}), x});
}

}  // namespace

StrategyOutcome trig_product_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  std::vector<TrigFactor> trig;
  std::vector<ExprId> constant, cofactors;
  if (!read_factors(f, x, pool, trig, constant, cofactors)) return Declined{};
  const ExprId c = constant.empty() ? pool.integer_i32(1) : constant.size() == 1 ? constant[0] : pool.mul(constant);
  // Hyperbolic factors beside circular ones (cosh² x·sin x): each family
  // linearised apart, every product of a hyperbolic and a circular term
  // integrated by the driver (e^u·sin v has its closed form).
  std::vector<TrigFactor> hyperbolic_factors;
  if (std::ranges::any_of(trig, [](const TrigFactor& t) { return !t.hyperbolic; })) {
    std::ranges::copy_if(trig, std::back_inserter(hyperbolic_factors), [](const TrigFactor& t) { return t.hyperbolic; });
    std::erase_if(trig, [](const TrigFactor& t) { return t.hyperbolic; });
  }
  const bool hyperbolic = trig.front().hyperbolic;
  std::vector<TrigTerm> terms{{c, pool.integer_i32(0), false}};
  for (const TrigFactor& t : trig) terms = times(terms, t, pool);
  for (TrigTerm& t : terms) t = with_positive_slope(std::move(t), x, pool);
  if (!hyperbolic_factors.empty()) {
    std::vector<TrigTerm> partners{{pool.integer_i32(1), pool.integer_i32(0), false}};
    for (const TrigFactor& t : hyperbolic_factors) partners = times(partners, t, pool);
    for (TrigTerm& t : partners) t = with_positive_slope(std::move(t), x, pool);
    std::vector<ExprId> products;
    for (const TrigTerm& h : partners)
      for (const TrigTerm& t : terms) {
        budget_poll();
        std::vector<ExprId> factors = cofactors;
        factors.push_back(h.coefficient);
        factors.push_back(t.coefficient);
        factors.push_back(pool.func(call_name(h.is_sin, true), {h.angle}));
        factors.push_back(pool.func(call_name(t.is_sin, false), {t.angle}));
        products.push_back(pool.mul(std::move(factors)));
      }
    return integrate_equal_form(simplify(pool.add(std::move(products)), pool).value, f, x, ctx, "int_trig_linearize");
  }
  if (!cofactors.empty()) {
    // P·Σ k·sin(θ) or k·cos(θ): each term by the polynomial-times-sine and
    // exponential-times-sine rules.
    std::vector<ExprId> products;
    for (const TrigTerm& t : terms) {
      std::vector<ExprId> factors = cofactors;
      factors.push_back(t.coefficient);
      factors.push_back(pool.func(call_name(t.is_sin, hyperbolic), {t.angle}));
      products.push_back(pool.mul(std::move(factors)));
    }
    return integrate_equal_form(pool.add(std::move(products)), f, x, ctx, "int_trig_linearize");
  }
  std::vector<ExprId> parts;
  std::vector<SideCondition> conditions;
  parts.reserve(terms.size());
  for (const TrigTerm& t : terms) {
    auto part = integrate_trig_term(t, hyperbolic, x, pool, conditions);
    if (!part) return Declined{};
    parts.push_back(*part);
  }
  const ExprId F = pool.add(std::move(parts));
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"int_trig_linearize", f, F, std::move(conditions)}}, F};
}

}  // namespace quorvane
