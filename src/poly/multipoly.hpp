#pragma once
// Sparse integer polynomial over an ordered variable list. It is held as an
// ordered term map, as a FLINT polynomial, or both: arithmetic works on the
// FLINT form, printing and conversion on the term map, and each form is built
// from the other on first use and kept (safely under concurrent readers).
// Exponent vectors in the term map are trimmed (no trailing zero slot) and
// ordered lexicographically, slot 0 most significant; no stored coefficient
// is zero.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "flint/poly.hpp"
#include "kernel/pool.hpp"
#include "poly/errors.hpp"
#include "poly/fmpz_mpoly.hpp"

namespace quorvane {

struct MultiPolyFactorization;

struct MultiPoly {
  std::vector<ExprId> vars;

  MultiPoly() = default;
  MultiPoly(std::vector<ExprId> vars, TermMap terms);
  // A FLINT result; its context may have more variables than `vars` lists.
  static MultiPoly from_flint(std::vector<ExprId> vars, std::unique_ptr<FmpzMpoly> p);

  // The ordered term view.
  const TermMap& terms() const;
  // The terms for changing in place; the FLINT form is dropped.
  TermMap& mutable_terms();
  // The FLINT form, in a context of max(vars.size(), slots used, 1) variables.
  const FmpzMpoly& flint() const;
  size_t length() const;
  // Largest exponent of every slot; trailing slots may be zero.
  std::vector<uint64_t> degrees() const;
  uint64_t coefficient_bits() const;

  static MultiPoly from_constant(std::vector<ExprId> vars, int64_t c);
  static MultiPoly from_integer(std::vector<ExprId> vars, const mpz_class& c);
  bool is_zero() const { return length() == 0; }
  bool is_one() const;
  mpz_class integer_content() const;
  MultiPoly primitive_part() const;
  // Every coefficient divided by g, which must divide each of them.
  MultiPoly divexact(const mpz_class& g) const;
  // Sign of the coefficient of the greatest monomial (0 for zero).
  int leading_sign() const;
  static MultiPoly neg(MultiPoly p);
  // Operands must share the variable list (InternalError otherwise).
  static MultiPoly add(MultiPoly a, MultiPoly b);
  static MultiPoly sub(MultiPoly a, MultiPoly b);
  static MultiPoly mul(MultiPoly a, MultiPoly b);
  // Whether every exponent of a·b stays within 2^32 - 1.
  static bool exponent_sums_fit(const MultiPoly& a, const MultiPoly& b);
  // Bound on the number of terms of this^e from its degrees: Π (deg_i·e + 1).
  double dense_power_terms(uint64_t e) const;
  // As mul and repeated mul, refusing (before any work) a product or power
  // whose exponents pass 2^32 - 1 (ExponentTooLarge) or whose size or work
  // passes the caps (ResultTooLarge).
  static std::expected<MultiPoly, ConversionErrorKind> checked_mul(const MultiPoly& a, const MultiPoly& b);
  static std::expected<MultiPoly, ConversionErrorKind> checked_pow(const MultiPoly& m, uint32_t n);
  bool operator==(const MultiPoly& o) const;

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

 private:
  struct Forms;
  // Shared between copies and never changed once another copy may see it;
  // null for a zero polynomial made without terms.
  std::shared_ptr<Forms> forms_;
  bool has_flint() const;
};

struct MultiPolyFactorization {
  mpz_class unit;
  std::vector<std::pair<MultiPoly, uint32_t>> factors;

  bool verify(const MultiPoly& p) const;
};

// The single term c·x^a·y^b… that `expr` is (an integer, a listed symbol, its
// nonnegative integer power, or a product of these); absent for any other node
// or when an exponent would pass 2^32 - 1. The common shape of expanded
// polynomials, built without forming any intermediate product.
std::optional<MultiPoly> single_term(const ExprPool& pool, ExprId expr, const std::vector<ExprId>& vars);
// The sum of those `children` that are single terms (as above), built in one
// pass; the other children are appended to `rest`.
MultiPoly sum_of_terms(const ExprPool& pool, const std::vector<ExprId>& children, const std::vector<ExprId>& vars,
                       std::vector<ExprId>& rest);
std::expected<ExprId, ConversionErrorKind> poly_normal(ExprPool& pool, ExprId expr, std::vector<ExprId> vars);
// Every Symbol reachable through any child, ascending by id.
std::vector<ExprId> sorted_free_symbols(const ExprPool& pool, ExprId expr);

}  // namespace quorvane
