#include "integrate/rational/residues.hpp"

#include <flint/nmod_mat.h>

#include "integrate/field/fpoly.hpp"
#include "integrate/field/q_flint.hpp"
#include "integrate/field/modular_lift.hpp"
#include "budget/budget_step.hpp"
#include "poly/nmod_poly.hpp"

namespace quorvane {

namespace {

// h = a·d'⁻¹ mod d modulo the prime into `h`, with d there; false when the
// prime divides a denominator or the leading coefficient of d, or d' is not
// invertible modulo it.
bool residue_function_mod(const QPoly& a, const QPoly& d, NmodPoly& h, NmodPoly& dm) {
  const ulong p = dm.p->mod.n;
  NmodPoly am(p), dd(p), inv(p), g(p);
  if (!qpoly_mod_prime(a, am) || !qpoly_mod_prime(d, dm) || nmod_poly_degree(dm.p) != qpoly_degree(d)) return false;
  nmod_poly_derivative(dd.p, dm.p);
  nmod_poly_xgcd(g.p, inv.p, h.p, dd.p, dm.p);  // inv·d' + h·d = g
  if (nmod_poly_degree(g.p) != 0) return false;
  nmod_poly_mulmod(h.p, am.p, inv.p, dm.p);
  const ulong g0 = nmod_poly_get_coeff_ui(g.p, 0);
  nmod_poly_scalar_mul_nmod(h.p, h.p, n_invmod(g0, p));
  return true;
}

// Column j: the coordinates of g·m^j mod d in 1, x, …, x^(n−1).
void columns_of_powers(NmodMat& mat, NmodPoly& g, const NmodPoly& m, const NmodPoly& d) {
  const slong n = nmod_poly_degree(d.p);
  for (slong j = 0; j < n; ++j) {
    budget_poll();
    for (slong i = 0; i < n; ++i) nmod_mat_entry(mat.m, i, j) = nmod_poly_get_coeff_ui(g.p, i);
    nmod_poly_mulmod(g.p, g.p, m.p, d.p);
  }
}

// c(h)·d'^top mod d for h = a·d'⁻¹ mod d, free of the inverse, whose
// coefficients grow far larger than a's and d's.
QPoly homogeneous_value(const std::vector<mpq_class>& c, size_t top, const QPoly& a, const QPoly& d) {
  return q_homogeneous_mod(c, top, a, qpoly_derivative(d), d);
}

}  // namespace

std::optional<QPoly> residue_function(const QPoly& a, const QPoly& d) {
  if (qpoly_degree(d) < 1) return std::nullopt;
  WorkMeter meter;
  auto inv = q_invmod(qpoly_derivative(d), d, meter);
  if (!inv) return std::nullopt;
  return q_mulmod(a, *inv, d);
}

std::optional<QPoly> residue_minimal_polynomial(const QPoly& a, const QPoly& d) {
  const int64_t n = qpoly_degree(d);
  if (n < 1) return std::nullopt;
  auto image = [&](ulong p) -> std::optional<std::vector<ulong>> {
    NmodPoly h(p), dm(p), x(p), mp(p);
    if (!residue_function_mod(a, d, h, dm)) return std::nullopt;
    NmodMat mat(n, n, p);
    nmod_poly_set_coeff_ui(x.p, 1, 1);
    nmod_poly_rem(x.p, x.p, dm.p);
    columns_of_powers(mat, h, x, dm);
    budget_step_or_throw();
    nmod_mat_minpoly(mp.p, mat.m);
    std::vector<ulong> out(size_t(nmod_poly_length(mp.p)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = nmod_poly_get_coeff_ui(mp.p, slong(i));
    return out;
  };
  // m(h) ≡ 0 mod d, h = a·d'⁻¹: m is monic, so the value is zero exactly when
  // its homogeneous form is (d' is invertible modulo d).
  auto check = [&](const std::vector<mpq_class>& m) {
    return !m.empty() && m.back() == 1 && homogeneous_value(m, m.size() - 1, a, d).empty();
  };
  // d' not invertible modulo d is so modulo every prime: the lift gives up.
  auto m = lift_rational_vector(image, check);
  if (!m) return std::nullopt;
  return QPoly(m->begin(), m->end());
}

std::optional<QPoly> root_from_residue(const QPoly& a, const QPoly& d) {
  const int64_t n = qpoly_degree(d);
  if (n < 2) return std::nullopt;
  auto image = [&](ulong p) -> std::optional<std::vector<ulong>> {
    NmodPoly h(p), dm(p), one(p);
    if (!residue_function_mod(a, d, h, dm)) return std::nullopt;
    NmodMat mat(n, n, p), rhs(n, 1, p), sol(n, 1, p);
    nmod_poly_set_coeff_ui(one.p, 0, 1);
    columns_of_powers(mat, one, h, dm);
    nmod_mat_entry(rhs.m, 1, 0) = 1;
    budget_step_or_throw();
    if (!nmod_mat_solve(sol.m, mat.m, rhs.m)) return std::nullopt;
    std::vector<ulong> out(static_cast<size_t>(n));
    for (slong i = 0; i < n; ++i) out[size_t(i)] = nmod_mat_entry(sol.m, i, 0);
    return out;
  };
  // φ(h) ≡ x mod d, h = a·d'⁻¹, checked as Σ φ_j·a^j·d'^(n−1−j) ≡ x·d'^(n−1).
  auto check = [&](const std::vector<mpq_class>& phi) {
    const QPoly lhs = homogeneous_value(phi, size_t(n - 1), a, d);
    const QPoly power = homogeneous_value({mpq_class(1)}, size_t(n - 1), a, d);
    return lhs == qpoly_trimmed(q_mulmod(QPoly{mpq_class(0), mpq_class(1)}, power, d));
  };
  auto phi = lift_rational_vector(image, check);
  if (!phi) return std::nullopt;
  return qpoly_trimmed(QPoly(phi->begin(), phi->end()));
}

std::optional<std::vector<QPoly>> monic_irreducible_factors(const QPoly& p) {
  auto f = factor(qpoly_to_fmpz_poly(qpoly_trimmed(p)));
  if (!f) return std::nullopt;
  std::vector<QPoly> out;
  for (const auto& [g, e] : f->factors) {
    const QPoly mg = qpoly_monic(g.coeffs_as_rationals(0, g.length()));
    for (uint32_t i = 0; i < e; ++i) out.push_back(mg);
  }
  return out;
}

}  // namespace quorvane
