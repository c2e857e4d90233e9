#include "integrate/field/q_matrix.hpp"
#include "integrate/rational/k_rational.hpp"
#include "integrate/rational/k_try.hpp"
#include "integrate/rational/residues.hpp"

namespace quorvane {

namespace {

using Roots = std::optional<std::vector<KElem>>;

// Largest degree of the norm of D, deg D · deg m, that the general splitting takes on.
constexpr int64_t kMaxNormDegree = 512;

mpq_class elem_coeff(const KElem& e, size_t i) { return i < e.size() ? e[i] : mpq_class(0); }

// The polynomial through (j, values[j]) for j = 0 … n, by divided differences.
QPoly interpolate_at_naturals(std::vector<mpq_class> c) {
  const size_t n = c.size();
  for (size_t lvl = 1; lvl < n; ++lvl)
    for (size_t j = n - 1; j >= lvl; --j) c[j] = (c[j] - c[j - 1]) / mpq_class(mpz_class(static_cast<unsigned long>(lvl)));
  QPoly p;
  for (size_t j = n; j-- > 0;) p = qpoly_add(qpoly_mul(p, QPoly{-mpq_class(mpz_class(static_cast<unsigned long>(j))), 1}), QPoly{c[j]});
  return p;
}

// Roots of a monic quadratic over Q(√r) from a square root of its discriminant in K.
Roots quadratic_roots(const NumberField& k, const KPoly& d, int64_t radicand) {
  const KElem b = d[1], c0 = d[0];
  const KElem disc = k.sub(k.mul(b, b), k.mul(k.from_int(4), c0));
  const mpq_class d0 = elem_coeff(disc, 0), d1 = elem_coeff(disc, 1), r(radicand);
  std::optional<KElem> sigma;
  if (d1 != 0) {
    if (auto nu = rational_sqrt_exact_risch(d0 * d0 - r * d1 * d1)) {
      for (int sign : {1, -1}) {
        const mpq_class y = d0 + sign * *nu;
        if (sgn(y) < 0) continue;
        auto h = rational_sqrt_exact_risch(y / 2);
        if (h && *h != 0) {
          sigma = k.reduce(QPoly{*h, d1 / (2 * *h)});
          break;
        }
      }
    }
  } else if (auto s = rational_sqrt_exact_risch(d0)) {
    sigma = k.from_rational(*s);
  } else if (d0 != 0) {
    if (auto s2 = rational_sqrt_exact_risch(d0 / r)) sigma = k.reduce(QPoly{0, *s2});
  }
  if (!sigma) return std::nullopt;
  const KElem half = k.from_rational(mpq_class(1, 2));
  KElem r1 = k.mul(k.add(k.neg(b), *sigma), half), r2 = k.mul(k.sub(k.neg(b), *sigma), half);
  if (kpoly_eq({r1}, {r2})) return std::nullopt;  // a double root
  return std::vector<KElem>{std::move(r1), std::move(r2)};
}

// D(x − s·t) as a KPoly, by Horner.
KPoly shifted(const NumberField& k, const KPoly& d, int64_t s) {
  const KPoly lin{k.reduce(QPoly{0, -mpq_class(mpz_class(static_cast<long>(s)))}), k.from_int(1)};
  KPoly acc;
  for (size_t i = d.size(); i-- > 0;) acc = k.poly_add(k.poly_mul(acc, lin), KPoly{d[i]});
  return acc;
}

// Splitting by the norm: for a shift s with Norm(D(x − s·t)) squarefree, the
// irreducible factors f of the norm give the factors gcd(f, D(x − s·t)) of
// D(x − s·t) over K; the linear ones are its roots in K.
KResult<Roots> roots_by_norm(const NumberField& k, const KPoly& d) {
  const int64_t n = kpoly_degree(d) * qpoly_degree(k.m);
  if (n > kMaxNormDegree) return Roots{};
  for (int64_t s = 0; s < 8; ++s) {
    if (auto ok = budget_tick(); !ok) return std::unexpected(KStop{ok.error()});
    const KPoly ds = shifted(k, d, s);
    std::vector<mpq_class> values;
    for (int64_t j = 0; j <= n; ++j) values.push_back(q_matrix_det(k.mul_matrix(k.poly_eval(ds, k.from_int(j)))));
    const QPoly norm = interpolate_at_naturals(std::move(values));
    if (qpoly_degree(qpoly_gcd(norm, qpoly_derivative(norm))) > 0) continue;
    auto factors = monic_irreducible_factors(norm);
    if (!factors) return Roots{};
    std::vector<KElem> roots;
    const KElem st = k.reduce(QPoly{0, mpq_class(mpz_class(static_cast<long>(s)))});
    for (const QPoly& f : *factors) {
      if (qpoly_degree(f) > qpoly_degree(k.m)) continue;
      K_TRY(g, k.poly_gcd(k.poly_from_qpoly(f), ds));
      if (kpoly_degree(*g) == 1) roots.push_back(k.sub(k.neg((*g)[0]), st));
    }
    if (int64_t(roots.size()) != kpoly_degree(d)) return Roots{};
    return Roots{std::move(roots)};
  }
  return Roots{};
}

}  // namespace

std::optional<mpq_class> rational_sqrt_exact_risch(const mpq_class& q) {
  if (sgn(q) < 0) return std::nullopt;
  mpz_class u = q.get_num(), v = q.get_den();
  if (!mpz_perfect_square_p(u.get_mpz_t()) || !mpz_perfect_square_p(v.get_mpz_t())) return std::nullopt;
  mpz_sqrt(u.get_mpz_t(), u.get_mpz_t());
  mpz_sqrt(v.get_mpz_t(), v.get_mpz_t());
  return mpq_class(u, v);
}

KResult<Roots> kpoly_roots_in_field(const NumberField& k, const KPoly& d0, const AlgebraicGenerator& gen) {
  const KPoly d = kpoly_trim(d0);
  const int64_t deg = kpoly_degree(d);
  if (deg < 1) return Roots{};
  if (deg == 1) return Roots{std::vector<KElem>{k.neg(d[0])}};
  // Q(√r) with m = t² − r: the square root of the discriminant is found directly.
  const bool square_root_field =
      gen.kind == 0 && gen.radicand != 0 && k.m == QPoly{mpq_class(-mpz_class(static_cast<long>(gen.radicand))), mpq_class(0), mpq_class(1)};
  if (deg == 2 && square_root_field) return quadratic_roots(k, d, gen.radicand);
  return roots_by_norm(k, d);
}

}  // namespace quorvane
