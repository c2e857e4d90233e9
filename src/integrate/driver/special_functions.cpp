#include "integrate/driver/special_functions.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "integrate/driver/linear_argument.hpp"
#include "integrate/driver/parametric_poly.hpp"
#include "integrate/driver/verify.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

struct IntegralName {
  std::string_view integrand, name;
};
// g(a·x)/x integrates to name(a·x).
constexpr std::array<IntegralName, 5> kOverX = {{
    {"sin", "Si"}, {"cos", "Ci"}, {"exp", "Ei"}, {"sinh", "Shi"}, {"cosh", "Chi"},
}};

// c·g(a·x)·x^−1 with c free of x.
std::optional<ExprId> over_x(ExprId f, ExprId x, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(f));
  if (!m) return std::nullopt;
  std::vector<ExprId> constant;
  std::optional<ExprId> call;
  bool reciprocal = false;
  const ExprId x_inverse = pool.pow(x, pool.integer_i32(-1));
  for (ExprId c : m->children) {
    if (is_free_of(c, x, pool)) constant.push_back(c);
    else if (c == x_inverse && !reciprocal) reciprocal = true;
    else if (!call && std::holds_alternative<node::Func>(pool.node(c))) call = c;
    else return std::nullopt;
  }
  if (!call || !reciprocal) return std::nullopt;
  const auto& g = std::get<node::Func>(pool.node(*call));
  if (g.args.size() != 1) return std::nullopt;
  auto lin = linear_form(g.args[0], x, pool);
  if (!lin || lin->b != pool.integer_i32(0)) return std::nullopt;
  for (const IntegralName& n : kOverX) {
    if (n.integrand == g.name) {
      constant.push_back(pool.func(n.name, {g.args[0]}));
      return pool.mul(std::move(constant));
    }
  }
  return std::nullopt;
}

// u = A·x² + B·x + C with A, B, C free of x and A ≠ 0: A, h = B/(2A) and
// K = C − A·h², so that u = A·(x + h)² + K.
struct Quadratic {
  ExprId a, h, k;
  std::optional<int> sign;  // of A, when it is a number
  std::vector<SideCondition> conditions;
};

std::optional<Quadratic> quadratic_argument(ExprId u, ExprId x, ExprPool& pool) {
  try {
    auto q = as_x_fraction(u, x, pool, false);
    if (!q || q->denominator.degree() != 0 || q->numerator.degree() != 2) return std::nullopt;
    const Field& field = q->field;
    const Coeff scale = must(Coeff::div(field.constant(1), q->denominator.c[0]));
    const XPoly p = field.scale(q->numerator, scale);
    const Coeff& A = p.c[2];
    const Coeff h = must(Coeff::div(p.c[1], must(Coeff::mul(field.constant(2), A))));
    const Coeff K = must(Coeff::sub(p.c[0], must(Coeff::mul(A, must(Coeff::mul(h, h))))));
    std::optional<int> sign;
    if (A.denom.is_one() && A.numer.terms.size() == 1 && A.numer.terms.begin()->first.empty())
      sign = sgn(A.numer.terms.begin()->second);
    const ExprId a = field.expr(A, pool);
    return Quadratic{a, field.expr(h, pool), field.expr(K, pool), sign, coefficient_conditions(a, pool)};
  } catch (const ParametricUnfit&) {
    return std::nullopt;
  }
}

ExprId sqrt_pi(ExprPool& pool) { return pool.func("gamma", {pool.rational_i32(1, 2)}); }

// exp(u), u quadratic: √π/(2√−A)·e^K·erf(√−A·(x + h)).
std::optional<std::pair<ExprId, std::vector<SideCondition>>> gaussian(ExprId f, ExprId x, ExprPool& pool) {
  const auto* e = std::get_if<node::Func>(&pool.node(f));
  if (!e || e->name != "exp" || e->args.size() != 1) return std::nullopt;
  auto q = quadratic_argument(e->args[0], x, pool);
  if (!q || (q->sign && *q->sign > 0)) return std::nullopt;
  const ExprId root = pool.func("sqrt", {pool.mul({pool.integer_i32(-1), q->a})});
  const ExprId shifted = pool.add({x, q->h});
  const ExprId erf = pool.func("erf", {pool.mul({root, shifted})});
  const ExprId F = pool.mul({pool.rational_i32(1, 2), sqrt_pi(pool), pool.pow(root, pool.integer_i32(-1)),
                             pool.func("exp", {q->k}), erf});
  return std::pair{F, std::move(q->conditions)};
}

// sin(u), cos(u), u quadratic, w = x + h: sin(A·w²) and cos(A·w²) integrate
// to S(κw)/κ and C(κw)/κ with κ = √(2A/π); sin(A·w² + K) and cos(A·w² + K)
// by the addition theorems. A numeric A < 0 is turned positive first.
std::optional<std::pair<ExprId, std::vector<SideCondition>>> fresnel(ExprId f, ExprId x, ExprPool& pool) {
  const auto* e = std::get_if<node::Func>(&pool.node(f));
  if (!e || (e->name != "sin" && e->name != "cos") || e->args.size() != 1) return std::nullopt;
  auto q = quadratic_argument(e->args[0], x, pool);
  if (!q) return std::nullopt;
  const bool is_sin = e->name == "sin";
  ExprId a = q->a;
  int sin_sign = 1;  // sin(A·w²) = sin_sign·sin(|A|·w²)
  if (q->sign && *q->sign < 0) {
    a = pool.mul({pool.integer_i32(-1), a});
    sin_sign = -1;
  }
  const ExprId root = pool.func("sqrt", {pool.mul({pool.integer_i32(2), a})});
  const ExprId kappa = divide(pool, root, sqrt_pi(pool));
  const ExprId w = pool.mul({kappa, pool.add({x, q->h})});
  const ExprId inverse = pool.pow(kappa, pool.integer_i32(-1));
  const ExprId S = pool.mul({pool.integer_i32(sin_sign), inverse, pool.func("fresnels", {w})});
  const ExprId C = pool.mul({inverse, pool.func("fresnelc", {w})});
  const ExprId sk = pool.func("sin", {q->k});
  const ExprId ck = pool.func("cos", {q->k});
  // sin(s + K) = sin s·cos K + cos s·sin K; cos(s + K) = cos s·cos K − sin s·sin K.
  const ExprId F = is_sin ? pool.add({pool.mul({S, ck}), pool.mul({C, sk})})
                          : pool.add({pool.mul({C, ck}), pool.mul({pool.integer_i32(-1), S, sk})});
  return std::pair{F, std::move(q->conditions)};
}

// 1/log(u), u linear: li(u)/a.
std::optional<ExprId> reciprocal_log(ExprId f, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(f));
  if (!w || w->exp != pool.integer_i32(-1)) return std::nullopt;
  const auto* l = std::get_if<node::Func>(&pool.node(w->base));
  if (!l || l->name != "log" || l->args.size() != 1) return std::nullopt;
  auto lin = linear_form(l->args[0], x, pool);
  if (!lin) return std::nullopt;
  return pool.mul({pool.func("li", {l->args[0]}), pool.pow(lin->a, pool.integer_i32(-1))});
}

}  // namespace

StrategyOutcome special_function_rule(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<SideCondition> conditions;
  std::optional<ExprId> F = over_x(f, x, pool);
  for (auto* form : {&gaussian, &fresnel}) {
    if (F) break;
    if (auto found = (*form)(f, x, pool)) {
      F = found->first;
      conditions = std::move(found->second);
    }
  }
  if (!F) F = reciprocal_log(f, x, pool);
  if (!F) return Declined{};
  if (verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) {
    return IntegrationError::not_implemented("special function: the candidate failed verification");
  }
  return DerivedExpr{{RewriteStep{"special_function_integral", f, *F, std::move(conditions)}}, *F};
}

}  // namespace quorvane
