#pragma once
// The coefficient field of parametric bases: integer polynomials in the
// parameters and reduced fractions of them. Gcds, exact divisions and
// factorisations go through FLINT; a FLINT failure leaves a factor uncancelled.
#include <gmpxx.h>

#include <compare>
#include <map>
#include <optional>
#include <vector>

#include "ideal/gbpoly.hpp"

namespace quorvane::ideal {

struct ParamPoly {
  std::map<Exponents, mpz_class> terms;  // n slots each; no zero coefficient
  size_t n = 0;

  static ParamPoly constant(const mpz_class& z, size_t n);
  bool is_zero() const { return terms.empty(); }
  // Exactly one term, at the all-zero vector.
  bool is_single_constant() const;
  bool is_constant_one() const;
  const mpz_class& leading_coefficient() const { return terms.rbegin()->second; }
  bool operator==(const ParamPoly&) const = default;
  // Term lists compared entry by entry (vector, then coefficient), then n.
  std::strong_ordering operator<=>(const ParamPoly& o) const;

  mpz_class content() const;
  ParamPoly primitive_part() const;
  ParamPoly negated() const;
  static ParamPoly add(const ParamPoly& a, const ParamPoly& b);
  static ParamPoly mul(const ParamPoly& a, const ParamPoly& b);
  static ParamPoly gcd(const ParamPoly& a, const ParamPoly& b);
  static std::optional<ParamPoly> exact_div(const ParamPoly& a, const ParamPoly& b);
  std::vector<ParamPoly> irreducible_factors() const;
};

// Whether a product of parameter monomials passed 2^32 - 1 in some slot since
// the last call (such a product is clamped; the computation must be refused).
bool take_param_exponent_overflow();

// p at the values (a missing value counts as 0; 0^0 is 1).
mpq_class sparse_poly_eval(const ParamPoly& p, const std::vector<mpq_class>& values);

struct ParamCoeff {
  ParamPoly num, den;

  static ParamCoeff zero(size_t n) { return {ParamPoly{{}, n}, ParamPoly::constant(1, n)}; }
  static ParamCoeff from_rational(const mpq_class& c, size_t n);
  static ParamCoeff from_poly(const ParamPoly& p);
  static ParamCoeff one(size_t n) { return from_rational(1, n); }
  bool is_zero() const { return num.is_zero(); }
  bool is_one() const { return num.is_constant_one() && den.is_constant_one(); }

  static ParamCoeff normalize_sign(ParamPoly num, ParamPoly den);
  static ParamCoeff reduce(const ParamPoly& num, const ParamPoly& den);
  static ParamCoeff add(const ParamCoeff& a, const ParamCoeff& b);
  // acc += b, without copying acc when both are polynomials.
  static void add_in_place(ParamCoeff& acc, const ParamCoeff& b);
  static ParamCoeff mul(const ParamCoeff& a, const ParamCoeff& b);
  static std::optional<ParamCoeff> div(const ParamCoeff& a, const ParamCoeff& b);
  ParamCoeff neg() const { return {num.negated(), den}; }
};

std::pair<ParamPoly, ParamPoly> cancel_common_factor(const ParamPoly& x, const ParamPoly& y);
// Absent at a pole.
std::optional<mpq_class> param_coeff_eval(const ParamCoeff& c, const std::vector<mpq_class>& values);

}  // namespace quorvane::ideal
