/*
 * Builds the two coded refusals of the fraction conversion; only the size refusal carries a text.
 */
#include "integrate/field/fraction_walk.hpp"

namespace quorvane {

errors::CodedError fraction_too_large(const std::string& what) {
  return errors::coded(errors::kIntegrationErrors, 0, {what});
}

errors::CodedError fraction_zero_denominator() { return errors::coded(errors::kIntegrationErrors, 1); }

}  // namespace quorvane
