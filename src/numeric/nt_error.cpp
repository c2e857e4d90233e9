/*
 * Builds an error's coded form from the number-theory table, passing the text only for variants
 * that carry one; the message comes from that form.
 */
#include "numeric/nt_error.hpp"

#include "errors/polynomial_codes.hpp"

namespace quorvane {

errors::CodedError NumberTheoryErrorKind::coded() const {
  if (variant == InvalidInput || variant == OutOfDomain || variant == SearchCap)
    return errors::coded(errors::kNumberTheoryErrors, variant, {text});
  return errors::coded(errors::kNumberTheoryErrors, variant);
}

std::string NumberTheoryErrorKind::message() const { return coded().message; }

}  // namespace quorvane
