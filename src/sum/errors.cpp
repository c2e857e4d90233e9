/*
 * Turns the error structs of summation, products and recurrences into coded errors. Each coded()
 * uses its variant as the index into a shared table and passes along the fields that variant fills
 * in; display() is the message of that result, so the two cannot disagree.
 */
#include "sum/errors.hpp"

#include "errors/analysis_codes.hpp"

namespace quorvane {

errors::CodedError SumErrorKind::coded() const {
  if (variant == NotGosperSummable) return errors::coded(errors::kSumErrors, variant);
  return errors::coded(errors::kSumErrors, variant, {message});
}

std::string SumErrorKind::display() const { return coded().message; }

errors::CodedError ProductErrorKind::coded() const {
  if (variant == UnsupportedShape || variant == BoundSubstitution)
    return errors::coded(errors::kProductErrors, variant, {message});
  return errors::coded(errors::kProductErrors, variant);
}

std::string ProductErrorKind::display() const { return coded().message; }

errors::CodedError LinearRecurrenceErrorKind::coded() const {
  if (variant == UnsupportedRecurrence) return errors::coded(errors::kLinearRecurrenceErrors, variant, {reason});
  if (variant == UnsupportedOrder) {
    const std::string o = std::to_string(order);
    return errors::coded(errors::kLinearRecurrenceErrors, variant, {o});
  }
  // InitialCountMismatch is what remains here; its arguments go in the order expected, then got.
  const std::string e = std::to_string(expected), g = std::to_string(got);
  return errors::coded(errors::kLinearRecurrenceErrors, variant, {e, g});
}

std::string LinearRecurrenceErrorKind::display() const { return coded().message; }

}  // namespace quorvane
