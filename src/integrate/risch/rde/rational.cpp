#include "integrate/risch/rde/rational.hpp"

#include <algorithm>
#include <expected>
#include <initializer_list>
#include <optional>

#include "budget/budget.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"

namespace quorvane {

namespace {

const QPoly kOne{mpq_class(1)};

// g = num/den reduced, the denominator monic. None for a zero denominator.
struct Reduced {
  QPoly num, den;
};
std::optional<Reduced> reduce_fraction(const QPoly& num, const QPoly& den) {
  const QPoly n = qpoly_trimmed(num), d = qpoly_trimmed(den);
  if (d.empty()) return std::nullopt;
  const QPoly g = qpoly_gcd(n, d);
  QPoly nn = qpoly_quo(n, g), dd = qpoly_quo(d, g);
  const mpq_class lc = dd.back();
  return Reduced{qpoly_scale(nn, 1 / lc), qpoly_scale(dd, 1 / lc)};
}

// The polynomial z of degree ≤ n with p·z' + q·z = r, by coefficient
// comparison; none when the system is inconsistent, the cap error when the
// matrix would hold more than kMaxAnsatzEntries entries.
std::expected<std::optional<QPoly>, AlgRdeError> solve_ansatz(const QPoly& p, const QPoly& q, const QPoly& r,
                                                               int64_t n) {
  const int64_t rows = std::max({n + qpoly_degree(p) - 1, n + qpoly_degree(q), qpoly_degree(r), int64_t(0)}) + 1;
  if (rows > kMaxAnsatzEntries / (n + 1)) return std::unexpected(AlgRdeError::AnsatzSizeCap);
  std::vector<std::vector<mpq_class>> m(static_cast<size_t>(rows), std::vector<mpq_class>(static_cast<size_t>(n + 1)));
  std::vector<mpq_class> rhs(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) {
    budget_poll();
    for (int64_t j = 0; j <= n; ++j) m[i][j] = mpq_class(mpz_class(static_cast<long>(j))) * qpoly_coeff(p, i - j + 1) + qpoly_coeff(q, i - j);
    rhs[i] = qpoly_coeff(r, i);
  }
  auto z = solve_linear_system_q(std::move(m), std::move(rhs), size_t(n + 1));
  if (!z) return std::optional<QPoly>{};
  return qpoly_trimmed(std::move(*z));
}

// Inputs whose total length alone exceeds the ansatz cap are refused before
// any product is formed.
bool inputs_too_large(std::initializer_list<const QPoly*> ps) {
  int64_t total = 0;
  for (const QPoly* p : ps) total += int64_t(p->size());
  return total > kMaxAnsatzEntries;
}

RdeOutcome solved(const QPoly& z, const QPoly& h) {
  if (z.empty()) return RdeSolved{{}, kOne};
  const QPoly g = qpoly_gcd(z, h);
  const QPoly den = qpoly_quo(h, g);
  const mpq_class lc = den.back();
  return RdeSolved{qpoly_scale(qpoly_quo(z, g), 1 / lc), qpoly_scale(den, 1 / lc)};
}

// Positive integer residues of f = A/D at its simple poles give poles of y of
// that order: S = Π gcd(Dₛ, A − m·W)^m over m ≤ the residue bound.
std::variant<QPoly, AlgRdeError> special_denominator(const QPoly& A, const QPoly& D) {
  const QPoly h2 = qpoly_gcd(D, qpoly_derivative(D));
  const QPoly d1 = qpoly_quo(D, h2);
  const QPoly ds = qpoly_quo(d1, qpoly_gcd(d1, h2));
  if (qpoly_degree(ds) < 1) return kOne;
  const QPoly W = qpoly_mul(qpoly_derivative(ds), qpoly_quo(D, ds));
  const QPolyXgcd eg = qpoly_xgcd(W, ds);
  if (qpoly_degree(eg.g) != 0) return AlgRdeError::SubstitutionCheckFailed;
  const QPoly rho = qpoly_rem(qpoly_mul(A, eg.s), ds);
  // Every residue is an eigenvalue of multiplication by rho in Q[x]/(Dₛ),
  // bounded by the smaller of the matrix's row and column norms.
  const size_t n = size_t(qpoly_degree(ds));
  std::vector<mpq_class> row_sum(n), col_sum(n);
  QPoly c = rho;
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    for (size_t j = 0; j < n; ++j) {
      const mpq_class v = abs(qpoly_coeff(c, int64_t(j)));
      row_sum[j] += v;
      col_sum[i] += v;
    }
    QPoly xc(c.size() + 1);
    std::copy(c.begin(), c.end(), xc.begin() + 1);
    c = qpoly_rem(xc, ds);
  }
  const mpq_class beta =
      std::min(*std::max_element(row_sum.begin(), row_sum.end()), *std::max_element(col_sum.begin(), col_sum.end()));
  const mpz_class bound = beta.get_num() / beta.get_den();
  if (bound > kMaxResidueSearch) return AlgRdeError::ResidueSearchCap;
  QPoly s = kOne;
  for (long m = 1; m <= bound.get_si(); ++m) {
    budget_poll();
    const QPoly g = qpoly_gcd(ds, qpoly_sub(A, qpoly_scale(W, mpq_class(m))));
    if (qpoly_degree(g) < 1) continue;
    if (!qpoly_power_fits(g, uint64_t(m))) return AlgRdeError::ResidueSearchCap;
    const QPoly gm = qpoly_pow(g, uint32_t(m));
    if (!qpoly_product_fits(s, gm)) return AlgRdeError::ResidueSearchCap;
    s = qpoly_mul(s, gm);
  }
  return qpoly_monic(s);
}

}  // namespace

RdeOutcome solve_rational_rde_poly(const QPoly& f, const QPoly& g_num, const QPoly& g_den) {
  if (inputs_too_large({&f, &g_num, &g_den})) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  if (qpoly_trimmed(g_num).empty()) return RdeSolved{{}, kOne};
  const auto g = reduce_fraction(g_num, g_den);
  if (!g) return RdeUndecided{AlgRdeError::MalformedInput};
  const QPoly& U = g->num;
  const QPoly& V = g->den;
  const QPoly T = qpoly_gcd(V, qpoly_derivative(V));
  const QPoly S = qpoly_quo(V, T);
  const QPoly dT = qpoly_derivative(T);
  // y = z/T; multiplied by V·T: A·z' + (A·f − S·T')·z = C.
  const int64_t n = std::max<int64_t>(qpoly_degree(T), 0) + 2 +
                    std::max({qpoly_degree(U) - qpoly_degree(V), qpoly_degree(f), int64_t(0)});
  if (n > kMaxAnsatzDegree) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  const QPoly A = qpoly_mul(S, T);
  const QPoly C = qpoly_mul(U, T);
  const QPoly q = qpoly_sub(qpoly_mul(A, f), qpoly_mul(S, dT));
  const auto ansatz = solve_ansatz(A, q, C, n);
  if (!ansatz) return RdeUndecided{ansatz.error()};
  if (!*ansatz) return RdeNoSolution{};
  const QPoly* z = &**ansatz;
  // The check is made against the equation itself, not the scaled one.
  const QPoly lhs = qpoly_mul(
      qpoly_add(qpoly_sub(qpoly_mul(qpoly_derivative(*z), T), qpoly_mul(*z, dT)), qpoly_mul(qpoly_mul(f, *z), T)), V);
  if (!qpoly_eq(lhs, qpoly_mul(U, qpoly_mul(T, T)))) return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
  return solved(*z, T);
}

RdeOutcome solve_rational_rde(const QPoly& f_num, const QPoly& f_den, const QPoly& g_num, const QPoly& g_den) {
  if (inputs_too_large({&f_num, &f_den, &g_num, &g_den})) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  const auto f = reduce_fraction(f_num, f_den);
  if (!f) return RdeUndecided{AlgRdeError::MalformedInput};
  if (qpoly_degree(f->den) == 0) return solve_rational_rde_poly(f->num, g_num, g_den);
  const QPoly& A = f->num;
  const QPoly& D = f->den;
  if (qpoly_trimmed(g_num).empty()) return RdeSolved{{}, kOne};
  const auto g = reduce_fraction(g_num, g_den);
  if (!g) return RdeUndecided{AlgRdeError::MalformedInput};
  const QPoly& B = g->num;
  const QPoly& E = g->den;

  const QPoly h1 = qpoly_gcd(E, qpoly_derivative(E));
  const auto special = special_denominator(A, D);
  if (const auto* e = std::get_if<AlgRdeError>(&special)) return RdeUndecided{*e};
  const QPoly h = qpoly_monic(qpoly_mul(h1, std::get<QPoly>(special)));

  // Degree of y at infinity: from the leading terms of f and g, or, when f
  // ~ c/x with c a negative integer, −c (y ~ x^(−c) solves the homogeneous
  // equation to leading order).
  const int64_t b = qpoly_degree(B) - qpoly_degree(E);
  const int64_t delta = qpoly_degree(A) - qpoly_degree(D);
  int64_t n0 = delta >= 0 ? b - delta : b + 1;
  if (delta == -1) {
    const mpq_class& c = A.back();
    if (c.get_den() == 1) {
      if (!c.get_num().fits_slong_p()) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
      n0 = std::max(n0, -c.get_num().get_si());
    }
  }
  const int64_t n = std::max<int64_t>(n0, 0) + qpoly_degree(h);
  if (n > kMaxAnsatzDegree) return RdeUndecided{AlgRdeError::AnsatzSizeCap};

  // y = z/h; multiplied by D·E·h²: P·z' + Q·z = R.
  const QPoly P = qpoly_mul(qpoly_mul(D, E), h);
  const QPoly Q = qpoly_sub(qpoly_mul(qpoly_mul(A, E), h), qpoly_mul(qpoly_mul(D, E), qpoly_derivative(h)));
  const QPoly R = qpoly_mul(qpoly_mul(B, D), qpoly_mul(h, h));
  const auto ansatz = solve_ansatz(P, Q, R, n);
  if (!ansatz) return RdeUndecided{ansatz.error()};
  if (!*ansatz) return RdeNoSolution{};
  const QPoly* z = &**ansatz;
  if (!qpoly_eq(qpoly_add(qpoly_mul(P, qpoly_derivative(*z)), qpoly_mul(Q, *z)), R))
    return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
  return solved(*z, h);
}

}  // namespace quorvane
