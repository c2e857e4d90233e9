#pragma once
// The error value of validated numerics. Only the domain violation exists so
// far; the Taylor-model variants join it with the evaluator that raises them.
#include <string>
#include <variant>

#include "errors/algebra_codes.hpp"

namespace quorvane {

struct ValidatedError {
  struct DomainViolation {
    std::string text;
  };
  std::variant<DomainViolation> kind;

  // Position in the validated-numerics code table.
  size_t variant_index() const { return 2; }
  std::string code() const { return std::string(errors::kValidatedRows[variant_index()].code); }
  std::string message() const { return "domain violation on the box: " + std::get<DomainViolation>(kind).text; }
};

}  // namespace quorvane
