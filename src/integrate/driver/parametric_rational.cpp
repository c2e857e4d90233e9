#include "integrate/driver/parametric_rational.hpp"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/driver/parametric_poly.hpp"
#include "integrate/expr/constant_zero.hpp"
#include "integrate/gate/verify.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

struct Builder : CoefficientWriter {
  ExprId x;

  ExprId power(ExprId base, int64_t n) { return pool.pow(base, pool.integer_i64(n)); }

  // ∫ r/F^j for F linear (r constant) or quadratic (deg r ≤ 1).
  ExprId term(const XPoly& r, const XPoly& F, int64_t j) {
    const ExprId f = field.expr(F, x, pool);
    if (F.degree() == 1) {
      const ExprId numerator = e(r.c[0]);
      const ExprId k = divide(pool, numerator, divisor(F.c[1]));
      if (j == 1) return pool.mul({k, pool.func("log", {f})});
      return pool.mul({k, power(f, 1 - j), pool.rational_from_integers(1, 1 - j)});
    }
    // The forms below are those of a quadratic: its leading coefficient is
    // not 0 (1/((a − 1)·x² + 2·b·x + a + 1) at a = 1 is log(1 + b·x)/b, where
    // atan((a − 1)·x + b)/√δ has no value).
    const Coeff& a = F.c[2];
    static_cast<void>(divisor(a));
    const Coeff& b = F.c[1];
    const Coeff& c = F.c[0];
    const Coeff beta1 = r.c.size() > 1 ? r.c[1] : field.constant(0);
    const Coeff beta0 = r.c.empty() ? field.constant(0) : r.c[0];
    // r = β1/(2a)·F′ + γ, γ = β0 − β1·b/(2a).
    const Coeff two_a = must(Coeff::mul(field.constant(2), a));
    const Coeff k = must(Coeff::div(beta1, two_a));
    const Coeff gamma = must(Coeff::sub(beta0, must(Coeff::mul(k, b))));
    std::vector<ExprId> parts;
    if (!Field::zero(k)) {
      parts.push_back(j == 1 ? pool.mul({e(k), pool.func("log", {f})})
                             : pool.mul({e(k), power(f, 1 - j), pool.rational_from_integers(1, 1 - j)}));
    }
    if (!Field::zero(gamma)) parts.push_back(pool.mul({e(gamma), reciprocal_power(a, b, c, f, j)}));
    return parts.empty() ? pool.integer_i32(0) : pool.add(std::move(parts));
  }

  // A coefficient that is a nonzero polynomial in its generators but zero as
  // a value: 4√2·√2 − 8 when √2 is a generator, 4·√(b² + c²)² − 4b² − 4c².
  // A number is decided; one whose zero test is undecided stops the rule.
  bool zero_in_disguise(const Coeff& c) {
    const ExprId e = c.numer.to_expr(pool);
    if (is_number_constant(e, pool)) {
      const std::optional<int> s = decided_sign(e, pool);
      if (!s) throw ParametricUnfit{};
      return *s == 0;
    }
    return constant_is_zero(e, pool).value_or(false);
  }

  // ∫ dx/F^j, F = a·x² + b·x + c, Δ = 4ac − b² ≠ 0: the reduction
  // I_j = (2ax + b)/((j−1)·Δ·F^(j−1)) + 2(2j−3)a/((j−1)Δ)·I_(j−1), iterated.
  ExprId reciprocal_power(const Coeff& a, const Coeff& b, const Coeff& c, ExprId f, int64_t j) {
    const Coeff delta = must(Coeff::sub(must(Coeff::mul(field.constant(4), must(Coeff::mul(a, c)))),
                                        must(Coeff::mul(b, b))));
    const ExprId u = pool.add({pool.mul({e(must(Coeff::mul(field.constant(2), a))), x}), e(b)});  // F′
    if (Field::zero(delta) || zero_in_disguise(delta)) {
      // F = a·(F′/(2a))², a square: ∫ dx/F^j = a^(−j)·(F′/(2a))^(1−2j)/(1 − 2j).
      const ExprId two_a = divisor(must(Coeff::mul(field.constant(2), a)));
      const ExprId shifted = pool.mul({u, pool.pow(two_a, pool.integer_i32(-1))});
      return pool.mul({pool.pow(divisor(a), pool.integer_i64(-j)), power(shifted, 1 - 2 * j),
                       pool.rational_from_integers(1, 1 - 2 * j)});
    }
    const ExprId d = divisor(delta);
    // With δ = Δ/4 = ac − b²/4: I_1 = atan(F′/(2√δ))/√δ, or for −δ positive in
    // form log((F′ − 2√−δ)/(F′ + 2√−δ))/(2√−δ); the same function for every δ ≠ 0.
    const Coeff quarter = must(Coeff::div(delta, field.constant(4)));
    ExprId base;
    if (looks_positive(delta, pool) || !looks_positive(Coeff::neg(delta), pool)) {
      const ExprId s = pool.func("sqrt", {e(quarter)});
      const ExprId angle = pool.func("atan", {divide(pool, u, pool.mul({pool.integer_i32(2), s}))});
      base = divide(pool, angle, s);
    } else {
      const ExprId s2 = pool.mul({pool.integer_i32(2), pool.func("sqrt", {e(Coeff::neg(quarter))})});
      const ExprId below = pool.add({u, pool.mul({pool.integer_i32(-1), s2})});
      const ExprId ratio = divide(pool, below, pool.add({u, s2}));
      base = divide(pool, pool.func("log", {ratio}), s2);
    }
    // I_j = A_j + B_j·I_(j−1): accumulated from the top down as Σ (Π B)·A + (Π B)·I_1.
    std::vector<ExprId> terms;
    ExprId factor = pool.integer_i32(1);
    for (int64_t i = j; i >= 2; --i) {
      budget_poll();
      const ExprId scale = pool.mul({pool.rational_from_integers(1, i - 1), pool.pow(d, pool.integer_i32(-1))});
      terms.push_back(pool.mul({factor, scale, u, power(f, 1 - i)}));
      factor = pool.mul({factor, scale, pool.integer_i64(2 * (2 * i - 3)), e(a)});
    }
    terms.push_back(pool.mul({factor, base}));
    return pool.add(std::move(terms));
  }
};

std::optional<std::pair<ExprId, std::vector<SideCondition>>> integrate_parametric(ExprId f, ExprId x, ExprPool& pool) {
  auto fraction = as_x_fraction(f, x, pool, true);
  if (!fraction) return std::nullopt;
  auto split = partial_fractions(*fraction, 2);
  if (!split) return std::nullopt;
  const Field& field = fraction->field;
  Builder build{{field, pool, {}}, x};
  build.divisor(split->leading);
  std::vector<ExprId> terms;
  const XPoly& polynomial = split->polynomial;
  for (std::size_t k = 0; k < polynomial.c.size(); ++k) {
    if (Field::zero(polynomial.c[k])) continue;
    const int64_t n = static_cast<int64_t>(k) + 1;
    const ExprId coefficient = build.e(polynomial.c[k]);
    terms.push_back(pool.mul({coefficient, pool.rational_from_integers(1, n), pool.pow(x, pool.integer_i64(n))}));
  }
  for (const PartialFraction& t : split->terms) terms.push_back(build.term(t.numerator, t.factor, t.power));
  if (terms.empty()) return std::nullopt;
  const ExprId F = terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  return std::pair{F, std::move(build.conditions)};
}

}  // namespace

StrategyOutcome parametric_rational_rule(ExprId f, ExprId x, ExprPool& p) {
  std::optional<std::pair<ExprId, std::vector<SideCondition>>> found;
  try {
    found = integrate_parametric(f, x, p);
  } catch (const ParametricUnfit&) {
    return Declined{};
  }
  if (!found) return Declined{};
  if (verify_antiderivative(found->first, f, x, p) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"parametric_rational_rule", f, found->first, std::move(found->second)}},
                     found->first};
}

}  // namespace quorvane
