#include "integrate/rational/antiderivative.hpp"

#include "integrate/field/q_flint.hpp"

namespace quorvane {

namespace {

// A fraction n/d over Q with d nonzero, not necessarily reduced.
struct Frac {
  QPoly n;
  QPoly d{mpq_class(1)};
};

void add_into(Frac& acc, const QPoly& n, const QPoly& d) {
  if (qpoly_trimmed(n).empty()) return;
  const QPoly g = qpoly_gcd(acc.d, d);
  const QPoly ca = qpoly_quo(d, g), cb = qpoly_quo(acc.d, g);
  acc.n = qpoly_add(qpoly_mul(acc.n, ca), qpoly_mul(n, cb));
  acc.d = qpoly_mul(acc.d, ca);
}

// d/dx (b·v^(−m)) = (b'·v − m·b·v') / v^(m+1).
void add_rational(Frac& acc, const RationalTerm& t) {
  const QPoly num = qpoly_sub(qpoly_mul(qpoly_derivative(t.b), t.v),
                             qpoly_scale(qpoly_mul(t.b, qpoly_derivative(t.v)), mpq_class(mpz_class(static_cast<unsigned long>(t.m)))));
  add_into(acc, num, qpoly_pow(t.v, uint32_t(t.m + 1)));
}

// The atan form (B/s)·atan(ℓ/s) with s² = −Δ and the log form
// (B/2s)·(log(ℓ − s) − log(ℓ + s)) with s² = Δ, ℓ = 2x + p1, both have
// the derivative 2B/(ℓ² − Δ).
void add_quadratic(Frac& acc, const QuadraticTerm& t) {
  const mpq_class p1 = t.p.size() > 1 ? t.p[1] : mpq_class(0);
  const mpq_class p0 = !t.p.empty() ? t.p[0] : mpq_class(0);
  const QPoly lin{p1, 2};
  const QPoly den = qpoly_sub(qpoly_mul(lin, lin), QPoly{p1 * p1 - 4 * p0});
  add_into(acc, QPoly{2 * t.B}, den);
}

// g = x − φ(r) with deg q = deg p: if ψ(β) is a root of q for every root β of
// p (q(ψ) ≡ 0 mod p) and φ(ψ(β)) = β (φ(ψ) ≡ x mod p), then β ↦ ψ(β) maps the
// roots of p one to one onto those of q, and Σ_r r/(x − φ(r)) = Σ_β ψ(β)/(x − β),
// which is (ψ·p' mod p)/p for squarefree p.
bool add_linear_root_sum(Frac& acc, const RootSumTerm& t) {
  const QPoly& psi = t.residue;
  const QPoly phi = qpoly_scale(t.g[0], -1);
  const QPoly dq = qpoly_derivative(t.q);
  if (qpoly_degree(t.q) != qpoly_degree(t.p) || qpoly_degree(qpoly_gcd(t.q, dq)) != 0 ||
      qpoly_degree(qpoly_gcd(t.p, qpoly_derivative(t.p))) != 0)
    return false;
  if (qpoly_degree(q_compose_mod(t.q, psi, t.p)) >= 0) return false;
  if (q_compose_mod(phi, psi, t.p) != QPoly{0, 1}) return false;
  add_into(acc, q_mulmod(psi, qpoly_derivative(t.p), t.p), t.p);
  return true;
}

// Σ_r r·g_x(x, r)/g(x, r) = Tr(r·g_x·(p/g)) / p, since q is irreducible.
// A division that does not come out exact leaves the sum unchecked (false).
std::expected<bool, BudgetError> add_root_sum(Frac& acc, const RootSumTerm& t) {
  if (!t.residue.empty() && kpoly_degree(t.g) == 1 && t.g[1] == QPoly{1}) return add_linear_root_sum(acc, t);
  auto k = make_number_field(t.q);
  if (!k) return false;
  auto h = k->poly_exact_div(k->poly_from_qpoly(t.p), t.g);
  if (!h && h.error().budget) return std::unexpected(*h.error().budget);
  if (!h) return false;
  const KPoly r_gx_h = k->poly_scale(k->poly_mul(k->poly_derivative(t.g), *h), k->reduce(QPoly{0, 1}));
  add_into(acc, k->poly_trace(r_gx_h), t.p);
  return true;
}

}  // namespace

std::expected<bool, BudgetError> derivative_matches(const QAntiderivative& f, const QPoly& num, const QPoly& den) {
  Frac acc;
  acc.n = qpoly_derivative(f.polynomial);
  for (const auto& t : f.rational) add_rational(acc, t);
  for (const auto& t : f.logs) add_into(acc, qpoly_scale(qpoly_derivative(t.v), t.c), t.v);
  for (const auto& t : f.quadratics) add_quadratic(acc, t);
  for (const auto& t : f.root_sums) {
    auto ok = add_root_sum(acc, t);
    if (!ok || !*ok) return ok;
  }
  // acc.n/acc.d − num/den = 0  ⇔  acc.n·den = num·acc.d
  return qpoly_sub(qpoly_mul(acc.n, den), qpoly_mul(num, acc.d)).empty();
}

}  // namespace quorvane
