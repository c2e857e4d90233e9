/*
 * Splits a ratio of polynomials in k over Q(n) into Gosper's normal form and bounds the degree of
 * polynomial solutions of the related equation. gosper_form makes both sides monic, asks shift_set
 * which integer shifts can give a common factor, and moves such factors into c. shift_set compares
 * irreducible factors found by FLINT; without a factorisation, a bounded range of shifts is tried
 * and the form is marked incomplete.
 */
#include "holonomic/gosper_form.hpp"

#include <flint/fmpz_mpoly_factor.h>

#include <algorithm>
#include <set>

#include "budget/budget.hpp"
#include "holonomic/zn_form.hpp"

namespace quorvane::holonomic {

namespace {

// Owner of one FLINT factorisation.
struct Factors {
  // Copying is disabled because two owners would clear the same FLINT data. ctx is borrowed and
  // must outlive this object, which the declaration order in irreducible_k_factors ensures.
  fmpz_mpoly_factor_t f;
  fmpz_mpoly_ctx_struct* ctx;
  explicit Factors(fmpz_mpoly_ctx_struct* c) : ctx(c) { fmpz_mpoly_factor_init(f, ctx); }
  ~Factors() { fmpz_mpoly_factor_clear(f, ctx); }
  Factors(const Factors&) = delete;
  Factors& operator=(const Factors&) = delete;
};

}  // namespace

std::optional<std::vector<QnPoly>> irreducible_k_factors(const QnPoly& p) {
  ZnForm z = zn_form(p);
  Factors fac(z.poly->raw_ctx());
  budget_poll();
  if (!fmpz_mpoly_factor(fac.f, z.poly->get(), fac.ctx)) return std::nullopt;
  budget_poll();
  std::vector<QnPoly> out;
  for (slong i = 0; i < fac.f->num; ++i) {
    FmpzMpoly factor(z.poly->ctx());
    fmpz_mpoly_set(factor.get(), fac.f->poly + i, fac.ctx);
    // Factors in n alone are units over Q(n) and are dropped. Multiplicities are not read, so a
    // repeated factor is listed once.
    if (zn_degree_k(factor) >= 1) out.push_back(qnpoly_from_zn(factor));
  }
  return out;
}

namespace {

// c_{d-1}/c_d of a polynomial of degree d >= 1.
RatUniFrac subleading_ratio(const QnPoly& p) {
  const int32_t d = p.degree();
  return *RatUniFrac::div(p.coeff(size_t(d - 1)), p.c[size_t(d)]);
}

QnPoly product_of_shifts(const QnPoly& g, int64_t l) {
  QnPoly c = QnPoly::one();
  for (int64_t m = 1; m <= l; ++m) {
    budget_poll();
    c = QnPoly::mul(c, QnPoly::shift(g, -m));
  }
  return c;
}

}  // namespace

std::optional<std::vector<int64_t>> shift_set(const QnPoly& a, const QnPoly& b) {
  if (a.degree() < 1 || b.degree() < 1) return std::vector<int64_t>{};
  auto fa = irreducible_k_factors(a), fb = irreducible_k_factors(b);
  if (!fa || !fb) return std::nullopt;
  std::set<int64_t> shifts;
  for (const auto& f : *fa)
    for (const auto& g : *fb) {
      const int32_t d = f.degree();
      if (g.degree() != d) continue;
      // Shifting g by h adds d·h to its subleading ratio, so f(k) = g(k + h) fixes h: k + 5 and k
      // + 2 give h = 3.
      const RatUniFrac h = *RatUniFrac::div(RatUniFrac::sub(subleading_ratio(f), subleading_ratio(g)),
                                            RatUniFrac::from_rational(d));
      if (!h.is_constant()) continue;
      const mpq_class v = h.is_zero() ? mpq_class(0) : h.num[0];
      if (v < 0 || v.get_den() != 1 || !mpz_fits_slong_p(v.get_num_mpz_t())) continue;
      const int64_t s = v.get_num().get_si();
      // Same degree and matching subleading terms is necessary; equality up to a unit decides.
      const QnPoly gs = QnPoly::shift(g, s);
      if (QnPoly::make_monic(gs) == QnPoly::make_monic(f)) shifts.insert(s);
    }
  return std::vector<int64_t>(shifts.begin(), shifts.end());
}

GosperForm gosper_form(const QnPoly& a0, const QnPoly& b0) {
  GosperForm out;
  out.kappa = *RatUniFrac::div(a0.leading_coeff(), b0.leading_coeff());
  QnPoly a = QnPoly::make_monic(a0), b = QnPoly::make_monic(b0);
  QnPoly c = QnPoly::one();
  auto shifts = shift_set(a, b);
  out.complete = shifts.has_value();
  std::vector<int64_t> candidates;
  if (shifts) {
    candidates = *shifts;
  } else {
    // Without a factorisation only a bounded range of shifts is examined.
    const int64_t h = std::max<int64_t>(a.degree() + b.degree(), 1) + 32;
    for (int64_t l = 0; l <= h; ++l) candidates.push_back(l);
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (int64_t l : candidates) {
      budget_poll();
      QnPoly g = QnPoly::gcd(a, QnPoly::shift(b, l));
      if (g.degree() < 1) continue;
      auto qa = QnPoly::checked_exquo(a, g);
      auto qb = QnPoly::checked_exquo(b, QnPoly::shift(g, -l));
      if (!qa || !qb) continue;
      a = std::move(*qa);
      b = std::move(*qb);
      // c(k + 1)/c(k) gains g(k)/g(k - l), exactly what a and b lost. For a = k + 2 and b = k, l =
      // 2 gives c = (k + 1)·k and leaves a = b = 1.
      c = QnPoly::mul(c, product_of_shifts(g, l));
      changed = true;
      // Each extraction lowers the degree of a, so restarting from the first candidate still ends.
      break;
    }
  }
  out.a = std::move(a);
  out.b = std::move(b);
  out.c = std::move(c);
  return out;
}

int64_t gosper_degree_bound(const QnPoly& a, const QnPoly& bm, int64_t rhs_degree) {
  const QnPoly plus = QnPoly::add(a, bm), minus = QnPoly::sub(a, bm);
  const int64_t lp = plus.degree(), lm = minus.degree();
  if (lp <= lm) return rhs_degree - lm;
  int64_t bound = rhs_degree - lp + 1;
  // (A - B')·(X(k+1) + X(k))/2 + (A + B')·(X(k+1) - X(k))/2: the leading terms
  // cancel for deg X = -2·[k^(lp-1)](A - B')/lc(A + B') when that is a natural number.
  const RatUniFrac d0 = *RatUniFrac::div(RatUniFrac::mul(RatUniFrac::from_rational(-2), minus.coeff(size_t(lp - 1))),
                                         plus.c[size_t(lp)]);
  // For a = k, bm = k + 2 and a right side of degree 0, the general bound is 0 but d0 = -2·(-2)/2
  // = 2, so the bound rises to 2.
  if (d0.is_constant()) {
    const mpq_class v = d0.is_zero() ? mpq_class(0) : d0.num[0];
    if (v >= 0 && v.get_den() == 1 && mpz_fits_slong_p(v.get_num_mpz_t()))
      bound = std::max<int64_t>(bound, v.get_num().get_si());
  }
  return bound;
}

}  // namespace quorvane::holonomic
