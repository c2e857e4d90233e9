#include "flint/poly.hpp"

#include <flint/fmpz_poly_factor.h>

#include "base/internal_error.hpp"

namespace quorvane {

namespace {

// Owner of a FLINT factor structure for the duration of one factorisation.
struct FactorHolder {
  fmpz_poly_factor_t f;
  FactorHolder() { fmpz_poly_factor_init(f); }
  ~FactorHolder() { fmpz_poly_factor_clear(f); }
  FactorHolder(const FactorHolder&) = delete;
  FactorHolder& operator=(const FactorHolder&) = delete;
};

}  // namespace

FmpzPoly FmpzPoly::clone() const {
  FmpzPoly out;
  fmpz_poly_set(out.p_, p_);
  return out;
}

Fmpz FmpzPoly::coeff(uint64_t i) const {
  Fmpz out;
  if (i < uint64_t(length())) fmpz_poly_get_coeff_fmpz(out.get(), p_, slong(i));
  return out;
}

std::vector<mpz_class> FmpzPoly::coeffs_as_integers(int64_t lo, int64_t hi) const {
  std::vector<mpz_class> out;
  if (hi <= lo) return out;
  out.reserve(size_t(hi - lo));
  for (int64_t i = lo; i < hi; ++i) {
    if (i < 0 || i >= length()) {
      out.emplace_back(0);
    } else {
      out.push_back(integer_from_fmpz(fmpz_poly_get_coeff_ptr(p_, slong(i))));
    }
  }
  return out;
}

std::vector<mpq_class> FmpzPoly::coeffs_as_rationals(int64_t lo, int64_t hi) const {
  std::vector<mpq_class> out;
  for (auto& c : coeffs_as_integers(lo, hi)) out.emplace_back(c);
  return out;
}

void FmpzPoly::set_coeff(uint64_t i, const mpz_class& c) {
  if (i >= kMaxDenseLength) fatal("FmpzPoly: degree beyond the dense size limit");
  Fmpz v = fmpz_from_integer(c);
  fmpz_poly_set_coeff_fmpz(p_, slong(i), v.get());
}

FmpzPoly FmpzPoly::from_degree_map(const std::map<uint32_t, mpz_class>& m) {
  FmpzPoly out;
  if (!m.empty()) fmpz_poly_fit_length(out.p_, slong(std::min<uint64_t>(m.rbegin()->first, kMaxDenseLength)) + 1);
  for (const auto& [d, c] : m) out.set_coeff(d, c);
  return out;
}

FmpzPoly FmpzPoly::from_coefficients(const std::vector<mpz_class>& c) {
  FmpzPoly out;
  for (size_t i = 0; i < c.size(); ++i) out.set_coeff(i, c[i]);
  return out;
}

FmpzPoly FmpzPoly::gcd(const FmpzPoly& a, const FmpzPoly& b) {
  FmpzPoly out;
  fmpz_poly_gcd(out.p_, a.p_, b.p_);
  return out;
}

FmpzPoly FmpzPoly::div(const FmpzPoly& a, const FmpzPoly& b) {
  if (b.is_zero()) fatal("FmpzPoly::div: division by the zero polynomial");
  FmpzPoly out;
  fmpz_poly_div(out.p_, a.p_, b.p_);
  return out;
}

FmpzPoly FmpzPoly::mul(const FmpzPoly& a, const FmpzPoly& b) {
  if (!a.is_zero() && !b.is_zero() && uint64_t(a.length()) + uint64_t(b.length()) > kMaxDenseLength)
    fatal("FmpzPoly::mul: product beyond the dense size limit");
  FmpzPoly out;
  fmpz_poly_mul(out.p_, a.p_, b.p_);
  return out;
}

FmpzPoly FmpzPoly::derivative() const {
  FmpzPoly r;
  const int64_t d = degree();
  for (int64_t i = 1; i <= d; ++i) {
    mpz_class c = integer_from_fmpz(coeff(uint64_t(i)));
    c *= i;
    r.set_coeff(uint64_t(i - 1), c);
  }
  return r;
}

namespace {

FmpzPolyFactors collect_factors(const FactorHolder& fac) {
  FmpzPolyFactors out;
  fmpz_poly_factor_get_fmpz(out.content.get(), fac.f);
  const slong num = fac.f->num > 0 ? fac.f->num : 0;
  for (slong i = 0; i < num; ++i) {
    FmpzPoly g;
    fmpz_poly_factor_get_fmpz_poly(g.get(), fac.f, i);
    out.factors.emplace_back(std::move(g), uint32_t(fac.f->exp[i]));
  }
  return out;
}

}  // namespace

std::optional<FmpzPolyFactors> factor(const FmpzPoly& p) {
  if (p.length() == 0) return std::nullopt;
  FactorHolder fac;
  fmpz_poly_factor(fac.f, p.get());
  return collect_factors(fac);
}

std::optional<FmpzPolyFactors> factor_squarefree(const FmpzPoly& p) {
  if (p.length() == 0) return std::nullopt;
  FactorHolder fac;
  fmpz_poly_factor_squarefree(fac.f, p.get());
  return collect_factors(fac);
}

}  // namespace quorvane
