#pragma once
// Sparse multivariate polynomials with exact rational coefficients over a
// numbered variable list: the polynomial type of the positivity engine.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::real {

using Exponents = std::vector<uint32_t>;

// Largest total degree a converted target may reach; larger ones are refused
// before any product is formed (so exponents can never wrap around).
inline constexpr uint64_t kMaxRatPolyDegree = 256;

struct RatPoly {
  size_t nvars = 0;
  std::map<Exponents, mpq_class> terms;

  static RatPoly constant(size_t n, const mpq_class& c);
  static RatPoly monomial(size_t n, Exponents e, const mpq_class& c);
  static RatPoly sum_of_var_squares(size_t n);
  // A plain message on failure (the caller reports it as not-a-polynomial).
  static std::expected<RatPoly, std::string> from_expr(ExprId expr, const std::vector<ExprId>& vars, size_t n,
                                                      const ExprPool& pool);

  static void add_term(std::map<Exponents, mpq_class>& m, const Exponents& e, const mpq_class& c);
  static RatPoly add(const RatPoly& a, const RatPoly& b);
  static RatPoly sub(const RatPoly& a, const RatPoly& b);
  static RatPoly mul(const RatPoly& a, const RatPoly& b);
  static RatPoly pow(const RatPoly& a, uint32_t k);
  RatPoly scaled(const mpq_class& c) const;

  bool is_zero() const { return terms.empty(); }
  std::optional<mpq_class> as_constant() const;
  uint32_t total_degree() const;
  mpq_class coeff(const Exponents& e) const;
  mpq_class eval(const std::vector<mpq_class>& point) const;
  bool operator==(const RatPoly& o) const { return nvars == o.nvars && terms == o.terms; }

  std::string to_text(const std::vector<std::string>& names) const;
  std::string to_lean(const std::vector<std::string>& names) const;
  ExprId to_expr(const std::vector<ExprId>& ids, ExprPool& pool) const;
};

std::string rational_text(const mpq_class& q);

}  // namespace quorvane::real
