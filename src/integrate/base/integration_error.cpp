/*
 * Builds budget stops and renders failures: message() and code() each go through coded(), which
 * picks the arguments by kind.
 */
#include "integrate/base/integration_error.hpp"

#include "errors/wrapped_errors.hpp"

namespace quorvane {

IntegrationError IntegrationError::from_budget(const BudgetError& e) {
  IntegrationError stop = not_implemented(std::string(errors::kBudgetMarker) + "[" + e.code() + "] " + e.message());
  stop.budget = e;
  return stop;
}

bool is_budget_failure(const IntegrationError& e) {
  // Decided by the field, so a text that merely starts with the marker does not count.
  return e.budget.has_value();
}

errors::CodedError IntegrationError::coded() const {
  // The enumerator's number itself is passed on, NonElementary as 3, so reordering Kind would
  // change the variant selected.
  const auto variant = static_cast<std::size_t>(kind);
  switch (kind) {
    case Kind::NotImplemented:
    case Kind::NonElementary:
      return errors::coded_integration(variant, {text});
    case Kind::UnsupportedExtension:
      return errors::coded_integration(variant, {std::to_string(degree)});
    case Kind::DivisionByZero:
      break;
  }
  return errors::coded_integration(variant);
}

std::string IntegrationError::message() const { return coded().message; }
std::string IntegrationError::code() const { return coded().code; }

}  // namespace quorvane
