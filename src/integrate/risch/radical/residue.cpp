#include "integrate/risch/radical/residue.hpp"

#include <optional>

#include "budget/budget.hpp"
#include "integrate/field/fpoly.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/derivation.hpp"
#include "integrate/risch/tower/radical.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/resultant.hpp"

namespace quorvane {

namespace {

const QxField kQx;

// Largest θ-degree of A and of the numerators over L.
constexpr size_t kMaxThetaDegree = 12;

TPoly trimmed(TPoly p) {
  fpoly_trim(kQx, p);
  return p;
}

// d/dθ of p, coefficient-wise.
TPoly theta_derivative(const TPoly& p) {
  TPoly d;
  for (size_t k = 1; k < p.size(); ++k) d.push_back(RatFn::mul(RatFn::from_int(int64_t(k)), p[k]));
  return trimmed(std::move(d));
}

bool coprime(const TPoly& a, const TPoly& b) { return std::get<0>(fpoly_ext_gcd(kQx, a, b)).size() == 1; }

bool squarefree(const TPoly& p) { return coprime(p, theta_derivative(p)); }

// The rows of Q(x)-coefficients times one common non-zero element of Q(x)
// chosen so that every entry is a polynomial with integer coefficients:
// the roots in y, θ and z of what they spell do not move.
std::vector<std::vector<QPoly>> integral_rows(const std::vector<TPoly>& rows) {
  QPoly den{mpq_class(1)};
  for (const TPoly& r : rows)
    for (const RatFn& c : r) den = qpoly_lcm(den, c.den);
  std::vector<std::vector<QPoly>> out;
  mpz_class ints = 1;
  for (const TPoly& r : rows) {
    std::vector<QPoly>& row = out.emplace_back();
    for (const RatFn& c : r) {
      row.push_back(qpoly_trimmed(fpoly_mul_q(c.num, fpoly_divrem_q(den, c.den).first)));
      for (const mpq_class& k : row.back()) mpz_lcm(ints.get_mpz_t(), ints.get_mpz_t(), k.get_den_mpz_t());
    }
  }
  for (auto& row : out)
    for (QPoly& p : row)
      for (mpq_class& k : p) k *= ints;
  return out;
}

ExprId power(ExprId s, size_t k, ExprPool& pool) {
  return k == 1 ? s : pool.pow(s, pool.integer_i64(int64_t(k)));
}

// Σ_j row[j]·t^j times the extra factors (y^i, z).
void append_terms(const std::vector<QPoly>& row, ExprId t, std::vector<ExprId> extra, ExprId x, ExprPool& pool,
                  std::vector<ExprId>& terms) {
  for (size_t j = 0; j < row.size(); ++j) {
    if (row[j].empty()) continue;
    std::vector<ExprId> factors{qpoly_to_expr(row[j], x, pool)};
    if (j > 0) factors.push_back(power(t, j, pool));
    factors.insert(factors.end(), extra.begin(), extra.end());
    terms.push_back(factors.size() == 1 ? factors[0] : pool.mul(std::move(factors)));
  }
}

ExprId sum_of(std::vector<ExprId> terms, ExprPool& pool) {
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// The coefficients of R in z, as exact elements of Q(x); none when R is not
// read as a polynomial in z.
std::optional<TPoly> residue_polynomial(const std::vector<TPoly>& numerators, const TPoly& dl, const TPoly& L,
                                        const TPoly& A, int64_t n, ExprId x, ExprPool& pool) {
  const ExprId t = pool.symbol("$p1_t$", Domain::Complex);
  const ExprId y = pool.symbol("$p1_y$", Domain::Complex);
  const ExprId z = pool.symbol("$p1_z$", Domain::Complex);

  // G − z·D(L), scaled as a whole.
  std::vector<TPoly> e1_rows = numerators;
  e1_rows.push_back(tpoly_scale(dl, RatFn::from_int(-1)));
  const auto e1 = integral_rows(e1_rows);
  std::vector<ExprId> terms;
  for (size_t i = 0; i + 1 < e1.size(); ++i) {
    std::vector<ExprId> extra;
    if (i > 0) extra.push_back(power(y, i, pool));
    append_terms(e1[i], t, extra, x, pool, terms);
  }
  append_terms(e1.back(), t, {z}, x, pool, terms);
  const ExprId E1 = sum_of(std::move(terms), pool);

  // y^n − A, scaled.
  const auto e2 = integral_rows({tpoly_scale(A, RatFn::from_int(-1)), TPoly{RatFn::from_int(1)}});
  terms.clear();
  append_terms(e2[0], t, {}, x, pool, terms);
  append_terms(e2[1], t, {power(y, size_t(n), pool)}, x, pool, terms);
  const ExprId E2 = sum_of(std::move(terms), pool);

  terms.clear();
  append_terms(integral_rows({L})[0], t, {}, x, pool, terms);
  const ExprId Lt = sum_of(std::move(terms), pool);

  budget_poll();
  auto r1 = resultant(E1, E2, y, pool);
  if (!r1) return std::nullopt;
  budget_poll();
  auto r = resultant(r1->value, Lt, t, pool);
  if (!r) return std::nullopt;
  budget_poll();
  auto R = texpr_from_expr(r->value, x, z, pool);
  if (!R || R->den.size() != 1) return std::nullopt;
  return std::move(R->num);
}

}  // namespace

bool radical_residue_criterion(const std::vector<TExpr>& c, const TExpr& A, ExprId theta, int64_t n, ExprId x,
                               ExprPool& pool) {
  const auto level = transcendental_level(theta, x, pool);
  if (!level || n < 2 || c.size() > size_t(n)) return false;

  // The common θ-denominator: squarefree, of positive degree, prime to θ on
  // an exponential level.
  TPoly L{RatFn::from_int(1)};
  for (const TExpr& ci : c) {
    if (ci.is_zero()) continue;
    budget_poll();
    const TPoly g = std::get<0>(fpoly_ext_gcd(kQx, L, ci.den));
    L = fpoly_divrem(kQx, fpoly_mul(kQx, L, ci.den), g).first;
  }
  L = trimmed(std::move(L));
  if (L.size() < 2) return false;
  if (uint64_t(L.size() - 1) * uint64_t(n) > kMaxResidueDegree) return false;
  if (!squarefree(L)) return false;
  if (level->exp && L[0].is_zero()) return false;

  // y^n − A irreducible (A squarefree of positive degree: Eisenstein at any
  // of its factors) and unramified over the roots of L.
  if (A.den.size() != 1 || A.num.size() < 2 || A.num.size() - 1 > kMaxThetaDegree) return false;
  if (!squarefree(A.num) || !coprime(L, A.num)) return false;

  // G = Σ (c_i·L)·y^i with polynomial coefficients in θ.
  std::vector<TPoly> numerators;
  for (const TExpr& ci : c) {
    if (ci.is_zero()) {
      numerators.emplace_back();
      continue;
    }
    auto [quo, rem] = fpoly_divrem(kQx, L, ci.den);
    if (!rem.empty()) return false;
    numerators.push_back(fpoly_mul(kQx, ci.num, quo));
    if (numerators.back().size() > kMaxThetaDegree + 1) return false;
  }
  const TPoly dl = level->exp ? tpoly_derivative_exp(L, level->w) : tpoly_derivative_log(L, level->w);

  const auto R = residue_polynomial(numerators, dl, L, A.num, n, x, pool);
  if (!R) return false;
  // Every ratio r_p / r_q constant ⟺ every r_p constant times one reference
  // coefficient r_q: (r_p / r_q)′ = (r_p′·r_q − r_p·r_q′) / r_q², decided exactly.
  const RatFn* ref = nullptr;
  RatFn ref_d;
  for (const RatFn& r : *R) {
    budget_poll();
    if (r.is_zero()) continue;
    if (!ref) {
      ref = &r;
      ref_d = ratfn_derivative(r);
      continue;
    }
    const RatFn w = RatFn::sub(RatFn::mul(ratfn_derivative(r), *ref), RatFn::mul(r, ref_d));
    if (!w.is_zero()) return true;
  }
  return false;
}

}  // namespace quorvane
