#pragma once
// Integer polynomial in one variable: a FLINT polynomial plus the id of its
// variable. Values are immutable; every operation returns a new one.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quorvane {

struct UniPolyFactorization;

struct UniPoly {
  FmpzPoly poly;
  ExprId var;

  UniPoly(FmpzPoly p, ExprId v) : poly(std::move(p)), var(v) {}

  static UniPoly from_coefficients(const std::vector<int64_t>& coefficients, ExprId var);
  // Exact conversion; refuses anything but a polynomial with integer coefficients in var.
  static std::expected<UniPoly, ConversionErrorKind> from_symbolic(ExprId expr, ExprId var, const ExprPool& pool);
  // Like from_symbolic, but rational coefficients are multiplied by the lcm of their denominators.
  static std::expected<UniPoly, ConversionErrorKind> from_symbolic_cleared(ExprId expr, ExprId var,
                                                                           const ExprPool& pool);

  std::vector<mpz_class> coefficients() const { return poly.coefficients(); }
  mpz_class leading_coeff() const;
  int64_t degree() const { return poly.degree(); }
  bool is_zero() const { return poly.is_zero(); }
  UniPoly clone() const { return UniPoly(poly.clone(), var); }
  bool operator==(const UniPoly& o) const { return var == o.var && poly == o.poly; }

  // Operands must share the variable (InternalError otherwise).
  static UniPoly add(const UniPoly& a, const UniPoly& b);
  static UniPoly sub(const UniPoly& a, const UniPoly& b);
  static UniPoly mul(const UniPoly& a, const UniPoly& b);
  static UniPoly pow(const UniPoly& p, uint32_t e);
  static std::optional<UniPoly> gcd(const UniPoly& a, const UniPoly& b);
  static UniPoly lcm(const UniPoly& a, const UniPoly& b);
  // Absent when the variables differ; b must be nonzero.
  static std::optional<std::pair<UniPoly, UniPoly>> pseudo_divrem(const UniPoly& a, const UniPoly& b);
  UniPoly squarefree_part() const;

  std::expected<UniPolyFactorization, FactorErrorKind> factor_z() const;

  ExprId to_expr(ExprPool& pool) const;
  // FLINT's pretty text with the variable written "x", whatever the variable.
  std::string to_string() const;
};

UniPoly squarefree_lcm(ExprId var, const std::vector<UniPoly>& polys);

struct UniPolyFactorization {
  std::vector<std::pair<UniPoly, uint32_t>> factors;
  mpz_class unit;

  UniPoly expand(ExprId var) const;
  bool verify(const UniPoly& p) const;
};

struct UniPolyFactorModP {
  std::vector<std::pair<std::vector<uint64_t>, uint32_t>> factors;
  uint64_t modulus;
};

// Monic factors of the input modulo a prime. A modulus below 2 is refused with
// ModulusTooSmall; a composite modulus (FLINT would abort on it) with FlintFailure.
std::expected<UniPolyFactorModP, FactorErrorKind> factor_univariate_mod_p(const std::vector<int64_t>& coefficients,
                                                                          uint64_t modulus);

// Degree maps of the conversion, ascending by degree, never holding a zero.
using DegreeMapZ = std::map<uint32_t, mpz_class>;
using DegreeMapQ = std::map<uint32_t, mpq_class>;

std::expected<DegreeMapZ, ConversionErrorKind> univariate_terms_z(ExprId expr, ExprId var, const ExprPool& pool);
std::expected<DegreeMapQ, ConversionErrorKind> univariate_terms_q(ExprId expr, ExprId var, const ExprPool& pool);
std::expected<DegreeMapZ, ConversionErrorKind> univariate_terms_mul_z(const DegreeMapZ& a, const DegreeMapZ& b);
std::expected<DegreeMapQ, ConversionErrorKind> univariate_terms_mul_q(const DegreeMapQ& a, const DegreeMapQ& b);
std::expected<DegreeMapZ, ConversionErrorKind> univariate_terms_pow_z(const DegreeMapZ& m, uint32_t e);
std::expected<DegreeMapQ, ConversionErrorKind> univariate_terms_pow_q(const DegreeMapQ& m, uint32_t e);

}  // namespace quorvane
