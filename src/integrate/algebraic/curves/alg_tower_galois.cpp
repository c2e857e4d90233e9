/*
 * Tests exactly, over Q, whether a + b·√c has its square root in the same field, and uses that to
 * build one field holding α, β and β′. Both builders read a from r and take the degree-4 field,
 * with α and β as polynomials in its generator, from a shared helper. The quartic route finds β′
 * inside that field and lists four images of the generator; the octic route adjoins the root of
 * the norm of e. Both confirm β′ by squaring it, and a failed step gives an empty result.
 */
#include "integrate/algebraic/curves/alg_tower_galois.hpp"

#include "budget/budget.hpp"
#include "integrate/rational/k_rational.hpp"

namespace quorvane {

std::optional<std::pair<mpq_class, mpq_class>> rational_denest(const mpq_class& a, const mpq_class& b,
                                                               const mpq_class& c) {
  // Here 2pq = 0, so a is either p² or q²·c. With a = 8, c = 2 the first test fails and 8/2 = 4
  // gives (0, 2).
  if (b == 0) {
    if (auto p = rational_sqrt_exact_risch(a)) return std::pair{*p, mpq_class(0)};
    if (c == 0) return std::nullopt;
    if (auto q = rational_sqrt_exact_risch(a / c)) return std::pair{mpq_class(0), *q};
    return std::nullopt;
  }
  // From p² + q²c = a and 2pq = b, a² − b²c = (p² − q²c)² must be a square, and p² is one of (a ±
  // s)/2. For 3 + 2√2, s = 1: 2 is no square, then 1 gives p = 1, q = 1.
  const auto s = rational_sqrt_exact_risch(a * a - b * b * c);
  if (!s) return std::nullopt;
  for (int sigma : {1, -1}) {
    const mpq_class h = (a + sigma * *s) / 2;
    if (auto p = rational_sqrt_exact_risch(h); p && *p != 0) return std::pair{*p, mpq_class(b / (2 * *p))};
  }
  return std::nullopt;
}

namespace {

// a of r = t² − a, or none for any other shape.
std::optional<mpq_class> base_square(const QPoly& r) {
  const QPoly t = qpoly_trimmed(r);
  if (t.size() != 3 || t[1] != 0 || t[2] != 1) return std::nullopt;
  return mpq_class(-t[0]);
}

// The quartic primitive element of Q(α, β): degree 4 and a modulus.
struct Quartic {
  TowerModulus m;
  TowerPrimitive p;
};

// A degree below 4 means that e already has a root in Q(α), so there is no quartic field to work
// in.
std::optional<Quartic> quartic_primitive(const QPoly& r, const QPoly& e) {
  auto c = TowerModulus::make(r);
  if (!c) return std::nullopt;
  auto p = quadratic_tower_primitive(*c, e);
  if (!p || qpoly_degree(p->min_poly) != 4) return std::nullopt;
  auto m = TowerModulus::make(p->min_poly);
  if (!m) return std::nullopt;
  return Quartic{*m, std::move(*p)};
}

bool is_zero_mod(const QPoly& p, const TowerModulus& m) { return tower_rem(p, m).empty(); }

// β² − (e₀ + σ·e₁·α) in Q[θ]/(m).
bool squares_to(const QPoly& beta, const mpq_class& e0, const mpq_class& e1, int sigma, const QPoly& alpha,
                const TowerModulus& m) {
  const QPoly rhs = qpoly_add(QPoly{e0}, qpoly_scale(alpha, e1 * sigma));
  return is_zero_mod(qpoly_sub(tower_mul(beta, beta, m), rhs), m);
}

}  // namespace

std::optional<GaloisQuartic> galois_quartic_tower(const QPoly& r, const QPoly& e) {
  const auto a = base_square(r);
  if (!a) return std::nullopt;
  const auto q = quartic_primitive(r, e);
  if (!q) return std::nullopt;
  const TowerModulus& m = q->m;
  const QPoly& alpha = q->p.t_image;
  const QPoly& beta = q->p.y_image;
  const mpq_class e0 = qpoly_coeff(e, 0), e1 = qpoly_coeff(e, 1);
  const mpq_class norm = e0 * e0 - *a * e1 * e1;
  if (norm == 0) return std::nullopt;
  // β′ = β·√(ē/e) when ē/e = A + B·α is a square in Q(α), else √ē directly.
  QPoly beta_conj;
  // ē/e = ē²/norm, which is why a zero norm is refused first. For e = 2 + √2 the norm is 2, A = 3
  // and B = −2; denesting gives 1 − √2, and (1 − √2)²·(2 + √2) = 2 − √2 as wanted.
  const mpq_class A = (e0 * e0 + *a * e1 * e1) / norm, B = -2 * e0 * e1 / norm;
  if (auto pq = rational_denest(A, B, *a)) {
    beta_conj = tower_mul(qpoly_add(QPoly{pq->first}, qpoly_scale(alpha, pq->second)), beta, m);
  } else if (auto pq2 = rational_denest(e0, -e1, *a)) {
    beta_conj = tower_rem(qpoly_add(QPoly{pq2->first}, qpoly_scale(alpha, pq2->second)), m);
  } else {
    return std::nullopt;
  }
  if (!squares_to(beta_conj, e0, e1, -1, alpha, m)) return std::nullopt;
  const QPoly theta{0, 1};
  // With θ = kα + β for a rational k, these are kα + β, kα − β, −kα + β′ and −kα − β′, so k itself
  // is not needed.
  std::array<QPoly, 4> sigma{theta, tower_rem(qpoly_sub(theta, qpoly_scale(beta, 2)), m),
                             tower_rem(qpoly_sub(qpoly_add(beta, beta_conj), theta), m),
                             tower_rem(qpoly_sub(qpoly_sub(beta, beta_conj), theta), m)};
  // A root of the modulus defines a map of the field to itself; four distinct roots of a quartic
  // show that the field is normal.
  for (size_t i = 0; i < sigma.size(); ++i) {
    budget_poll();
    if (!tower_eval(m.poly(), sigma[i], m).empty()) return std::nullopt;
    for (size_t j = 0; j < i; ++j)
      if (sigma[i] == sigma[j]) return std::nullopt;
  }
  return GaloisQuartic{m.poly(), alpha, beta, std::move(sigma)};
}

std::optional<OcticClosure> galois_closure_octic(const QPoly& r, const QPoly& e) {
  const auto a = base_square(r);
  if (!a) return std::nullopt;
  const auto q = quartic_primitive(r, e);
  if (!q) return std::nullopt;
  const mpq_class e0 = qpoly_coeff(e, 0), e1 = qpoly_coeff(e, 1);
  const mpq_class norm = e0 * e0 - *a * e1 * e1;
  if (norm == 0) return std::nullopt;
  // Adjoin γ = √N to Q(β); then β′ = γ/β, since β·β′ squares to N.
  const auto top = quadratic_tower_primitive(q->m, QPoly{norm});
  // A degree below 8 means γ already lies in Q(β). For e = 1 + √2 the norm is −1 and Q(β) has a
  // real embedding, so the degree is 8.
  if (!top || qpoly_degree(top->min_poly) != 8) return std::nullopt;
  auto m8 = TowerModulus::make(top->min_poly);
  if (!m8) return std::nullopt;
  // α and β are polynomials in the quartic generator; evaluating them at that generator's image
  // rewrites them in the octic one.
  const QPoly alpha = tower_eval(q->p.t_image, top->t_image, *m8);
  const QPoly beta = tower_eval(q->p.y_image, top->t_image, *m8);
  // The inverse is taken in the smaller quartic field and only then carried over to degree 8.
  const auto beta4_inv = tower_inv(q->p.y_image, q->m);
  if (!beta4_inv) return std::nullopt;
  const QPoly beta_conj = tower_mul(top->y_image, tower_eval(*beta4_inv, top->t_image, *m8), *m8);
  if (!is_zero_mod(qpoly_sub(tower_mul(alpha, alpha, *m8), QPoly{*a}), *m8)) return std::nullopt;
  if (!squares_to(beta, e0, e1, 1, alpha, *m8) || !squares_to(beta_conj, e0, e1, -1, alpha, *m8)) return std::nullopt;
  return OcticClosure{m8->poly(), alpha, beta, beta_conj};
}

}  // namespace quorvane
