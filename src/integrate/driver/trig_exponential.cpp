#include "integrate/driver/trig_exponential.hpp"

#include <gmpxx.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/expr/terms.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// A number of Q(i), re + i·im.
struct Gaussian {
  mpq_class re, im;
};

Gaussian times(const Gaussian& a, const Gaussian& b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

// Integer powers of a constant taken at most this high, so that a constant
// of the answer cannot make the exact arithmetic grow without bound.
constexpr long kMaxConstantPower = 64;

// The value of a constant built from rationals and i by sums, products and
// integer powers; none for anything else (a symbol, a root, a call) or a
// power of 0 with a negative exponent.
std::optional<Gaussian> gaussian_value(ExprId c, const ExprPool& pool) {
  if (is_imaginary_unit(pool, c)) return Gaussian{0, 1};
  if (auto r = expr_as_rational(c, pool)) return Gaussian{*r, 0};
  const ExprData& d = pool.node(c);
  if (const auto* s = std::get_if<node::Add>(&d)) {
    Gaussian sum{0, 0};
    for (ExprId t : s->children) {
      auto v = gaussian_value(t, pool);
      if (!v) return std::nullopt;
      sum = {sum.re + v->re, sum.im + v->im};
    }
    return sum;
  }
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    Gaussian product{1, 0};
    for (ExprId t : m->children) {
      auto v = gaussian_value(t, pool);
      if (!v) return std::nullopt;
      product = times(product, *v);
    }
    return product;
  }
  const auto* w = std::get_if<node::Pow>(&d);
  const auto k = w ? expr_as_rational(w->exp, pool) : std::nullopt;
  if (!k || k->get_den() != 1 || !k->get_num().fits_slong_p() || std::labs(k->get_num().get_si()) > kMaxConstantPower)
    return std::nullopt;
  auto base = gaussian_value(w->base, pool);
  if (!base) return std::nullopt;
  long n = k->get_num().get_si();
  if (n < 0) {
    const mpq_class norm = base->re * base->re + base->im * base->im;
    if (norm == 0) return std::nullopt;
    base = Gaussian{base->re / norm, -base->im / norm};
    n = -n;
  }
  Gaussian out{1, 0};
  for (long j = 0; j < n; ++j) out = times(out, *base);
  return out;
}

bool holds_i(ExprId e, const ExprPool& pool) {
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (is_imaginary_unit(pool, id)) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// The exponential form of sin, cos or tan of u over Q(i); none for another call.
std::optional<ExprId> exponential_form(Head name, ExprId u, ExprPool& p) {
  const ExprId i = p.imaginary_unit();
  const ExprId minus_one = p.integer_i32(-1);
  const ExprId half = p.rational_i32(1, 2);
  if (name == Head::tan) {
    const ExprId e2 = p.func("exp", {p.mul({p.integer_i32(2), i, u})});
    const ExprId quotient = p.mul({p.add({e2, minus_one}), p.pow(p.add({e2, p.integer_i32(1)}), minus_one)});
    return p.mul({minus_one, i, quotient});
  }
  if (name != Head::sin && name != Head::cos) return std::nullopt;
  const ExprId up = p.func("exp", {p.mul({i, u})});
  const ExprId down = p.func("exp", {p.mul({minus_one, i, u})});
  if (name == Head::cos) return p.mul({half, p.add({up, down})});
  return p.mul({p.rational_i32(-1, 2), i, p.add({up, p.mul({minus_one, down})})});
}

// The terms of a sum, or e itself.
std::vector<ExprId> terms_of(ExprId e, const ExprPool& pool) {
  if (const auto* s = std::get_if<node::Add>(&pool.node(e))) return s->children;
  return {e};
}

ExprId sum_of(std::vector<ExprId> terms, ExprPool& pool) {
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// Whether e is a negative number times other factors.
bool has_negative_sign(ExprId e, const ExprPool& pool) {
  std::vector<ExprId> factors{e};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) factors = m->children;
  for (ExprId phi : factors)
    if (auto r = expr_as_rational(phi, pool); r && *r < 0) return true;
  return false;
}

// e with exp(w)^k as exp(k·w) and every exp(p + i·q) as e^p·(cos q + i·sin q),
// q read off the terms of w that carry i as a factor.
ExprId circular_form(ExprId e, ExprPool& pool) {
  const ExprId i = pool.imaginary_unit();
  const ExprId minus_i = pool.mul({pool.integer_i32(-1), i});
  auto exp_of = [&](ExprId w) -> ExprId {
    const ExprId expanded = simplify_expanded(w, pool).value;
    std::vector<ExprId> real, imaginary;
    for (ExprId t : terms_of(expanded, pool)) {
      // A term i·q with q free of i; any other term stays in the real part
      // (where an i left over makes the answer's real part unreadable).
      const ExprId without_i = holds_i(t, pool) ? simplify(pool.mul({t, minus_i}), pool).value : t;
      if (without_i != t && !holds_i(without_i, pool)) imaginary.push_back(without_i);
      else real.push_back(t);
    }
    if (imaginary.empty()) return pool.func("exp", {w});
    // cos q + i·sin q with q written without a leading minus: cos(−q) = cos q, sin(−q) = −sin q.
    ExprId q = sum_of(std::move(imaginary), pool);
    ExprId sine_sign = i;
    if (has_negative_sign(q, pool)) {
      q = simplify(pool.mul({pool.integer_i32(-1), q}), pool).value;
      sine_sign = minus_i;
    }
    const ExprId rotation = pool.add({pool.func("cos", {q}), pool.mul({sine_sign, pool.func("sin", {q})})});
    if (real.empty()) return rotation;
    const ExprId p = sum_of(std::move(real), pool);
    return pool.mul({pool.func("exp", {p}), rotation});
  };
  return by_parts::rebuild_bottom_up(e, pool, [&](ExprId id) {
    const ExprData& d = pool.node(id);
    if (const auto* c = std::get_if<node::Func>(&d); c && pool.head(id) == Head::exp && c->args.size() == 1 && holds_i(id, pool))
      return exp_of(c->args[0]);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* c = std::get_if<node::Func>(&pool.node(w->base));
      const auto k = expr_as_rational(w->exp, pool);
      if (c && pool.head(w->base) == Head::exp && c->args.size() == 1 && k && k->get_den() == 1 && holds_i(w->base, pool)) {
        const ExprId exponent = w->exp;
        const ExprId arg = c->args[0];
        return exp_of(pool.mul({exponent, arg}));
      }
    }
    return id;
  });
}

// Re F for F a sum of terms c·r with c a constant of Q(i) and r free of i;
// none when a term has another shape.
std::optional<ExprId> real_part(ExprId F, ExprId x, ExprPool& pool) {
  const ExprId expanded = simplify_expanded(F, pool).value;
  const std::vector<ExprId> terms = terms_of(expanded, pool);
  if (terms.size() > kMaxExponentialTerms) return std::nullopt;
  std::vector<ExprId> real;
  for (ExprId t : terms) {
    budget_poll();
    std::vector<ExprId> factors{t};
    if (const auto* m = std::get_if<node::Mul>(&pool.node(t))) factors = m->children;
    Gaussian c{1, 0};
    std::vector<ExprId> rest;
    for (ExprId phi : factors) {
      if (!holds_i(phi, pool)) {
        rest.push_back(phi);
        continue;
      }
      if (!is_free_of(phi, x, pool)) return std::nullopt;
      auto v = gaussian_value(phi, pool);
      if (!v) return std::nullopt;
      c = times(c, *v);
    }
    if (c.re == 0) continue;
    rest.push_back(pool.from_rational(c.re));
    real.push_back(pool.mul(std::move(rest)));
  }
  if (real.empty()) return pool.integer_i32(0);
  return simplify(pool.add(std::move(real)), pool).value;
}

}  // namespace

StrategyOutcome trig_exponential_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  SubsMap forms;
  // Hyperbolic calls beside them are the rules' case (cyclic by parts), whose
  // answers keep one kind of function.
  const bool refused = walk_dag(f, pool, [&](ExprId e, const ExprData& n, auto enter) {
    if (is_free_of(e, x, pool)) return false;
    if (const auto* c = std::get_if<node::Func>(&n); c && c->args.size() == 1) {
      if (pool.head(e) == Head::sinh || pool.head(e) == Head::cosh || pool.head(e) == Head::tanh) return true;
      if (auto form = exponential_form(pool.head(e), c->args[0], pool)) {
        forms.emplace(e, *form);
        return forms.size() > kMaxCircularCalls;
      }
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  if (refused || forms.empty() || holds_i(f, pool)) return Declined{};
  // Products of the forms are sums of exponentials only once multiplied out.
  const ExprId g = simplify_expanded(subs(f, forms, pool), pool).value;
  if (terms_of(g, pool).size() > kMaxExponentialTerms) return Declined{};
  IntegrationResult inner = ctx.integrate(g, x);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  budget_poll();
  auto F = real_part(circular_form(std::get<DerivedExpr>(inner).value, pool), x, pool);
  if (!F || holds_i(*F, pool)) return Declined{};
  if (verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"trig_exponential_form", f, *F, {}}}, *F};
}

}  // namespace quorvane
