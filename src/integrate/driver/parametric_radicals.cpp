#include "integrate/driver/parametric_radicals.hpp"

#include <optional>
#include <vector>

#include "integrate/expr/terms.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/driver/parametric_poly.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

// radicand^(k/2), k odd.
struct RadicalFactor {
  ExprId radicand;
  int64_t k;
};

std::optional<RadicalFactor> radical_factor(ExprId e, ExprId x, const ExprPool& pool) {
  if (is_free_of(e, x, pool)) return std::nullopt;
  // (Q^(k/2))^n and √Q^n with integer n: peeled from the outside.
  mpz_class outer = 1;
  for (;;) {
    const auto* w = std::get_if<node::Pow>(&pool.node(e));
    const auto* i = w ? std::get_if<node::Integer>(&pool.node(w->exp)) : nullptr;
    if (!i) break;
    outer *= i->value.inner;
    e = w->base;
  }
  ExprId radicand;
  mpz_class k;
  if (const auto* c = std::get_if<node::Func>(&pool.node(e))) {
    if (pool.head(e) != Head::sqrt || c->args.size() != 1) return std::nullopt;
    radicand = c->args[0];
    k = 1;
  } else if (const auto* w = std::get_if<node::Pow>(&pool.node(e))) {
    const auto* r = std::get_if<node::Rational>(&pool.node(w->exp));
    if (!r || r->value.inner.get_den() != 2) return std::nullopt;
    radicand = w->base;
    k = r->value.inner.get_num();
  } else {
    return std::nullopt;
  }
  k *= outer;
  if (k % 2 == 0 || !k.fits_slong_p()) return std::nullopt;
  return RadicalFactor{radicand, k.get_si()};
}

// The factors of f, with a power of a product split into the powers of its factors.
std::vector<ExprId> flat_factors(ExprId f, ExprPool& pool) {
  std::vector<ExprId> out, pending{f};
  while (!pending.empty()) {
    const ExprId e = pending.back();
    pending.pop_back();
    if (const auto* m = std::get_if<node::Mul>(&pool.node(e))) {
      pending.insert(pending.end(), m->children.rbegin(), m->children.rend());
      continue;
    }
    const auto* w = std::get_if<node::Pow>(&pool.node(e));
    const auto* inner = w && pool.kind(w->exp) == NodeKind::Integer ? std::get_if<node::Mul>(&pool.node(w->base)) : nullptr;
    if (!inner) {
      out.push_back(e);
      continue;
    }
    const ExprId n = w->exp;
    for (auto it = inner->children.rbegin(); it != inner->children.rend(); ++it) pending.push_back(pool.pow(*it, n));
  }
  return out;
}

// The largest |k| of Q^(k/2) the rule expands, and the largest linear system
// it solves (one unknown per coefficient of R, over rational functions).
constexpr int64_t kMaxHalfPower = 41;
constexpr int64_t kMaxSystemSize = 64;

// What the formulas below write for the integration variable, for √Q and for Q:
// x, √Q(x) and Q(x) themselves, or, after x = 1/t, the forms of t, √Q̃(t) and
// Q̃(t) in x.
struct Forms {
  ExprId var, sqrt_q, q;
};

// Whether a is positive for all real values of its parameters but where
// they all vanish: a quotient of sums of even powers with positive
// coefficients (4a², a² + 1).
bool positive_for_real_parameters(const Coeff& a) {
  if (a.numer.is_zero()) return false;
  for (const MultiPoly* p : {&a.numer, &a.denom})
    for (const auto& [exponents, coefficient] : p->terms()) {
      if (coefficient < 0) return false;
      for (const auto k : exponents)
        if (k % 2 != 0) return false;
    }
  return true;
}

struct Radicals : CoefficientWriter {

  // ∫ dx/√Q: log((2√c·√Q + Q′)²)/(2√c) in general (c ≠ 0); for c < 0 (a number, or
  // of a form negative for positive parameters)
  // asin(−Q′/√(b² − 4ac))/√(−c), or where √Q stands for another square root
  // of Q (after x = 1/t) −atan(Q′/(2√(−c)·√Q))/√(−c), whose derivative
  // identity uses √Q only through its square.
  ExprId inverse_root(const XPoly& Q, const Forms& v, bool inverted) {
    const Coeff& c = Q.c[2];
    const ExprId two_c = e(must(Coeff::mul(field.constant(2), c)));
    const ExprId b = e(Q.c[1]);
    const ExprId derivative = pool.add({pool.mul({two_c, v.var}), b});
    const std::optional<int> sign = numeric_sign(c);
    if ((sign && *sign < 0) || (!sign && looks_positive(Coeff::neg(c), pool))) {
      const ExprId root_c = pool.func("sqrt", {divisor(Coeff::neg(c))});
      if (inverted) {
        const ExprId below = pool.mul({pool.integer_i32(2), root_c, v.sqrt_q});
        const ExprId at = pool.func("atan", {divide(pool, derivative, below)});
        return pool.mul({pool.integer_i32(-1), at, pool.pow(root_c, pool.integer_i32(-1))});
      }
      const Coeff disc = must(Coeff::sub(must(Coeff::mul(Q.c[1], Q.c[1])),
                                         must(Coeff::mul(field.constant(4), must(Coeff::mul(c, Q.c[0]))))));
      // √(b² − 4ac) as 2·√((b² − 4ac)/4): no square factor 4 under the root.
      const ExprId root_quarter = pool.func("sqrt", {divisor(must(Coeff::div(disc, field.constant(4))))});
      const ExprId root_disc = pool.mul({pool.integer_i32(2), root_quarter});
      const ExprId arg = pool.mul({pool.integer_i32(-1), derivative, pool.pow(root_disc, pool.integer_i32(-1))});
      return divide(pool, pool.func("asin", {arg}), root_c);
    }
    const ExprId root_c = pool.func("sqrt", {divisor(c)});
    // No real root: with c > 0 and 4ac − b² > 0 for every real value of the
    // parameters, 4c·Q − Q′² = 4ac − b² makes 2√c·√Q > |Q′|, so √Q + Q′/(2√c)
    // is positive and its logarithm real: log(x + √(x² + a²)), not
    // ½·log((2x + 2√(x² + a²))²).
    if (!inverted && sign && *sign > 0 && parameters_are_real()) {
      const Coeff four_ac = must(Coeff::mul(field.constant(4), must(Coeff::mul(c, Q.c[0]))));
      if (positive_for_real_parameters(must(Coeff::sub(four_ac, must(Coeff::mul(Q.c[1], Q.c[1])))))) {
        const ExprId shift = divide(pool, derivative, pool.mul({pool.integer_i32(2), root_c}));
        return divide(pool, pool.func("log", {pool.add({v.sqrt_q, shift})}), root_c);
      }
    }
    // The logarithm of the square: 2√c·√Q + Q′ is negative left of two real
    // roots of Q, where log of it would not be real.
    const ExprId inner = pool.add({pool.mul({pool.integer_i32(2), root_c, v.sqrt_q}), derivative});
    const ExprId square = pool.pow(inner, pool.integer_i32(2));
    return divide(pool, pool.func("log", {square}), pool.mul({pool.integer_i32(2), root_c}));
  }

  // Whether every parameter is a real symbol, so that even powers of them
  // are at least zero.
  bool parameters_are_real() const {
    for (ExprId g : field.gens()) {
      const auto* s = std::get_if<node::Symbol>(&pool.node(g));
      if (!s || s->domain == Domain::Complex) return false;
    }
    return true;
  }

  // ∫ P·Q^(k/2) dx, Q of degree two: with Q^(k/2) = Q^(−n−1/2)·Q^(n+1) for k > 0,
  // F = R·Q^(1/2−n) + λ·∫dx/√Q where R′Q + (1/2 − n)·R·Q′ + λ·Q^n = P, a square
  // linear system for the coefficients of R (degree max(deg P − 1, 2n − 1)) and λ.
  std::optional<ExprId> polynomial_times_radical(XPoly P, int64_t k, const XPoly& Q, const Forms& v, bool inverted) {
    if (P.c.empty()) return pool.integer_i32(0);
    for (; k > 0; k -= 2) P = field.mul(P, Q);
    const int64_t n = (-k - 1) / 2;
    const int64_t top = std::max(P.degree() - 1, 2 * n - 1);
    if (top + 2 > kMaxSystemSize) throw ParametricUnfit{};
    const XPoly dQ = field.derivative(Q);
    const Coeff half_minus_n = must(Coeff::div(field.constant(1 - 2 * n), field.constant(2)));
    std::vector<XPoly> columns;
    for (int64_t r = 0; r <= top; ++r) {
      XPoly monomial;
      monomial.c.assign(static_cast<std::size_t>(r), field.constant(0));
      monomial.c.push_back(field.constant(1));
      columns.push_back(field.add(field.mul(field.derivative(monomial), Q), field.scale(field.mul(monomial, dQ), half_minus_n)));
    }
    XPoly qn{{field.constant(1)}};
    for (int64_t i = 0; i < n; ++i) qn = field.mul(qn, Q);
    columns.push_back(qn);
    auto solution = field.solve(columns, P, static_cast<std::size_t>(top + 2));
    if (!solution) return std::nullopt;
    const Coeff lambda = solution->back();
    solution->pop_back();
    const XPoly R = field.trimmed(XPoly{std::move(*solution)});
    std::vector<ExprId> terms;
    if (!R.c.empty()) {
      const ExprId r = field.expr(R, v.var, pool);
      terms.push_back(pool.mul({r, v.sqrt_q, pool.pow(v.q, pool.integer_i64(-n))}));
    }
    if (!Field::zero(lambda)) {
      const ExprId l = e(lambda);
      terms.push_back(pool.mul({l, inverse_root(Q, v, inverted)}));
    }
    return by_parts::sum_of_terms(terms, pool);
  }
};

// ∫ rest(x)·Q^(k/2) dx, Q = q1·x + q0: with s = √Q, x = (s² − q0)/q1 and
// dx = 2s/q1 ds the integrand is rational in s; integrated by the driver.
StrategyOutcome linear_radical(ExprId rest, const RadicalFactor& r, const XPoly& Q, Radicals& build, ExprId x,
                               IntegrationContext& ctx) {
  ExprPool& pool = build.pool;
  const ExprId s = pool.symbol("__radical_s", Domain::Positive);
  const ExprId q1 = build.divisor(Q.c[1]);
  const ExprId q0 = build.e(Q.c[0]);
  const ExprId shifted = pool.add({pool.pow(s, pool.integer_i32(2)), pool.mul({pool.integer_i32(-1), q0})});
  const ExprId x_of_s = divide(pool, shifted, q1);
  const ExprId in_s = subs(rest, SubsMap{{x, x_of_s}}, pool);
  const ExprId G = pool.mul({in_s, pool.pow(s, pool.integer_i64(r.k + 1)), pool.integer_i32(2), pool.pow(q1, pool.integer_i32(-1))});
  IntegrationResult inner = ctx.integrate(G, s);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  return DerivedExpr{{}, subs(std::get<DerivedExpr>(inner).value, SubsMap{{s, pool.func("sqrt", {r.radicand})}}, pool)};
}

// p(y + r) for p(y): Horner's scheme on y + r.
XPoly shifted(const XPoly& p, const Coeff& r, const Field& field) {
  XPoly out;
  const XPoly linear{{r, field.constant(1)}};
  for (auto it = p.c.rbegin(); it != p.c.rend(); ++it) out = field.add(field.mul(out, linear), XPoly{{*it}});
  return out;
}

// The root r when D = K·(x − r)^m (m ≥ 1): r = −D_(m−1)/(m·D_m), confirmed by
// expanding; none for any other denominator.
std::optional<Coeff> single_root(const XPoly& D, const Field& field) {
  const int64_t m = D.degree();
  const Coeff r = Coeff::neg(must(Coeff::div(D.c[static_cast<std::size_t>(m - 1)],
                                             must(Coeff::mul(field.constant(m), D.c.back())))));
  XPoly power{{field.constant(1)}};
  const XPoly factor{{Coeff::neg(r), field.constant(1)}};
  for (int64_t i = 0; i < m; ++i) power = field.mul(power, factor);
  if (!field.sub(field.scale(power, D.c.back()), D).c.empty()) return std::nullopt;
  return r;
}

// ∫ P(x)/(K·(x − r)^m)·Q^(k/2) dx, Q of degree two: in y = x − r, the part
// y^m·A of P by the linear system above; the rest B/y^m (deg B < m) after
// y = 1/t, where Q = Q̃(t)/t² with Q̃ the reversed polynomial, turns into a
// polynomial in t times Q̃^(k/2). Written back with √Q̃ = √Q/y, whose
// derivative identity is algebraic and so holds on both sides of the pole.
std::optional<ExprId> quadratic_radical(XPoly P, const XPoly& D, const RadicalFactor& r, XPoly Q, Radicals& build,
                                        ExprId x) {
  const Field& field = build.field;
  ExprPool& pool = build.pool;
  const int64_t m = D.degree();
  ExprId y = x;
  if (m > 0) {
    auto root = single_root(D, field);
    if (!root) return std::nullopt;
    if (!Field::zero(*root)) {
      P = shifted(P, *root, field);
      Q = shifted(Q, *root, field);
      y = pool.add({x, pool.mul({pool.integer_i32(-1), build.e(*root)})});
    }
  }
  P = field.scale(P, must(Coeff::div(field.constant(1), D.c.back())));
  build.divisor(D.c.back());
  const Forms direct{y, pool.func("sqrt", {r.radicand}), r.radicand};
  if (m == 0) return build.polynomial_times_radical(std::move(P), r.k, Q, direct, false);
  if (Field::zero(Q.c[0])) return std::nullopt;
  build.divisor(Q.c[0]);
  int64_t k = r.k;
  for (; k > 0; k -= 2) P = field.mul(P, Q);
  const int64_t n = (-k - 1) / 2;
  XPoly A, Pt;
  for (std::size_t i = 0; i < P.c.size(); ++i) {
    const int64_t degree = static_cast<int64_t>(i);
    if (degree >= m) {
      if (A.c.size() < i - static_cast<std::size_t>(m) + 1) A.c.resize(i - static_cast<std::size_t>(m) + 1, field.constant(0));
      A.c[i - static_cast<std::size_t>(m)] = P.c[i];
      continue;
    }
    const std::size_t e = static_cast<std::size_t>(m - degree + 2 * n - 1);
    if (Pt.c.size() < e + 1) Pt.c.resize(e + 1, field.constant(0));
    Pt.c[e] = Coeff::neg(P.c[i]);
  }
  std::vector<ExprId> terms;
  auto head = build.polynomial_times_radical(field.trimmed(std::move(A)), k, Q, direct, false);
  if (!head) return std::nullopt;
  terms.push_back(*head);
  const XPoly reversed{{Q.c[2], Q.c[1], Q.c[0]}};
  const ExprId t = pool.pow(y, pool.integer_i32(-1));
  const ExprId scaled_q = pool.mul({r.radicand, pool.pow(y, pool.integer_i32(-2))});
  const Forms inverted{t, pool.mul({direct.sqrt_q, t}), scaled_q};
  auto tail = build.polynomial_times_radical(field.trimmed(std::move(Pt)), k, reversed, inverted, true);
  if (!tail) return std::nullopt;
  terms.push_back(*tail);
  return by_parts::sum_of_terms(terms, pool);
}

// A cofactor N/D whose denominator has several linear factors: its partial
// fractions, each a polynomial or c/F^j with F linear, taken one by one.
std::optional<ExprId> over_linear_factors(const XFraction& fraction, const RadicalFactor& r, const XPoly& Q,
                                          Radicals& build, ExprId x) {
  const Field& field = build.field;
  auto split = partial_fractions(fraction, 1);
  if (!split) return std::nullopt;
  std::vector<ExprId> terms;
  const XPoly one{{field.constant(1)}};
  auto head = quadratic_radical(split->polynomial, one, r, Q, build, x);
  if (!head) return std::nullopt;
  terms.push_back(*head);
  for (const PartialFraction& t : split->terms) {
    XPoly power = one;
    for (int64_t i = 0; i < t.power; ++i) power = field.mul(power, t.factor);
    auto part = quadratic_radical(t.numerator, power, r, Q, build, x);
    if (!part) return std::nullopt;
    terms.push_back(*part);
  }
  return by_parts::sum_of_terms(terms, build.pool);
}

StrategyOutcome radical_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const std::vector<ExprId> factors = flat_factors(f, pool);
  std::optional<RadicalFactor> radical;
  std::vector<ExprId> others;
  for (ExprId c : factors) {
    auto here = radical_factor(c, x, pool);
    if (here && radical) return Declined{};
    if (here) radical = here;
    else others.push_back(c);
  }
  if (!radical || radical->k > kMaxHalfPower || radical->k < -kMaxHalfPower) return Declined{};
  const ExprId rest = by_parts::product_of_factors(others, pool);
  auto gens = x_free_generators({rest, radical->radicand}, x, pool);
  if (!gens) return Declined{};
  auto q = as_x_fraction_over(radical->radicand, x, *gens, pool);
  auto fraction = as_x_fraction_over(rest, x, *gens, pool);
  if (!q || !fraction || q->denominator.degree() != 0) return Declined{};
  const Field& field = q->field;
  const XPoly Q = field.scale(q->numerator, must(Coeff::div(field.constant(1), q->denominator.c[0])));
  Radicals build{{field, pool, {}}};
  if (Q.degree() == 1) {
    StrategyOutcome out = linear_radical(rest, *radical, Q, build, x, ctx);
    if (auto* d = std::get_if<DerivedExpr>(&out)) {
      const ExprId F = d->value;
      if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
      return DerivedExpr{{RewriteStep{"radical_substitution", f, F, std::move(build.conditions)}}, F};
    }
    return out;
  }
  if (Q.degree() != 2) return Declined{};
  auto F = quadratic_radical(fraction->numerator, fraction->denominator, *radical, Q, build, x);
  if (!F) F = over_linear_factors(*fraction, *radical, Q, build, x);
  if (!F || verify_antiderivative(*F, f, x, pool) == Verdict::Rejected) return Declined{};
  return DerivedExpr{{RewriteStep{"int_quadratic_radical", f, *F, std::move(build.conditions)}}, *F};
}

}  // namespace

StrategyOutcome parametric_radical_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  try {
    return radical_rule(f, x, ctx);
  } catch (const ParametricUnfit&) {
    return Declined{};
  }
}

}  // namespace quorvane
