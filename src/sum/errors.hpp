#pragma once
// Error values of summation, products and the order-one-and-two recurrences.
// Codes, texts and hints come from the shared code tables, by variant.
#include <cstdint>
#include <string>

#include "errors/coded_error.hpp"

namespace quorvane {

struct SumErrorKind {
  enum Variant : uint8_t { NotHypergeometric, NotGosperSummable, BoundSubstitution };
  Variant variant;
  std::string message;  // for NotHypergeometric and BoundSubstitution

  std::string display() const;
  errors::CodedError coded() const;
};

struct ProductErrorKind {
  enum Variant : uint8_t { UnsupportedShape, FactorisationFailed, NonLinearFactor, BoundSubstitution };
  Variant variant;
  std::string message;  // for UnsupportedShape and BoundSubstitution

  std::string display() const;
  errors::CodedError coded() const;
};

struct LinearRecurrenceErrorKind {
  // UnsupportedRecurrence: an order the solver takes, with a leading
  // coefficient or characteristic roots it does not (`reason` says which).
  enum Variant : uint8_t { UnsupportedOrder, InitialCountMismatch, UnsupportedRecurrence };
  Variant variant;
  uint64_t order = 0;     // UnsupportedOrder
  uint64_t expected = 0;  // InitialCountMismatch
  uint64_t got = 0;
  std::string reason;     // UnsupportedRecurrence

  std::string display() const;
  errors::CodedError coded() const;
};

inline SumErrorKind not_hypergeometric(std::string message) {
  return {SumErrorKind::NotHypergeometric, std::move(message)};
}
inline ProductErrorKind unsupported_product(std::string message) {
  return {ProductErrorKind::UnsupportedShape, std::move(message)};
}

}  // namespace quorvane
