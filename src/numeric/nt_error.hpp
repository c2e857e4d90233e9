#pragma once
// The error of the integer number-theory operations. The first two variants
// and SearchCap carry their message text; Budget carries the budget failure
// that stopped a search and is raised as BudgetExceededError.
#include <cstdint>
#include <optional>
#include <string>

#include "budget/budget.hpp"
#include "errors/coded_error.hpp"

namespace quorvane {

struct NumberTheoryErrorKind {
  enum Variant : uint8_t {
    InvalidInput,
    OutOfDomain,
    NoSolution,
    NotPrime,
    UnsupportedRootDegree,
    SearchCap,
    Budget,
  };
  Variant variant;
  std::string text;                   // InvalidInput, OutOfDomain, SearchCap
  std::optional<BudgetError> budget;  // Budget

  static NumberTheoryErrorKind invalid(std::string t) { return {InvalidInput, std::move(t), {}}; }
  static NumberTheoryErrorKind domain(std::string t) { return {OutOfDomain, std::move(t), {}}; }
  static NumberTheoryErrorKind cap(std::string t) { return {SearchCap, std::move(t), {}}; }
  static NumberTheoryErrorKind of(Variant v) { return {v, {}, {}}; }
  static NumberTheoryErrorKind stopped(BudgetError e) { return {Budget, {}, std::move(e)}; }

  std::string message() const;
  errors::CodedError coded() const;
};

}  // namespace quorvane
