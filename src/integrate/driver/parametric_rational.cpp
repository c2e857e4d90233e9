#include "integrate/driver/parametric_rational.hpp"

#include <optional>
#include <vector>

#include "derivative/diff.hpp"
#include "integrate/driver/linear_argument.hpp"
#include "integrate/driver/verify.hpp"
#include "kernel/structural.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

ExprId minus(ExprPool& p, ExprId e) { return p.mul({p.integer_i32(-1), e}); }

// The coefficients c0, c1, c2 of e = c0 + c1·x + c2·x², each free of x; none
// when e is not such a polynomial. Read by differentiation, so no expansion.
std::optional<std::vector<ExprId>> quadratic_coefficients(ExprId e, ExprId x, ExprPool& p) {
  auto bound = polynomial_degree_bound(e, x, p);
  if (!bound || *bound > 2) return std::nullopt;
  auto d1 = diff(e, x, p);
  if (!d1) return std::nullopt;
  auto d2 = diff(d1->value, x, p);
  if (!d2) return std::nullopt;
  const ExprId c2 = simplify(p.mul({p.rational_i32(1, 2), d2->value}), p).value;
  const ExprId c1 = simplify(p.add({d1->value, minus(p, p.mul({p.integer_i32(2), c2, x}))}), p).value;
  const ExprId c0 = simplify(p.add({e, minus(p, p.mul({c2, x, x})), minus(p, p.mul({c1, x}))}), p).value;
  for (ExprId c : {c0, c1, c2})
    if (!is_free_of(c, x, p)) return std::nullopt;
  return std::vector<ExprId>{c0, c1, c2};
}

// f as N·D^−1 with D the one factor of the form (·)^−1 depending on x.
struct Quotient {
  ExprId numerator, denominator;
};
std::optional<Quotient> quotient(ExprId f, ExprId x, ExprPool& p) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&p.node(f))) factors = m->children;
  else factors = {f};
  std::optional<ExprId> denominator;
  std::vector<ExprId> rest;
  for (ExprId e : factors) {
    const auto* w = std::get_if<node::Pow>(&p.node(e));
    if (w && w->exp == p.integer_i32(-1) && !is_free_of(w->base, x, p)) {
      if (denominator) return std::nullopt;
      denominator = w->base;
    } else {
      rest.push_back(e);
    }
  }
  if (!denominator) return std::nullopt;
  const ExprId n = rest.empty() ? p.integer_i32(1) : rest.size() == 1 ? rest[0] : p.mul(rest);
  return Quotient{n, *denominator};
}

}  // namespace

StrategyOutcome parametric_rational_rule(ExprId f, ExprId x, ExprPool& p) {
  auto qt = quotient(f, x, p);
  if (!qt) return Declined{};
  auto num = quadratic_coefficients(qt->numerator, x, p);
  auto den = quadratic_coefficients(qt->denominator, x, p);
  if (!num || !den) return Declined{};
  const ExprId zero = p.integer_i32(0);
  const ExprId n0 = (*num)[0], n1 = (*num)[1], n2 = (*num)[2];
  const ExprId d0 = (*den)[0], d1 = (*den)[1], d2 = (*den)[2];
  if (n2 != zero) return Declined{};
  std::optional<ExprId> F;
  std::vector<SideCondition> conditions;
  if (d2 == zero && d1 != zero) {
    // (n1·x + n0)/(d1·x + d0) = n1/d1 + (n0·d1 − n1·d0)/d1 · 1/(d1·x + d0).
    const ExprId rest = p.add({p.mul({n0, d1}), minus(p, p.mul({n1, d0}))});
    F = p.add({divide(p, p.mul({n1, x}), d1),
               divide(p, p.mul({rest, p.func("log", {qt->denominator})}), p.pow(d1, p.integer_i32(2)))});
    conditions = coefficient_conditions(d1, p);
  } else if (d2 != zero && d1 == zero && n1 == zero && d0 != zero) {
    // n0/(d2·x² + d0) = n0/√(d2·d0) · atan(x·√d2/√d0)′.
    const ExprId r2 = p.func("sqrt", {d2}), r0 = p.func("sqrt", {d0});
    F = divide(p, p.mul({n0, p.func("atan", {divide(p, p.mul({x, r2}), r0)})}), p.mul({r2, r0}));
    conditions = coefficient_conditions(d2, p);
    for (const SideCondition& c : coefficient_conditions(d0, p)) conditions.push_back(c);
  }
  if (!F) return Declined{};
  if (verify_antiderivative(*F, f, x, p) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"parametric_rational_rule", f, *F, std::move(conditions)}}, *F};
}

}  // namespace quorvane
