#include "poly/partial_fractions.hpp"

#include <algorithm>
#include <map>

#include "budget/budget.hpp"
#include "budget/budget_step.hpp"
#include "poly/fmpq_poly.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

std::string_view message(ApartError e) {
  switch (e) {
    case ApartError::NotRationalFunction: return "apart: input is not a rational function of the variable";
    case ApartError::ZeroDenominator: return "apart: zero denominator";
    case ApartError::FactorizationFailed: return "apart: denominator factorization failed";
  }
  return "";
}

namespace {

struct FactorPower {
  QPoly f;
  uint32_t m;
};

std::expected<std::vector<FactorPower>, ApartError> factor_monic(const QPoly& dm, ExprId var) {
  mpz_class l = 1;
  for (const auto& c : dm) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  const UniPoly u(qpoly_to_fmpz_poly(qpoly_scale(dm, mpq_class(l))), var);
  auto fz = u.factor_z();
  if (!fz) return std::unexpected(ApartError::FactorizationFailed);
  std::vector<FactorPower> out;
  for (const auto& [g, m] : fz->factors) {
    QPoly f = qpoly_monic(g.poly.coeffs_as_rationals(0, g.poly.length()));
    if (qpoly_degree(f) >= 1) out.push_back({std::move(f), m});
  }
  if (out.empty()) return std::unexpected(ApartError::FactorizationFailed);
  return out;
}


// R/Dm = Σ A_i/P_i with P_i = f_i^(m_i) and deg A_i < deg P_i, splitting off
// one factor at a time: A_i = M·C⁻¹ mod P_i for the cofactor C of the rest,
// then M = (M − A_i·C)/P_i is the numerator over C. On FLINT's rational
// polynomials: a factor of high multiplicity makes P_i and the inverse long,
// with coefficients of thousands of digits.
std::vector<QPoly> numerators_over_powers(const QPoly& R, const std::vector<FactorPower>& fac) {
  const size_t k = fac.size();
  std::vector<QPoly> A(k);
  std::vector<QPoly> P;
  for (const auto& fp : fac) P.push_back(qpoly_pow(fp.f, fp.m));
  FmpqPoly M(R);
  for (size_t i = 0; i + 1 < k; ++i) {
    budget_step_or_throw();
    FmpqPoly C(poly_one()), Pi(P[i]), g, s, t, a, ac;
    for (size_t j = i + 1; j < k; ++j) {
      budget_step_or_throw();
      FmpqPoly Pj(P[j]);
      fmpq_poly_mul(C.get(), C.get(), Pj.get());
    }
    fmpq_poly_xgcd(g.get(), s.get(), t.get(), Pi.get(), C.get());
    fmpq_poly_mul(a.get(), M.get(), t.get());
    fmpq_poly_rem(a.get(), a.get(), Pi.get());
    fmpq_poly_mul(ac.get(), a.get(), C.get());
    fmpq_poly_sub(M.get(), M.get(), ac.get());
    fmpq_poly_div(M.get(), M.get(), Pi.get());
    A[i] = a.to_qpoly();
  }
  if (k == 1) {
    FmpqPoly P0(P[0]);
    fmpq_poly_rem(M.get(), M.get(), P0.get());
  }
  A[k - 1] = M.to_qpoly();
  return A;
}

// f^h for the split points of one factor's digits, each formed once.
using PowerCache = std::map<uint32_t, FmpqPoly>;

// The digits of a in base f, lowest first: a = Σ_{j<m} r_j·f^j with
// deg r_j < deg f, for deg a < m·deg f. Split at f^h with h = m/2 and
// recurse on both halves: a multiplicity of 4096 costs a dozen levels of fast
// divisions instead of 4096 long divisions over the rationals.
void f_adic_digits(const fmpq_poly_struct* a, const fmpq_poly_struct* f, uint32_t m, PowerCache& powers,
                   std::vector<QPoly>& out) {
  budget_step_or_throw();
  if (m == 1) {
    FmpqPoly r;
    fmpq_poly_set(r.get(), a);
    out.push_back(qpoly_trimmed(r.to_qpoly()));
    return;
  }
  const uint32_t h = m / 2;
  auto [it, fresh] = powers.try_emplace(h);
  if (fresh) fmpq_poly_pow(it->second.get(), f, h);
  FmpqPoly q, r;
  fmpq_poly_divrem(q.get(), r.get(), a, it->second.get());
  f_adic_digits(r.get(), f, h, powers, out);
  f_adic_digits(q.get(), f, m - h, powers, out);
}

}  // namespace

std::expected<ExprId, ApartError> apart(ExprId expr, ExprId var, ExprPool& pool) {
  budget_poll();
  auto nd = expr_to_qpoly_pair(expr, var, pool);
  if (!nd) return std::unexpected(ApartError::NotRationalFunction);
  QPoly N = qpoly_trimmed(nd->first), D = qpoly_trimmed(nd->second);
  if (D.empty()) return std::unexpected(ApartError::ZeroDenominator);
  QPoly G = qpoly_gcd(N, D);
  QPoly N1 = qpoly_quo(N, G), D1 = qpoly_quo(D, G);
  QPoly N2 = qpoly_scale(N1, 1 / D1.back());
  QPoly Dm = qpoly_monic(D1);
  if (qpoly_degree(Dm) == 0) return qpoly_to_expr(N2, var, pool);

  std::vector<ExprId> terms;
  auto [Q, R] = qpoly_divrem(N2, Dm);
  if (!Q.empty()) terms.push_back(qpoly_to_expr(Q, var, pool));
  if (!R.empty()) {
    auto fac = factor_monic(Dm, var);
    if (!fac) return std::unexpected(fac.error());
    const size_t k = fac->size();
    std::vector<QPoly> A = numerators_over_powers(R, *fac);
    for (size_t i = 0; i < k; ++i) {
      FmpqPoly a(A[i]), f((*fac)[i].f);
      std::vector<QPoly> parts;
      PowerCache powers;
      f_adic_digits(a.get(), f.get(), (*fac)[i].m, powers, parts);
      std::reverse(parts.begin(), parts.end());
      ExprId F = qpoly_to_expr((*fac)[i].f, var, pool);
      for (size_t j = 0; j < parts.size(); ++j) {
        if (parts[j].empty()) continue;
        ExprId C = qpoly_to_expr(parts[j], var, pool);
        ExprId e = pool.integer_i64(-int64_t(j + 1));
        ExprId pw = pool.pow(F, e);
        terms.push_back(pool.mul({C, pw}));
      }
    }
  }
  if (terms.empty()) return pool.integer_i64(0);
  if (terms.size() == 1) return terms.front();
  return pool.add(std::move(terms));
}

}  // namespace quorvane
