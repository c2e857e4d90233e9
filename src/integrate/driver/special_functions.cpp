#include "integrate/driver/special_functions.hpp"

#include <string_view>
#include <vector>

#include "integrate/driver/linear_argument.hpp"
#include "integrate/driver/recognisers.hpp"
#include "integrate/driver/verify.hpp"
#include "kernel/structural.hpp"
#include "primitive/derivative_builders.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// A candidate antiderivative and what it needs of the parameters.
struct Candidate {
  ExprId value;
  std::vector<SideCondition> conditions;
};

// c·g(a·x)·x^−1 with c free of x.
std::optional<Candidate> over_x(ExprId f, ExprId x, ExprPool& pool) {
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
  // g(a·x)/x integrates to G(a·x), G the special integral of g; at a = 0 the
  // integrand is g(0)/x and G(0) may be a pole (Ei, Ci), so a ≠ 0 is required.
  const std::optional<std::string_view> name = special_integral_name(g.name);
  if (!name) return std::nullopt;
  constant.push_back(pool.func(*name, {g.args[0]}));
  return Candidate{pool.mul(std::move(constant)), coefficient_conditions(lin->a, pool)};
}

// exp(c·x²), c < 0 rational: √π/(2·√−c) · erf(√−c · x).
std::optional<Candidate> gaussian(ExprId f, ExprId x, ExprPool& pool) {
  const auto* e = std::get_if<node::Func>(&pool.node(f));
  if (!e || e->name != "exp" || e->args.size() != 1) return std::nullopt;
  auto p = expr_to_qpoly(e->args[0], x, pool);
  if (!p || p->size() != 3 || (*p)[1] != 0 || (*p)[0] != 0 || (*p)[2] >= 0) return std::nullopt;
  const ExprId minus_c = pool.from_rational(-(*p)[2]);
  const ExprId root = pool.func("sqrt", {minus_c});
  const ExprId half = pool.rational_i32(1, 2);
  return Candidate{pool.mul({half, sqrt_pi(pool), pool.pow(root, pool.integer_i32(-1)),
                             pool.func("erf", {pool.mul({root, x})})}),
                   {}};
}

// 1/log(u), u linear: li(u)/a.
std::optional<Candidate> reciprocal_log(ExprId f, ExprId x, ExprPool& pool) {
  const auto* w = std::get_if<node::Pow>(&pool.node(f));
  if (!w || w->exp != pool.integer_i32(-1)) return std::nullopt;
  const auto* l = std::get_if<node::Func>(&pool.node(w->base));
  if (!l || l->name != "log" || l->args.size() != 1) return std::nullopt;
  auto lin = linear_form(l->args[0], x, pool);
  if (!lin) return std::nullopt;
  return Candidate{pool.mul({pool.func("li", {l->args[0]}), pool.pow(lin->a, pool.integer_i32(-1))}),
                   coefficient_conditions(lin->a, pool)};
}

}  // namespace

StrategyOutcome special_function_rule(ExprId f, ExprId x, ExprPool& pool) {
  std::optional<Candidate> F = over_x(f, x, pool);
  if (!F) F = gaussian(f, x, pool);
  if (!F) F = reciprocal_log(f, x, pool);
  if (!F) return Declined{};
  if (verify_antiderivative(F->value, f, x, pool) == Verdict::Rejected) {
    return IntegrationError::not_implemented("special function: the candidate failed verification");
  }
  return DerivedExpr{{RewriteStep{"special_function_integral", f, F->value, std::move(F->conditions)}}, F->value};
}

}  // namespace quorvane
