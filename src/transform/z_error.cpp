/*
 * Maps a Z transform error to a coded error, the enumerator's number being the variant index, and
 * takes the message from that result.
 */
#include "transform/z_error.hpp"

#include "errors/analysis_codes.hpp"

namespace quorvane {

errors::CodedError ZTransformError::coded() const {
  const auto variant = static_cast<std::size_t>(kind);
  if (kind == Kind::SameVariable) return errors::coded(errors::kZTransformErrors, variant);
  return errors::coded(errors::kZTransformErrors, variant, {text});
}

std::string ZTransformError::message() const { return coded().message; }

}  // namespace quorvane
