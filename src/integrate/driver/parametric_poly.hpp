#pragma once
// Polynomials in x whose coefficients are rational functions of the other
// symbols (and opaque generators free of x) of an integrand: the arithmetic
// the integration rules with symbolic coefficients share. Coefficients are
// kept in the polynomial layer's normal form, so a zero test is exact.
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"
#include "poly/rational_function.hpp"

namespace quorvane {

// A step that cannot go on (a size refused by the polynomial layer, a
// division by a zero coefficient, a system without a solution): the rule
// that met it declines.
struct ParametricUnfit {};

using Coeff = RationalFunction;

Coeff must(std::expected<Coeff, ConversionErrorKind> r);

// Lowest degree first, no zero leading coefficient; empty is the zero polynomial.
struct XPoly {
  std::vector<Coeff> c;
  int64_t degree() const { return static_cast<int64_t>(c.size()) - 1; }
};

class Field {
 public:
  explicit Field(std::vector<ExprId> gens) : gens_(std::move(gens)) {}

  const std::vector<ExprId>& gens() const { return gens_; }
  Coeff constant(int64_t v) const { return Coeff::from_constant(gens_, v); }
  static bool zero(const Coeff& a) { return a.numer.is_zero(); }

  XPoly trimmed(XPoly p) const;
  XPoly add(const XPoly& a, const XPoly& b) const;
  XPoly scale(const XPoly& a, const Coeff& k) const;
  XPoly sub(const XPoly& a, const XPoly& b) const { return add(a, scale(b, constant(-1))); }
  XPoly mul(const XPoly& a, const XPoly& b) const;
  XPoly derivative(const XPoly& a) const;
  // a = q·b + r, deg r < deg b; b nonzero.
  std::pair<XPoly, XPoly> divrem(XPoly a, const XPoly& b) const;
  // s with s·a ≡ 1 modulo m, when a and m are coprime.
  std::optional<XPoly> inverse_mod(const XPoly& a, const XPoly& m) const;
  // The solution of the square system Σ_j columns[j]·u_j = target (each column
  // a polynomial, read coefficient by coefficient up to `rows`); none when singular.
  std::optional<std::vector<Coeff>> solve(const std::vector<XPoly>& columns, const XPoly& target, std::size_t rows) const;

  ExprId expr(const Coeff& a, ExprPool& pool) const;
  ExprId expr(const XPoly& a, ExprId x, ExprPool& pool) const;
  // p over the generator list [x, gens...] as a polynomial in x.
  XPoly split(const MultiPoly& p) const;

 private:
  std::vector<ExprId> gens_;
};

// The largest degree in x a fraction may have: the polynomials are dense in x.
inline constexpr uint32_t kMaxParametricDegree = 200;

// An integrand's x-free generators and its numerator and denominator as
// polynomials in x over them; none when no generator other than x occurs
// (want_parameters), a generator depends on x, the conversion is refused or
// a degree in x passes kMaxParametricDegree (measured before anything dense is built).
struct XFraction {
  Field field;
  XPoly numerator, denominator;
  MultiPoly denominator_multi;  // over [x, gens...], for factoring
};
std::optional<XFraction> as_x_fraction(ExprId f, ExprId x, const ExprPool& pool, bool want_parameters);
// The generators of several expressions together (each free of x), so that
// their fractions share one field; none when one depends on x.
std::optional<std::vector<ExprId>> x_free_generators(const std::vector<ExprId>& exprs, ExprId x, const ExprPool& pool);
std::optional<XFraction> as_x_fraction_over(ExprId f, ExprId x, const std::vector<ExprId>& gens, const ExprPool& pool);

// numerator/factor^power with deg numerator < deg factor.
struct PartialFraction {
  XPoly numerator, factor;
  int64_t power;
};
// N/D = polynomial + Σ terms, D = leading·Π factor^power over the integers'
// factorisation (each factor of degree at most max_factor_degree in x); none
// for a larger factor or a denominator of degree above kMaxDenominatorDegree.
struct PartialFractions {
  Coeff leading;
  XPoly polynomial;
  std::vector<PartialFraction> terms;
};
inline constexpr int64_t kMaxDenominatorDegree = 16;
std::optional<PartialFractions> partial_fractions(const XFraction& fraction, int64_t max_factor_degree);

// Coefficients written as expressions: a symbolic denominator of one, and a
// coefficient used as a divisor, recorded as nonzero (numbers are not).
struct CoefficientWriter {
  const Field& field;
  ExprPool& pool;
  std::vector<SideCondition> conditions;

  ExprId e(const Coeff& a);
  ExprId divisor(const Coeff& a);

 private:
  void record_nonzero(const MultiPoly& p);
};

// The sign of a coefficient that is a number; none for anything symbolic.
std::optional<int> numeric_sign(const Coeff& a);

// Whether a is positive: decided for a number (generators that are
// constants); otherwise whether every coefficient of a's numerator and
// denominator is positive, a hint (not a proof) that a is positive for
// positive parameters, to choose between two equally valid forms of one
// antiderivative.
bool looks_positive(const Coeff& a, ExprPool& pool);

}  // namespace quorvane
