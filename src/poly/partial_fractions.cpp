#include "poly/partial_fractions.hpp"

#include <algorithm>

#include "budget/budget.hpp"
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

std::expected<std::vector<FactorPower>, ApartError> factor_monic(const QPoly& dm, ExprId var, ExprPool& pool) {
  mpz_class l = 1;
  for (const auto& c : dm) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  QPoly di = qpoly_scale(dm, mpq_class(l));
  auto u = UniPoly::from_symbolic(qpoly_to_expr(di, var, pool), var, pool);
  if (!u) return std::unexpected(ApartError::FactorizationFailed);
  auto fz = u->factor_z();
  if (!fz) return std::unexpected(ApartError::FactorizationFailed);
  std::vector<FactorPower> out;
  for (const auto& [g, m] : fz->factors) {
    QPoly f = qpoly_monic(g.poly.coeffs_as_rationals(0, g.poly.length()));
    if (qpoly_degree(f) >= 1) out.push_back({std::move(f), m});
  }
  if (out.empty()) return std::unexpected(ApartError::FactorizationFailed);
  return out;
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
    auto fac = factor_monic(Dm, var, pool);
    if (!fac) return std::unexpected(fac.error());
    const size_t k = fac->size();
    std::vector<QPoly> P, A(k);
    for (const auto& fp : *fac) P.push_back(qpoly_pow(fp.f, fp.m));
    if (k == 1) {
      A[0] = qpoly_rem(R, P[0]);
    } else {
      QPoly M = R;
      for (size_t i = 0; i + 1 < k; ++i) {
        QPoly C{mpq_class(1)};
        for (size_t j = i + 1; j < k; ++j) C = qpoly_mul(C, P[j]);
        QPoly t = qpoly_xgcd(P[i], C).t;
        A[i] = qpoly_rem(qpoly_mul(M, t), P[i]);
        M = qpoly_quo(qpoly_sub(M, qpoly_mul(A[i], C)), P[i]);
      }
      A[k - 1] = M;
    }
    for (size_t i = 0; i < k; ++i) {
      std::vector<QPoly> parts;
      QPoly a = A[i];
      for (uint32_t j = 0; j < (*fac)[i].m; ++j) {
        auto [q, r] = qpoly_divrem(a, (*fac)[i].f);
        parts.push_back(qpoly_trimmed(r));
        a = std::move(q);
      }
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
