#pragma once
// Error values of the polynomial layer. Codes, display texts and hints come
// from the shared code tables, by the position of the variant.
#include <cstdint>
#include <optional>
#include <string>

#include "errors/coded_error.hpp"

namespace quorvane {

// Why an expression is not a polynomial (or rational function) as asked.
struct ConversionErrorKind {
  enum Variant : uint8_t {
    UnexpectedSymbol,
    NonIntegerCoefficient,
    NegativeExponent,
    ExponentTooLarge,
    NonConstantExponent,
    FunctionInPolynomial,
    ZeroDenominator,
    ResultTooLarge,  // degree, term count or coefficient size past the caps
  };
  Variant variant;
  std::string name;  // the symbol or function named by variants 0 and 5

  std::string code() const;
  std::string message() const;
  std::optional<std::string> remediation() const;
  errors::CodedError coded() const;
  bool operator==(const ConversionErrorKind&) const = default;
};

enum class FactorErrorKind : uint8_t { ZeroPolynomial, ModulusTooSmall, FlintFailure };

std::string code(FactorErrorKind e);
std::string message(FactorErrorKind e);
std::optional<std::string> remediation(FactorErrorKind e);
errors::CodedError coded(FactorErrorKind e);

}  // namespace quorvane
