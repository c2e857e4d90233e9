/*
 * Turns the polynomial layer's error values into code, message and hint by using the enumerator's
 * value as a row index into a shared table. Enumerators and table rows must therefore change
 * together, or an error shows another one's text.
 */
#include "poly/errors.hpp"

#include "errors/polynomial_codes.hpp"

namespace quorvane {

errors::CodedError ConversionErrorKind::coded() const {
  // Only these two variants pass `name` on as a text argument.
  if (variant == UnexpectedSymbol || variant == FunctionInPolynomial)
    return errors::coded(errors::kConversionErrors, variant, {name});
  return errors::coded(errors::kConversionErrors, variant);
}

std::string ConversionErrorKind::code() const { return std::string(errors::kConversionErrors.row(variant).code); }
std::string ConversionErrorKind::message() const { return coded().message; }
std::optional<std::string> ConversionErrorKind::remediation() const { return coded().remediation; }

errors::CodedError coded(FactorErrorKind e) { return errors::coded(errors::kFactorErrors, size_t(e)); }
std::string code(FactorErrorKind e) { return coded(e).code; }
std::string message(FactorErrorKind e) { return coded(e).message; }
std::optional<std::string> remediation(FactorErrorKind e) { return coded(e).remediation; }

}  // namespace quorvane
