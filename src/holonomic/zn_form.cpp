/*
 * Moves polynomials between fractions over Q(n) and FLINT's sparse integer form in two variables,
 * where gcds and exact divisions run. Going in, zn_form clears the denominators in n, then the
 * rational ones, and divides out the integer content, keeping what it removed as a factor. Coming
 * back, qnpoly_from_zn rebuilds only the integer polynomial, so a caller that needs the original
 * value must multiply the factor in again.
 */
#include "holonomic/zn_form.hpp"

#include "flint/integer.hpp"
#include "budget/budget.hpp"

namespace quorvane::holonomic {

namespace {

std::shared_ptr<FmpzMpolyCtx> ctx2() { return flint_context(2); }

}  // namespace

// For 2k/3 + 4/(3n), with d = n, the parts are 4/3 and (2/3)n, so l = 3, g = 2, P = kn + 2 and the
// factor is 2/(3n). Only integer content leaves P: a common polynomial factor in n stays.
ZnForm zn_form(const QnPoly& p) {
  const int32_t deg = p.degree();
  QPoly d{mpq_class(1)};
  for (int32_t i = 0; i <= deg; ++i)
    if (!p.c[size_t(i)].is_zero()) d = qpoly_lcm(d, p.c[size_t(i)].den);
  std::vector<QPoly> parts(size_t(deg + 1));
  mpz_class l = 1;
  for (int32_t i = 0; i <= deg; ++i) {
    const RatUniFrac& a = p.c[size_t(i)];
    if (a.is_zero()) continue;
    parts[size_t(i)] = qpoly_mul(a.num, qpoly_quo(d, a.den));
    for (const auto& q : parts[size_t(i)])
      if (q != 0) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), q.get_den_mpz_t());
  }
  mpz_class g = 0;
  for (const auto& part : parts)
    for (const auto& q : part) {
      mpz_class z = mpz_class(l / q.get_den()) * q.get_num();
      mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), z.get_mpz_t());
    }
  // Only a zero polynomial leaves g at 0; setting it to 1 keeps the factor non-zero.
  if (g == 0) g = 1;
  auto out = std::make_unique<FmpzMpoly>(ctx2());
  fmpz_mpoly_ctx_struct* ctx = out->raw_ctx();
  Fmpz coeff;
  for (size_t i = 0; i < parts.size(); ++i)
    for (size_t j = 0; j < parts[i].size(); ++j) {
      const mpq_class& q = parts[i][j];
      if (q == 0) continue;
      budget_poll();
      mpz_class z = mpz_class(l / q.get_den()) * q.get_num();
      z /= g;
      fmpz_assign_integer(coeff.get(), z);
      // Variable 0 is k and variable 1 is n, the order that qnpoly_from_zn and zn_degree_k rely
      // on.
      ulong exps[2] = {ulong(i), ulong(j)};
      fmpz_mpoly_push_term_fmpz_ui(out->get(), coeff.get(), exps, ctx);
    }
  // Pushing appends terms without ordering them, and FLINT's other operations expect sorted,
  // combined terms.
  fmpz_mpoly_sort_terms(out->get(), ctx);
  fmpz_mpoly_combine_like_terms(out->get(), ctx);
  return {std::move(out), RatUniFrac::from_parts({mpq_class(g, l)}, std::move(d))};
}

QnPoly qnpoly_from_zn(const FmpzMpoly& p) {
  fmpz_mpoly_ctx_struct* ctx = p.raw_ctx();
  const slong len = fmpz_mpoly_length(p.get(), ctx);
  std::vector<QPoly> coeffs;
  Fmpz c;
  for (slong t = 0; t < len; ++t) {
    ulong exps[2];
    fmpz_mpoly_get_term_exp_ui(exps, p.get(), t, ctx);
    fmpz_mpoly_get_term_coeff_fmpz(c.get(), p.get(), t, ctx);
    // Terms are sparse, so skipped powers of k stay as empty, zero coefficients.
    if (coeffs.size() <= exps[0]) coeffs.resize(exps[0] + 1);
    QPoly& q = coeffs[exps[0]];
    if (q.size() <= exps[1]) q.resize(exps[1] + 1);
    q[exps[1]] = mpq_class(integer_from_fmpz(c.get()));
  }
  QnPoly out;
  out.c.reserve(coeffs.size());
  for (auto& q : coeffs) out.c.push_back(RatUniFrac::from_numerator(qpoly_trimmed(std::move(q))));
  out.trim();
  return out;
}

std::unique_ptr<FmpzMpoly> zn_gcd(const FmpzMpoly& a, const FmpzMpoly& b) {
  budget_poll();
  auto g = std::make_unique<FmpzMpoly>(a.ctx());
  fmpz_mpoly_gcd(g->get(), a.get(), b.get(), a.raw_ctx());
  budget_poll();
  return g;
}

std::unique_ptr<FmpzMpoly> zn_divides(const FmpzMpoly& a, const FmpzMpoly& b) {
  budget_poll();
  // A zero divisor counts as not dividing, even when a is zero too.
  if (b.is_zero()) return nullptr;
  return FmpzMpoly::divides(a, b);
}

int64_t zn_degree_k(const FmpzMpoly& p) { return fmpz_mpoly_degree_si(p.get(), 0, p.raw_ctx()); }

}  // namespace quorvane::holonomic
