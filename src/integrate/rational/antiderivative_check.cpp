#include "integrate/rational/antiderivative.hpp"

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

// Σ_r r·g_x(x, r)/g(x, r) = Tr(r·g_x·(p/g)) / p, since q is irreducible.
// A division that does not come out exact leaves the sum unchecked (false).
std::expected<bool, BudgetError> add_root_sum(Frac& acc, const RootSumTerm& t) {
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
