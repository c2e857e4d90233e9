/*
 * Integrates rational functions of e^(i·x), sin x and cos x with coefficients in Q(i) over one
 * full period. InW first writes the integrand as a single fraction in w = e^(i·x); in_t then
 * carries numerator and denominator over to t = tan(x/2). Multiplying by the conjugate denominator
 * makes the denominator real, so the real and imaginary parts become two rational integrals that
 * residue_route handles one after the other. Their values are joined again as real + i·imaginary,
 * and a decline at any stage drops the whole attempt.
 */
#include "definite/routes/full_period_exponential.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>

#include "budget/budget.hpp"
#include "definite/routes/full_period.hpp"
#include "definite/routes/residue_route.hpp"
#include "kernel/structural.hpp"
#include "poly/gauss.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr unsigned kMaxDepth = 256;
// Bounds frequencies, integer exponents and the degrees of each stored fraction alike, so that
// exact arithmetic over Q(i) stays affordable.
constexpr int64_t kMaxDegree = 48;

// A rational function N(w)/D(w) over Q(i).
struct GaussFraction {
  // Common factors are not cancelled, so they count towards the degree limit: sin²x + cos²x gets a
  // denominator of degree 4 in w, although its value is 1.
  GaussPoly num, den;
};

GaussPoly constant(mpq_class re, mpq_class im) { return {GaussRational{std::move(re), std::move(im)}}; }

// Index k holds the coefficient of w^k, lowest power first; in_t reads the polynomials in the same
// order.
GaussPoly monomial(uint32_t k) {
  GaussPoly out(k + 1, GaussRational{0, 0});
  out[k] = GaussRational{1, 0};
  return out;
}

bool fits(const GaussFraction& r) {
  return gauss_poly_degree(r.num) <= kMaxDegree && gauss_poly_degree(r.den) <= kMaxDegree;
}

// f as a rational function of w = e^(i·x) over Q(i); none for any other shape.
struct InW {
  ExprPool& pool;
  ExprId x;
  absl::flat_hash_map<ExprId, std::optional<GaussFraction>> memo;

  std::optional<GaussFraction> run(ExprId e, unsigned depth) {
    if (depth > kMaxDepth) return std::nullopt;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    budget_poll();
    std::optional<GaussFraction> out = visit(e, depth);
    // An oversized result is stored as a decline, so later uses of the same subexpression decline
    // without repeating the work.
    if (out && !fits(*out)) out.reset();
    memo.emplace(e, out);
    return out;
  }

  // k for exp(k·i·x) with an integer k.
  std::optional<int64_t> frequency(ExprId arg) {
    // Dividing by i·x leaves a plain integer just for the wanted shape: exp(3·i·x) gives 3, while
    // exp(i·x/2) gives 1/2 and is declined, as it is no rational function of w.
    const ExprId over = simplify(pool.mul({arg, pool.pow(x, pool.integer_i32(-1)),
                                           pool.pow(pool.imaginary_unit(), pool.integer_i32(-1))}),
                                 pool).value;
    const auto* k = std::get_if<node::Integer>(&pool.node(over));
    if (!k || abs(k->value.inner) > kMaxDegree) return std::nullopt;
    return k->value.inner.get_si();
  }

  std::optional<GaussFraction> visit(ExprId e, unsigned depth) {
    if (e == pool.imaginary_unit()) return GaussFraction{constant(0, 1), constant(1, 0)};
    if (auto q = expr_as_rational(e, pool)) return GaussFraction{constant(*q, 0), constant(1, 0)};
    const ExprData& d = pool.node(e);
    if (const auto* f = std::get_if<node::Func>(&d)) {
      if (f->args.size() != 1) return std::nullopt;
      const Head h = pool.head(e);
      // sin x = (w² − 1)/(2i·w), cos x = (w² + 1)/(2w).
      if ((h == Head::sin || h == Head::cos) && f->args[0] == x) {
        const bool sine = h == Head::sin;
        const GaussPoly num = gauss_poly_add(monomial(2), constant(sine ? -1 : 1, 0));
        const GaussPoly den = gauss_poly_mul(sine ? constant(0, 2) : constant(2, 0), monomial(1));
        return GaussFraction{num, den};
      }
      if (h != Head::exp) return std::nullopt;
      const std::optional<int64_t> k = frequency(f->args[0]);
      if (!k) return std::nullopt;
      const GaussPoly wk = monomial(static_cast<uint32_t>(std::abs(*k)));
      // Negative frequencies go into the denominator, since the polynomials hold no negative
      // powers: e^(−2·i·x) becomes 1/w².
      return *k > 0 ? GaussFraction{wk, constant(1, 0)} : GaussFraction{constant(1, 0), wk};
    }
    if (const auto* p = std::get_if<node::Pow>(&d)) {
      const auto* n = std::get_if<node::Integer>(&pool.node(p->exp));
      // Checked before the powers are formed, as run measures the degree only once the result
      // exists.
      if (!n || abs(n->value.inner) > kMaxDegree) return std::nullopt;
      const std::optional<GaussFraction> base = run(p->base, depth + 1);
      if (!base) return std::nullopt;
      const int64_t k = n->value.inner.get_si();
      const uint32_t m = static_cast<uint32_t>(std::abs(k));
      GaussFraction out{gauss_poly_pow(base->num, m), gauss_poly_pow(base->den, m)};
      if (k < 0) std::swap(out.num, out.den);
      // After the swap a zero base would stand in the denominator. Zero may be an empty polynomial
      // or a single zero coefficient, so both forms are tested.
      if (gauss_poly_degree(out.den) < 0 || (out.den.size() == 1 && out.den[0].is_zero())) return std::nullopt;
      return out;
    }
    const std::vector<ExprId>* kids = nullptr;
    if (const auto* s = std::get_if<node::Add>(&d)) kids = &s->children;
    if (const auto* m = std::get_if<node::Mul>(&d)) kids = &m->children;
    if (!kids) return std::nullopt;
    const bool sum = std::holds_alternative<node::Add>(d);
    // Starts from the neutral element, 0/1 for a sum and 1/1 for a product. Sums are
    // cross-multiplied: w/1 + 1/w becomes (w² + 1)/w.
    GaussFraction acc{constant(sum ? 0 : 1, 0), constant(1, 0)};
    for (ExprId k : *kids) {
      const std::optional<GaussFraction> r = run(k, depth + 1);
      if (!r) return std::nullopt;
      if (sum)
        acc = {gauss_poly_add(gauss_poly_mul(acc.num, r->den), gauss_poly_mul(r->num, acc.den)),
               gauss_poly_mul(acc.den, r->den)};
      else
        acc = {gauss_poly_mul(acc.num, r->num), gauss_poly_mul(acc.den, r->den)};
      if (!fits(acc)) return std::nullopt;
    }
    return acc;
  }
};

// Σ c_k·w^k with w = (1 + i·t)/(1 − i·t), times (1 − i·t)^m: Σ c_k (1 + i·t)^k (1 − i·t)^(m − k).
GaussPoly in_t(const GaussPoly& p, uint32_t m) {
  // m must be at least the degree of p, because m − k is unsigned and would wrap. With m = 1, w +
  // 2 becomes (1 + i·t) + 2(1 − i·t) = 3 − i·t.
  const GaussPoly up{{1, 0}, {0, 1}}, down{{1, 0}, {0, -1}};
  GaussPoly out = constant(0, 0);
  for (uint32_t k = 0; k < p.size(); ++k) {
    if (p[k].is_zero()) continue;
    const GaussPoly term = gauss_poly_mul(gauss_poly_pow(up, k), gauss_poly_pow(down, m - k));
    out = gauss_poly_add(out, gauss_poly_mul(constant(p[k].re, p[k].im), term));
  }
  return out;
}

// Only the coefficients are conjugated, which equals the conjugate of the value as long as the
// variable is real.
GaussPoly conjugate(GaussPoly p) {
  for (GaussRational& c : p) c.im = -c.im;
  return p;
}

// Trimming lets the caller recognise a part that vanishes by its being empty.
QPoly part(const GaussPoly& p, bool imaginary) {
  QPoly out;
  for (const GaussRational& c : p) out.push_back(imaginary ? c.im : c.re);
  return qpoly_trimmed(std::move(out));
}

}  // namespace

std::optional<IntegrationResult> full_period_exponential_integral(ExprId f, ExprId x, ExprId a, ExprId b,
                                                                  ExprPool& pool) {
  if (is_free_of(f, pool.imaginary_unit(), pool) || !is_full_period(a, b, pool)) return std::nullopt;
  InW in_w{pool, x, {}};
  const std::optional<GaussFraction> r = in_w.run(f, 0);
  if (!r) return std::nullopt;
  // Numerator and denominator share one m, so the factor (1 − i·t)^m put into both cancels in the
  // quotient.
  const uint32_t m = static_cast<uint32_t>(std::max(gauss_poly_degree(r->num), gauss_poly_degree(r->den)));
  const GaussPoly num = in_t(r->num, m), den = in_t(r->den, m);
  // N/D = N·D̄/(D·D̄) for real t; D·D̄ has rational coefficients, and dx = 2 dt/(1 + t²).
  const QPoly below = qpoly_mul(part(gauss_poly_mul(den, conjugate(den)), false), QPoly{1, 0, 1});
  // For f = 1/(2 + e^(i·x)), den is 3 − i·t and above is (1 − i·t)(3 + i·t) = 3 + t² − 2i·t. The
  // real part 2(3 + t²)/((9 + t²)(1 + t²)) integrates to π, and the imaginary part is odd and
  // gives 0.
  const GaussPoly above = gauss_poly_mul(num, conjugate(den));
  const ExprId t = pool.symbol("$period_t$", Domain::Real);
  const ExprId inverse_below = pool.pow(qpoly_to_expr(below, t, pool), pool.integer_i32(-1));
  std::vector<ExprId> value;
  for (const bool imaginary : {false, true}) {
    const QPoly top = part(above, imaginary);
    if (top.empty()) continue;
    const ExprId integrand = simplify(pool.mul({pool.integer_i32(2), qpoly_to_expr(top, t, pool), inverse_below}), pool).value;
    const ResidueRouteOutcome route = residue_route(integrand, t, pool);
    // Divergence of either part settles the whole integral, even if the other part already has a
    // value.
    if (const auto* dv = std::get_if<ResidueRouteDivergent>(&route))
      return IntegrationResult{IntegrationError::not_implemented(
          "divergent integral: the integrand has a pole on the period (after t = tan(x/2): " + dv->reason + ")")};
    const auto* v = std::get_if<ResidueRouteValue>(&route);
    // Returning the part already found would give a wrong total, so one decline discards both.
    if (!v) return std::nullopt;
    value.push_back(imaginary ? pool.mul({pool.imaginary_unit(), v->value}) : v->value);
  }
  // No collected value means both parts of the numerator vanished, so the integral is 0.
  const ExprId total = value.empty() ? pool.integer_i32(0) : simplify(pool.add(std::move(value)), pool).value;
  return IntegrationResult{DerivedExpr{{RewriteStep{"residue_theorem", f, total, {}}}, total}};
}

}  // namespace quorvane
