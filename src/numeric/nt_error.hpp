#pragma once
// The error of the integer number-theory operations. The first two variants
// and SearchCap carry their message text. A search stopped by the budget or
// the cancel flag unwinds as BudgetExhausted (budget/budget.hpp) instead.
#include <cstdint>
#include <string>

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
  };
  Variant variant;
  std::string text;  // InvalidInput, OutOfDomain, SearchCap

  static NumberTheoryErrorKind invalid(std::string t) { return {InvalidInput, std::move(t)}; }
  static NumberTheoryErrorKind domain(std::string t) { return {OutOfDomain, std::move(t)}; }
  static NumberTheoryErrorKind cap(std::string t) { return {SearchCap, std::move(t)}; }
  static NumberTheoryErrorKind of(Variant v) { return {v, {}}; }

  std::string message() const;
  errors::CodedError coded() const;
};

}  // namespace quorvane
