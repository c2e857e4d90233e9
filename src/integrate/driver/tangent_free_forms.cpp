#include "integrate/driver/tangent_free_forms.hpp"

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <vector>

#include "integrate/driver/parametric_poly.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/cancel.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// Past these many terms, or sums nested this deep, F is written back as it is.
constexpr std::size_t kMaxTerms = 64;
constexpr int kMaxDepth = 32;

// c·g with c free of t.
struct Term {
  ExprId coefficient, part;
};

// e·scale as Σ cᵢ·gᵢ, the factors free of t carried into the sums they
// multiply; false past the limits.
bool linear_terms(ExprId e, ExprId scale, ExprId t, ExprPool& pool, std::vector<Term>& out, int depth) {
  if (out.size() >= kMaxTerms || depth > kMaxDepth) return false;
  const ExprData& d = pool.node(e);
  if (const auto* sum = std::get_if<node::Add>(&d)) {
    for (ExprId c : sum->children)
      if (!linear_terms(c, scale, t, pool, out, depth + 1)) return false;
    return true;
  }
  const ExprId one = pool.integer_i32(1);
  if (is_free_of(e, t, pool)) {
    out.push_back({pool.mul({scale, e}), one});
    return true;
  }
  const auto* m = std::get_if<node::Mul>(&d);
  if (!m) {
    out.push_back({scale, e});
    return true;
  }
  std::vector<ExprId> constant{scale}, dependent;
  for (ExprId c : m->children) (is_free_of(c, t, pool) ? constant : dependent).push_back(c);
  const ExprId k = pool.mul(std::move(constant));
  if (dependent.size() == 1 && std::holds_alternative<node::Add>(pool.node(dependent[0])))
    return linear_terms(dependent[0], k, t, pool, out, depth + 1);
  out.push_back({k, dependent.size() == 1 ? dependent[0] : pool.mul(std::move(dependent))});
  return true;
}

// Whether only sums, products and integer powers carry t in e.
bool rational_in(ExprId e, ExprId t, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> free_memo;
  return !walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (id == t || is_free_of_rec(id, t, pool, free_memo)) return false;
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (pool.kind(w->exp) != NodeKind::Integer) return true;
      enter(w->base);
      return false;
    }
    if (kind_of(d) != NodeKind::Add && kind_of(d) != NodeKind::Mul) return true;
    for_each_child(d, Children::Operands, enter);
    return false;
  });
}

// sin θ, cos θ, and sin²θ, cos²θ, sin θ·cos θ in the double angle.
struct Angle {
  ExprId sin, cos, sin_squared, cos_squared, sin_cos;

  Angle(ExprId theta, ExprPool& pool) {
    const ExprId half = pool.rational_i32(1, 2);
    const ExprId two_theta = pool.mul({pool.integer_i32(2), theta});
    const ExprId cos2 = pool.func("cos", {two_theta});
    sin = pool.func("sin", {theta});
    cos = pool.func("cos", {theta});
    sin_squared = pool.add({half, pool.mul({pool.rational_i32(-1, 2), cos2})});
    cos_squared = pool.add({half, pool.mul({half, cos2})});
    sin_cos = pool.mul({half, pool.func("sin", {two_theta})});
  }
};

// cos^M θ·p(tan θ) = Σ cₖ·sinᵏθ·cos^(M−k)θ, for M ≥ deg p: in sin 2θ and
// cos 2θ when M is even, in sin θ and cos θ when it is odd.
ExprId homogeneous(const Field& field, const XPoly& p, int64_t M, const Angle& angle, ExprPool& pool) {
  // b⁰ as 1: the simplifier folds a zeroth power only under the condition b ≠ 0.
  auto power = [&](ExprId b, int64_t k) { return k == 0 ? pool.integer_i32(1) : k == 1 ? b : pool.pow(b, pool.integer_i64(k)); };
  std::vector<ExprId> terms;
  for (int64_t k = 0; k < static_cast<int64_t>(p.c.size()); ++k) {
    if (Field::zero(p.c[k])) continue;
    const ExprId c = field.expr(p.c[k], pool);
    if (M % 2 == 1) {
      terms.push_back(pool.mul({c, power(angle.sin, k), power(angle.cos, M - k)}));
    } else if (k % 2 == 0) {
      terms.push_back(pool.mul({c, power(angle.sin_squared, k / 2), power(angle.cos_squared, (M - k) / 2)}));
    } else {
      terms.push_back(
          pool.mul({c, angle.sin_cos, power(angle.sin_squared, (k - 1) / 2), power(angle.cos_squared, (M - k - 1) / 2)}));
    }
  }
  return simplify_expanded(terms.size() == 1 ? terms[0] : pool.add(std::move(terms)), pool).value;
}

// An irreducible factor of D of odd degree and odd multiplicity, the lowest
// such; D itself when D does not factor or is past the degree the partial
// fractions factor. D·L is of even degree and vanishes only where D does.
XPoly odd_factor(const XFraction& fraction) {
  if (fraction.denominator.degree() > kMaxDenominatorDegree) return fraction.denominator;
  const auto factors = fraction.denominator_multi.factor_z();
  if (!factors) return fraction.denominator;
  std::optional<XPoly> lowest;
  for (const auto& [g, m] : factors->factors) {
    if (m % 2 == 0) continue;
    XPoly F = fraction.field.split(g);
    if (F.degree() % 2 == 1 && (!lowest || F.degree() < lowest->degree())) lowest = std::move(F);
  }
  return lowest ? *lowest : fraction.denominator;
}

// N/D in t, deg N ≤ deg D = M ≥ 1: (cos^M θ·N)/(cos^M θ·D), whose
// denominator at θ = π/2 is ± D's leading coefficient. In the double angle
// (in_double_angle: θ = x/2 of the tangent half-angle), an odd M is made even
// as N·L/(D·L) first: 2/(1 − tan(x/2)) is (1 + cos x − sin x)/(1 − sin x),
// which has a value at x = π, and whose denominator vanishes only where
// 1 − tan(x/2) does.
std::optional<ExprId> rational_form(ExprId R, ExprId t, const Angle& angle, bool in_double_angle, ExprPool& pool) {
  try {
    const auto fraction = as_x_fraction(R, t, pool, false);
    if (!fraction) return std::nullopt;
    const Field& field = fraction->field;
    XPoly numerator = fraction->numerator, denominator = fraction->denominator;
    if (denominator.degree() < 1 || numerator.degree() > denominator.degree()) return std::nullopt;
    if (in_double_angle && denominator.degree() % 2 == 1) {
      const XPoly L = odd_factor(*fraction);
      numerator = field.mul(numerator, L);
      denominator = field.mul(denominator, L);
    }
    const int64_t M = denominator.degree();
    const ExprId top = homogeneous(field, numerator, M, angle, pool);
    const ExprId bottom = homogeneous(field, denominator, M, angle, pool);
    return pool.mul({top, pool.pow(bottom, pool.integer_i32(-1))});
  } catch (const ParametricUnfit&) {
    return std::nullopt;
  }
}

// Σ cᵢ·log(Nᵢ/Dᵢ) with Σ cᵢ·(deg Nᵢ − deg Dᵢ) = 0: each argument homogenized
// at its own degrees, the powers of cos θ cancelling in the sum (up to a
// constant on each interval where the arguments keep their signs).
std::optional<ExprId> logarithm_form(const std::vector<Term>& logs, ExprId t, const Angle& angle, bool in_double_angle,
                                     ExprPool& pool) {
  try {
    std::vector<ExprId> weights, terms;
    for (const Term& l : logs) {
      const ExprId u = std::get<node::Func>(pool.node(l.part)).args[0];
      const auto fraction = as_x_fraction(u, t, pool, false);
      if (!fraction) return std::nullopt;
      const Field& field = fraction->field;
      XPoly numerator = fraction->numerator, denominator = fraction->denominator;
      const int64_t n = numerator.degree(), m = denominator.degree();
      weights.push_back(pool.mul({l.coefficient, pool.integer_i64(n - m)}));
      // An odd degree changes sign with θ → θ + π: its logarithm is taken of
      // the absolute value, ½·log(q²), real on both sides. In the double
      // angle the squares are homogenized, at even degrees
      // (½·log((cos(x/2) + sin(x/2))²) is ½·log(1 + sin x)).
      const bool odd = (n - m) % 2 != 0;
      const bool squared = in_double_angle && (n % 2 != 0 || m % 2 != 0);
      if (squared) {
        numerator = field.mul(numerator, numerator);
        denominator = field.mul(denominator, denominator);
      }
      const ExprId top = homogeneous(field, numerator, numerator.degree(), angle, pool);
      const ExprId bottom = homogeneous(field, denominator, denominator.degree(), angle, pool);
      const ExprId quotient = bottom == pool.integer_i32(1) ? top : pool.mul({top, pool.pow(bottom, pool.integer_i32(-1))});
      const ExprId half = pool.rational_i32(1, 2);
      const ExprId log = squared ? pool.mul({half, pool.func("log", {quotient})})
                         : odd   ? pool.mul({half, pool.func("log", {pool.pow(quotient, pool.integer_i32(2))})})
                                 : pool.func("log", {quotient});
      terms.push_back(pool.mul({l.coefficient, log}));
    }
    const auto total = cancel(pool, pool.add(std::move(weights)), {});
    if (!total || !is_zero_expr(*total, pool)) return std::nullopt;
    return pool.add(std::move(terms));
  } catch (const ParametricUnfit&) {
    return std::nullopt;
  }
}

bool is_log_call(ExprId e, const ExprPool& pool) {
  return pool.head(e) == Head::log && std::get<node::Func>(pool.node(e)).args.size() == 1;
}

}  // namespace

ExprId tangent_free_form(ExprId F, ExprId t, ExprId theta, bool in_double_angle, ExprPool& pool) {
  const SubsMap back{{t, pool.func("tan", {theta})}};
  std::vector<Term> terms;
  if (!linear_terms(F, pool.integer_i32(1), t, pool, terms, 0)) return subs(F, back, pool);
  const Angle angle(theta, pool);
  std::vector<ExprId> out, rational;
  std::vector<Term> logs;
  for (const Term& term : terms) {
    const ExprId whole = pool.mul({term.coefficient, term.part});
    if (is_free_of(term.part, t, pool)) out.push_back(whole);
    else if (rational_in(term.part, t, pool)) rational.push_back(whole);
    else if (is_log_call(term.part, pool) && rational_in(std::get<node::Func>(pool.node(term.part)).args[0], t, pool))
      logs.push_back(term);
    else out.push_back(subs(whole, back, pool));
  }
  if (!rational.empty()) {
    const ExprId R = pool.add(std::move(rational));
    out.push_back(rational_form(R, t, angle, in_double_angle, pool).value_or(subs(R, back, pool)));
  }
  if (!logs.empty()) {
    if (auto L = logarithm_form(logs, t, angle, in_double_angle, pool)) {
      out.push_back(*L);
    } else {
      for (const Term& l : logs) out.push_back(subs(pool.mul({l.coefficient, l.part}), back, pool));
    }
  }
  return pool.add(std::move(out));
}

}  // namespace quorvane
