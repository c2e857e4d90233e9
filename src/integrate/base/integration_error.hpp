#pragma once
// The one failure type of every integration routine and its two result
// shapes. A budget stop carries its BudgetError, so that no caller can mistake
// it for "cannot integrate"; its text starts with kBudgetMarker and the
// bracketed budget code, which the Python layer reads to raise the budget error.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "budget/budget.hpp"
#include "errors/coded_error.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

struct IntegrationError {
  enum class Kind : uint32_t { NotImplemented = 0, DivisionByZero = 1, UnsupportedExtension = 2, NonElementary = 3 };
  Kind kind = Kind::NotImplemented;
  uint32_t degree = 0;  // UnsupportedExtension only
  std::string text;     // NotImplemented and NonElementary only
  // Set when the budget or the cancel flag stopped the work (kind NotImplemented).
  std::optional<BudgetError> budget;

  static IntegrationError not_implemented(std::string why) { return {Kind::NotImplemented, 0, std::move(why)}; }
  static IntegrationError non_elementary(std::string why) { return {Kind::NonElementary, 0, std::move(why)}; }
  static IntegrationError from_budget(const BudgetError& e);

  std::string message() const;
  // "E-INT-00n", or the budget code read from a marked text.
  std::string code() const;
  // The coded error the Python layer raises (BudgetExceededError for a budget failure).
  errors::CodedError coded() const;
};

bool is_budget_failure(const IntegrationError& e);

// Tags 0 and 1 are shared: a strategy outcome that did not decline is passed
// upward unchanged.
struct Declined {};
using IntegrationResult = std::variant<DerivedExpr, IntegrationError>;
using StrategyOutcome = std::variant<DerivedExpr, IntegrationError, Declined>;

}  // namespace quorvane
