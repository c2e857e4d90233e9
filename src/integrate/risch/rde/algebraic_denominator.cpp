/*
 * Bounds the poles that a rational solution of the coupled system can have. The system's
 * denominators are merged into D_A for the matrix and D_b for the right side. D_b gives one factor
 * directly; D_A leads to residue matrices, whose positive integer eigenvalues are found by testing
 * determinants for common roots with D_A. A regular representation over Q first limits how many
 * integers must be tested. The caps are checked before the costly steps, and a cap that is hit is
 * an error, never a smaller bound.
 */
#include "integrate/risch/rde/algebraic_denominator.hpp"

#include "budget/budget.hpp"

namespace quorvane {

namespace {

QPoly lcm_of_denominators(const std::vector<RatFn>& entries, QPoly acc) {
  for (const RatFn& r : entries) {
    budget_poll();
    acc = qpoly_lcm(acc, r.den);
  }
  return qpoly_monic(acc);
}

// The polynomial of degree ≤ δ through (j, values[j]), j = 0 … δ.
QPoly interpolate_at_naturals(const std::vector<mpq_class>& values) {
  const size_t count = values.size();
  // Lagrange interpolation: dividing w by (x − i) gives the basis polynomial that vanishes at the
  // other nodes. For the values 1, 3 the terms are 1 − x and 3x, which add up to 1 + 2x.
  QPoly w = poly_one();  // Π_j (x − j)
  for (size_t j = 0; j < count; ++j) {
    budget_poll();
    w = qpoly_mul(w, {mpq_class(-long(j)), mpq_class(1)});
  }
  QPoly out;
  for (size_t i = 0; i < count; ++i) {
    budget_poll();
    if (sgn(values[i]) == 0) continue;
    const QPoly basis = qpoly_quo(w, {mpq_class(-long(i)), mpq_class(1)});
    const mpq_class scale = values[i] / qpoly_eval(basis, mpq_class(long(i)));
    out = qpoly_add(out, qpoly_scale(basis, scale));
  }
  return out;
}

// det(M) as a polynomial, from its values at x = 0 … δ, δ the sum over the
// rows of the largest entry degree; zero when a row is zero.
std::expected<QPoly, AlgRdeError> polynomial_det(const std::vector<std::vector<QPoly>>& m) {
  // Each product in the determinant takes one entry from each row, so the sum of the row maxima
  // bounds its degree and δ + 1 values fix it.
  int64_t delta = 0;
  for (const auto& row : m) {
    int64_t top = -1;
    for (const QPoly& p : row) top = std::max(top, qpoly_degree(p));
    if (top < 0) return QPoly{};
    delta += top;
    if (delta > kMaxAlgDeterminantDegree) return std::unexpected(AlgRdeError::ResidueSearchCap);
  }
  std::vector<mpq_class> points;
  for (int64_t j = 0; j <= delta; ++j) points.emplace_back(long(j));
  return interpolate_at_naturals(det_values_at_points(m, points));
}

// The matrix of v ↦ R·v on (Q[x]/(D))^n in the basis x^l·e_j.
QMatrix regular_representation(const std::vector<std::vector<QPoly>>& r, const QPoly& d) {
  const size_t n = r.size(), deg = size_t(qpoly_degree(d));
  QMatrix out(n * deg, std::vector<mpq_class>(n * deg));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      // Column j·deg + l holds the coefficients of x^l·R[i][j] mod D. The entries of R must
      // already be reduced modulo D, since only coefficients below deg are copied.
      QPoly p = r[i][j];
      for (size_t l = 0; l < deg; ++l) {
        budget_poll();
        for (size_t m = 0; m < deg; ++m) out[i * deg + m][j * deg + l] = qpoly_coeff(p, int64_t(m));
        p = qpoly_rem(qpoly_mul({mpq_class(0), mpq_class(1)}, p), d);
      }
    }
  return out;
}

}  // namespace

std::expected<QPoly, AlgRdeError> alg_rde_denominator_bound(const AlgRdeSystem& s) {
  const size_t n = s.a.size();
  std::vector<RatFn> entries;
  for (const auto& row : s.a) entries.insert(entries.end(), row.begin(), row.end());
  const QPoly da = lcm_of_denominators(entries, poly_one());
  const QPoly db = lcm_of_denominators(s.b, poly_one());
  // A pole of order k in b can come from a pole of order k − 1 in a solution: D_b = (x − 1)³ gives
  // (x − 1)².
  const QPoly eb = qpoly_gcd(db, qpoly_derivative(db));
  if (qpoly_degree(da) == 0) return qpoly_monic(eb);
  const QPoly dda = qpoly_derivative(da);
  // A repeated factor of D_A is a pole of order 2 or more, where the residue argument below does
  // not hold.
  if (qpoly_degree(qpoly_gcd(da, dda)) >= 1) return std::unexpected(AlgRdeError::NoCompleteBound);
  const size_t d = size_t(qpoly_degree(da));
  if (n * d > kMaxAlgResidueDimension) return std::unexpected(AlgRdeError::ResidueSearchCap);

  // M = D_A·A; at a root α of D_A the residue matrix of A is M(α)/D_A'(α).
  std::vector<std::vector<QPoly>> m(n, std::vector<QPoly>(n)), r(n, std::vector<QPoly>(n));
  const auto inv = fpoly_inv_mod_q(qpoly_rem(dda, da), da);
  if (!inv) return std::unexpected(AlgRdeError::NoCompleteBound);  // D_A squarefree: not reached
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      budget_poll();
      const RatFn& a = s.a[i][j];
      m[i][j] = a.is_zero() ? QPoly{} : qpoly_mul(a.num, qpoly_quo(da, a.den));
      // R = M·D_A'^(−1) mod D_A takes the residue matrix as its value at each root of D_A, without
      // the roots being computed.
      r[i][j] = qpoly_rem(qpoly_mul(m[i][j], *inv), da);
    }
  // The eigenvalues of this rational matrix are those of the residue matrices at all roots of D_A
  // together, so one norm bound covers every pole.
  const mpq_class rho = eigenvalue_norm_bound(regular_representation(r, da));
  if (rho >= kMaxAlgResidueSearch + 1) return std::unexpected(AlgRdeError::ResidueSearchCap);
  // The quotient is rounded down, as only integers matter: ρ = 7/2 leaves e = 1, 2, 3 to test.
  const int64_t bound = mpz_class(rho.get_num() / rho.get_den()).get_si();

  QPoly residue_part = poly_one();
  for (int64_t e = 1; e <= bound; ++e) {
    budget_poll();
    auto me = m;
    // M − e·D_A' is singular at a root α exactly when e is an eigenvalue of the residue there,
    // which a solution with a pole of order e at α needs.
    const QPoly shift = qpoly_scale(dda, rational_from_i64(e));
    for (size_t i = 0; i < n; ++i) me[i][i] = qpoly_sub(me[i][i], shift);
    const auto det = polynomial_det(me);
    if (!det) return std::unexpected(det.error());
    // A determinant that is zero everywhere makes e an eigenvalue at every root. For A = (2/x)
    // with n = 1, e = 2 gives the zero matrix, so g = x and the factor is x², matching the
    // homogeneous solution x^(−2).
    const QPoly g = det->empty() ? da : qpoly_gcd(da, *det);
    if (qpoly_degree(g) < 1) continue;
    // The degree is tested before the power is formed, so an oversized product is never built.
    if (qpoly_degree(residue_part) + e * qpoly_degree(g) > kMaxAlgDenominatorDegree)
      return std::unexpected(AlgRdeError::AnsatzSizeCap);
    residue_part = qpoly_mul(residue_part, qpoly_pow(g, uint32_t(e)));
  }
  return qpoly_monic(qpoly_mul(eb, residue_part));
}

}  // namespace quorvane
