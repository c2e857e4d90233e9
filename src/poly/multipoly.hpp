#pragma once
// Sparse integer polynomial over an ordered variable list. Exponent vectors
// are trimmed (no trailing zero slot) and ordered lexicographically, slot 0
// most significant; no stored coefficient is zero.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"

namespace quorvane {

using ExpVec = std::vector<uint32_t>;
using TermMap = std::map<ExpVec, mpz_class>;

TermMap add_term_maps(TermMap a, TermMap b);
uint64_t max_coefficient_bits(const TermMap& m);
// Bound on the number of terms of m^e from its degrees: Π (deg_i·e + 1).
double dense_power_terms(const TermMap& m, uint64_t e);
// Whether every exponent of a·b stays within 2^32 - 1.
bool exponent_sums_fit(const TermMap& a, const TermMap& b);
// Absent when an exponent of the product would pass 2^32 - 1.
std::optional<TermMap> try_mul_term_maps(const TermMap& a, const TermMap& b);
std::optional<TermMap> try_pow_term_map(const TermMap& m, uint32_t n);
// As above, refusing (before any work) a product or power whose exponents
// pass 2^32 - 1 (ExponentTooLarge) or whose size or work passes the caps
// (ResultTooLarge).
std::expected<TermMap, ConversionErrorKind> checked_mul_term_maps(const TermMap& a, const TermMap& b);
std::expected<TermMap, ConversionErrorKind> checked_pow_term_map(const TermMap& m, uint32_t n);
// As above; an exponent overflow is an InternalError.
TermMap mul_term_maps(const TermMap& a, const TermMap& b);
TermMap pow_term_map(const TermMap& m, uint32_t n);

struct MultiPolyFactorization;

struct MultiPoly {
  std::vector<ExprId> vars;
  TermMap terms;

  static MultiPoly from_constant(std::vector<ExprId> vars, int64_t c);
  static MultiPoly from_integer(std::vector<ExprId> vars, const mpz_class& c);
  bool is_zero() const { return terms.empty(); }
  bool is_one() const;
  mpz_class integer_content() const;
  MultiPoly primitive_part() const;
  static MultiPoly neg(MultiPoly p);
  // Operands must share the variable list (InternalError otherwise).
  static MultiPoly add(MultiPoly a, MultiPoly b);
  static MultiPoly sub(MultiPoly a, MultiPoly b);
  static MultiPoly mul(MultiPoly a, MultiPoly b);
  bool operator==(const MultiPoly&) const = default;

  ExprId to_expr(ExprPool& pool) const;
  std::string fmt() const;
  std::string fmt_named(const ExprPool& pool) const;

  static std::expected<MultiPoly, ConversionErrorKind> from_symbolic(const ExprPool& pool, ExprId expr,
                                                                     std::vector<ExprId> vars);
  // Absent when a term uses a slot other than 0, or the degree is too large
  // for a dense polynomial (kMaxDenseLength).
  std::optional<FmpzPoly> to_fmpz_poly() const;
  static MultiPoly from_fmpz_poly(const FmpzPoly& p, std::vector<ExprId> vars);

  // Through FLINT (mpoly_flint.cpp). A present GCD has a positive coefficient on
  // its greatest monomial; absent for different lists, a zero operand or a FLINT refusal.
  static std::optional<MultiPoly> gcd(const MultiPoly& a, const MultiPoly& b);
  // Absent when b does not divide a; b must be nonzero.
  static std::optional<MultiPoly> exact_div(const MultiPoly& a, const MultiPoly& b);
  static std::optional<MultiPoly> lcm(const MultiPoly& a, const MultiPoly& b);
  // a/g and b/g for g = gcd(a, b) as above, in one FLINT session; absent when
  // the GCD is absent or one.
  static std::optional<std::pair<MultiPoly, MultiPoly>> divide_by_gcd(const MultiPoly& a, const MultiPoly& b);
  std::expected<MultiPolyFactorization, FactorErrorKind> factor_z() const;
};

struct MultiPolyFactorization {
  mpz_class unit;
  std::vector<std::pair<MultiPoly, uint32_t>> factors;

  bool verify(const MultiPoly& p) const;
};

// The single term of a product of integers, listed symbols and their
// nonnegative integer powers (c·x^a·y^b); absent for any other node or when an
// exponent would pass 2^32 - 1. The common shape of expanded polynomials,
// built without forming any intermediate product.
std::optional<std::pair<ExpVec, mpz_class>> monomial_of(const ExprPool& pool, ExprId expr,
                                                        const std::vector<ExprId>& vars);
std::expected<TermMap, ConversionErrorKind> multipoly_from_expr(ExprId expr, const std::vector<ExprId>& vars,
                                                                const ExprPool& pool);
std::expected<ExprId, ConversionErrorKind> poly_normal(ExprPool& pool, ExprId expr, std::vector<ExprId> vars);
// Every Symbol reachable through any child, ascending by id.
std::vector<ExprId> sorted_free_symbols(const ExprPool& pool, ExprId expr);

}  // namespace quorvane
