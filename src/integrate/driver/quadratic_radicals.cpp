#include "integrate/driver/quadratic_radicals.hpp"

#include <gmpxx.h>

#include <optional>
#include <vector>

#include "integrate/algebraic/sqrt/quadratic.hpp"
#include "integrate/expr/terms.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// f = Q^(±1/2): the radicand and whether the root is in the denominator.
struct Radical {
  ExprId radicand;
  bool reciprocal;
};

std::optional<Radical> radical(ExprId f, const ExprPool& pool) {
  const ExprData& n = pool.node(f);
  if (const auto* c = std::get_if<node::Func>(&n)) {
    if (pool.head(f) == Head::sqrt && c->args.size() == 1) return Radical{c->args[0], false};
    return std::nullopt;
  }
  const auto* w = std::get_if<node::Pow>(&n);
  if (!w) return std::nullopt;
  if (const auto* r = std::get_if<node::Rational>(&pool.node(w->exp))) {
    const mpq_class& e = r->value.inner;
    if (e == mpq_class(1, 2)) return Radical{w->base, false};
    if (e == mpq_class(-1, 2)) return Radical{w->base, true};
    return std::nullopt;
  }
  const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
  if (!k || k->value.inner != -1) return std::nullopt;
  const auto* c = std::get_if<node::Func>(&pool.node(w->base));
  if (c && pool.head(w->base) == Head::sqrt && c->args.size() == 1) return Radical{c->args[0], true};
  return std::nullopt;
}

ExprId rational(ExprPool& p, const mpq_class& v) { return p.from_rational(v); }

// ∫ (d + e·x)·Q^(±1/2) dx for Q of degree two, in closed form.
std::optional<ExprId> quadratic_case(const QPoly& num, const QPoly& q, bool reciprocal, ExprId sqrt_q, ExprId x,
                                     ExprPool& p) {
  const mpq_class d = num.empty() ? mpq_class(0) : num[0];
  const mpq_class e = num.size() > 1 ? num[1] : mpq_class(0);
  const mpq_class &a = q[0], &b = q[1], &c = q[2];
  const ExprId q_expr = qpoly_to_expr(q, x, p);
  // The part of the numerator that is not a multiple of Q′ = 2cx + b.
  const mpq_class rest = d - e * b / (2 * c);
  std::vector<ExprId> terms;
  if (reciprocal) {
    // (d + e·x)/√Q = e/(2c)·Q′/√Q + rest/√Q.
    if (e != 0) terms.push_back(p.mul({rational(p, e / c), sqrt_q}));
    if (rest != 0) {
      auto base = quadratic_j0(q, sqrt_q, x, p);
      if (!base) return std::nullopt;
      terms.push_back(p.mul({rational(p, rest), *base}));
    }
    return by_parts::sum_of_terms(terms, p);
  }
  // ∫√Q = Q′/(4c)·√Q + (4ac − b²)/(8c)·∫1/√Q; e/(2c)·Q′·√Q integrates to e/(3c)·Q^(3/2).
  if (e != 0) terms.push_back(p.mul({rational(p, e / (3 * c)), q_expr, sqrt_q}));
  if (rest != 0) {
    const ExprId linear = p.add({p.mul({rational(p, 2 * c), x}), rational(p, b)});
    std::vector<ExprId> inner{p.mul({rational(p, 1 / (4 * c)), linear, sqrt_q})};
    const mpq_class k = (4 * a * c - b * b) / (8 * c);
    if (k != 0) {
      auto base = quadratic_j0(q, sqrt_q, x, p);
      if (!base) return std::nullopt;
      inner.push_back(p.mul({rational(p, k), *base}));
    }
    terms.push_back(p.mul({rational(p, rest), p.add(std::move(inner))}));
  }
  return by_parts::sum_of_terms(terms, p);
}

// ∫ P/√Q dx for Q of degree two and P of any degree: P = R′·Q + R·Q′/2 + λ
// gives ∫ P/√Q = R·√Q + λ·∫ 1/√Q, deg R = deg P − 1. The coefficient of x^k in
// (x^(k−1))′·Q + x^(k−1)·Q′/2 is k·c, so R is read off from the top down.
std::optional<ExprId> reduced_by_radicand(QPoly rest, const QPoly& q, ExprId sqrt_q, ExprId x, ExprPool& p) {
  const mpq_class& c = q[2];
  const QPoly half_derivative{q[1] / 2, c};
  QPoly r(rest.size() > 1 ? rest.size() - 1 : 1, mpq_class(0));
  for (std::size_t k = rest.size() - 1; k >= 1; --k) {
    const mpq_class coefficient = rest[k] / (mpz_class(k) * c);
    r[k - 1] = coefficient;
    if (coefficient == 0) continue;
    QPoly monomial(k, mpq_class(0));  // x^(k−1)
    monomial[k - 1] = 1;
    QPoly term = qpoly_mul(monomial, half_derivative);
    if (k >= 2) {
      QPoly lower(k - 1, mpq_class(0));  // (k−1)·x^(k−2)
      lower[k - 2] = mpz_class(k - 1);
      term = qpoly_add(term, qpoly_mul(lower, q));
    }
    rest = qpoly_sub(rest, qpoly_scale(term, coefficient));
    rest.resize(k, mpq_class(0));  // x^k is cancelled
  }
  std::vector<ExprId> terms{p.mul({qpoly_to_expr(qpoly_trimmed(r), x, p), sqrt_q})};
  if (!rest.empty() && rest[0] != 0) {
    auto base = quadratic_j0(q, sqrt_q, x, p);
    if (!base) return std::nullopt;
    terms.push_back(p.mul({rational(p, rest[0]), *base}));
  }
  return by_parts::sum_of_terms(terms, p);
}

// ∫ (d + e·x)·(a + b·x)^(±1/2) dx, b ≠ 0: with s = √(a + b·x), x = (s² − a)/b,
// the integrand is a polynomial in s times s^(±1) times 2s/b ds.
ExprId linear_case(const QPoly& num, const QPoly& q, bool reciprocal, ExprId sqrt_q, ExprPool& p) {
  const mpq_class d = num.empty() ? mpq_class(0) : num[0];
  const mpq_class e = num.size() > 1 ? num[1] : mpq_class(0);
  const mpq_class &a = q[0], &b = q[1];
  // d + e·x = (d − e·a/b) + (e/b)·s²; times s^(±1)·2s/b, integrated in s.
  const mpq_class k0 = (d - e * a / b) * 2 / b, k2 = e / b * 2 / b;
  const int lowest = reciprocal ? 0 : 2;  // power of s multiplying k0 before integration
  std::vector<ExprId> terms;
  if (k0 != 0) terms.push_back(p.mul({rational(p, k0 / (lowest + 1)), p.pow(sqrt_q, p.integer_i32(lowest + 1))}));
  if (k2 != 0) terms.push_back(p.mul({rational(p, k2 / (lowest + 3)), p.pow(sqrt_q, p.integer_i32(lowest + 3))}));
  return by_parts::sum_of_terms(terms, p);
}

}  // namespace

StrategyOutcome quadratic_radical_rule(ExprId f, ExprId x, ExprPool& pool) {
  std::optional<Radical> r;
  std::vector<ExprId> rest;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) {
    for (ExprId c : m->children) {
      std::optional<Radical> here = is_free_of(c, x, pool) ? std::nullopt : radical(c, pool);
      if (here && !r) r = here;
      else rest.push_back(c);
    }
  } else {
    r = radical(f, pool);
  }
  if (!r) return Declined{};
  auto q = expr_to_qpoly(r->radicand, x, pool);
  if (!q) return Declined{};
  *q = qpoly_trimmed(std::move(*q));
  QPoly num{mpq_class(1)};
  if (!rest.empty()) {
    auto n = expr_to_qpoly(rest.size() == 1 ? rest[0] : pool.mul(rest), x, pool);
    if (!n) return Declined{};
    num = qpoly_trimmed(std::move(*n));
  }
  const int64_t degree = qpoly_degree(*q);
  if (num.empty() || degree < 1 || degree > 2) return Declined{};
  if (num.size() > 2 && (degree != 2 || num.size() > kMaxRadicalNumeratorDegree + 1)) return Declined{};
  const ExprId sqrt_q = pool.func("sqrt", {r->radicand});
  std::optional<ExprId> F;
  if (num.size() > 2) F = reduced_by_radicand(r->reciprocal ? num : qpoly_mul(num, *q), *q, sqrt_q, x, pool);
  else if (degree == 2) F = quadratic_case(num, *q, r->reciprocal, sqrt_q, x, pool);
  else F = linear_case(num, *q, r->reciprocal, sqrt_q, pool);
  if (!F) return Declined{};
  // Q^(±1/2) is sqrt(Q)^(±1) by definition of the principal power; the gate
  // is given the sqrt form, which its exact residual test reaches more often.
  rest.push_back(r->reciprocal ? pool.pow(sqrt_q, pool.integer_i32(-1)) : sqrt_q);
  const ExprId root_form = rest.size() == 1 ? rest[0] : pool.mul(rest);
  if (verify_antiderivative(*F, root_form, x, pool) == Verdict::Rejected) {
    return IntegrationError::not_implemented("quadratic radical: the candidate failed verification");
  }
  return DerivedExpr{{RewriteStep{"int_quadratic_radical", f, *F, {}}}, *F};
}

}  // namespace quorvane
