#pragma once
// Quotient of two MultiPoly over one variable list, kept in lowest terms with
// a positive coefficient on the denominator's greatest monomial.
#include <expected>
#include <string>
#include <vector>

#include "poly/multipoly.hpp"

namespace quorvane {

struct RationalFunction {
  MultiPoly numer;
  MultiPoly denom;

  // The only normalising constructor; a zero denominator is E-POLY-007.
  static std::expected<RationalFunction, ConversionErrorKind> make(MultiPoly n, MultiPoly d);
  static std::expected<RationalFunction, ConversionErrorKind> from_symbolic(const ExprPool& pool, ExprId numer,
                                                                            ExprId denom, std::vector<ExprId> vars);
  // c/1, built directly.
  static RationalFunction from_constant(const std::vector<ExprId>& vars, int64_t c);

  static std::expected<RationalFunction, ConversionErrorKind> add(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, ConversionErrorKind> sub(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, ConversionErrorKind> mul(RationalFunction a, RationalFunction b);
  static std::expected<RationalFunction, ConversionErrorKind> div(RationalFunction a, RationalFunction b);
  static RationalFunction neg(RationalFunction a);
  static std::expected<RationalFunction, ConversionErrorKind> pow(RationalFunction b, int64_t n);

  std::string fmt() const;
  bool operator==(const RationalFunction&) const = default;
};

}  // namespace quorvane
