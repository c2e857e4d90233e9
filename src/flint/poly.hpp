#pragma once
// Owner of one FLINT integer polynomial and the few operations other layers
// call on it. Every FLINT object made here is cleared on every path out.
#include <flint/fmpz_poly.h>
#include <gmpxx.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "flint/integer.hpp"

namespace quorvane {

// Longest dense polynomial (in coefficients) the polynomial layer builds.
// FLINT aborts the process when an allocation fails, so sizes are refused
// before they reach it.
inline constexpr uint64_t kMaxDenseLength = uint64_t(1) << 24;

class FmpzPoly {
 public:
  FmpzPoly() { fmpz_poly_init(p_); }
  ~FmpzPoly() { fmpz_poly_clear(p_); }
  FmpzPoly(const FmpzPoly&) = delete;
  FmpzPoly& operator=(const FmpzPoly&) = delete;
  FmpzPoly(FmpzPoly&& o) noexcept {
    fmpz_poly_init(p_);
    fmpz_poly_swap(p_, o.p_);
  }
  FmpzPoly& operator=(FmpzPoly&& o) noexcept {
    fmpz_poly_swap(p_, o.p_);
    return *this;
  }

  fmpz_poly_struct* get() { return p_; }
  const fmpz_poly_struct* get() const { return p_; }

  FmpzPoly clone() const;
  int64_t degree() const { return fmpz_poly_degree(p_); }
  int64_t length() const { return fmpz_poly_length(p_); }
  bool is_zero() const { return fmpz_poly_length(p_) == 0; }
  bool operator==(const FmpzPoly& o) const { return fmpz_poly_equal(p_, o.p_) != 0; }

  Fmpz coeff(uint64_t i) const;
  std::vector<mpz_class> coeffs_as_integers(int64_t lo, int64_t hi) const;
  std::vector<mpq_class> coeffs_as_rationals(int64_t lo, int64_t hi) const;
  std::vector<mpz_class> coefficients() const { return coeffs_as_integers(0, length()); }
  void set_coeff(uint64_t i, const mpz_class& c);

  // Callers bound the largest degree by kMaxDenseLength.
  static FmpzPoly from_degree_map(const std::map<uint32_t, mpz_class>& m);
  static FmpzPoly from_coefficients(const std::vector<mpz_class>& c);

  static FmpzPoly gcd(const FmpzPoly& a, const FmpzPoly& b);
  // Quotient; b must be nonzero (InternalError otherwise, never FLINT's abort).
  static FmpzPoly div(const FmpzPoly& a, const FmpzPoly& b);
  static FmpzPoly mul(const FmpzPoly& a, const FmpzPoly& b);
  FmpzPoly derivative() const;

 private:
  fmpz_poly_t p_;
};

struct FmpzPolyFactors {
  Fmpz content;
  std::vector<std::pair<FmpzPoly, uint32_t>> factors;
};

// Absent exactly for the zero polynomial. FLINT's factors in FLINT's order;
// `poll`, when given, runs between the long stages and may throw to stop.
std::optional<FmpzPolyFactors> factor(const FmpzPoly& p, void (*poll)() = nullptr);
// Pairwise coprime squarefree factors with their multiplicities; absent for 0.
std::optional<FmpzPolyFactors> factor_squarefree(const FmpzPoly& p);

}  // namespace quorvane
