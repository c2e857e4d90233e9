/*
 * Maps a differentiation error to its coded form, adding the function's name or depth detail where
 * one is held.
 */
#include "derivative/diff_error.hpp"

#include "errors/kernel_codes.hpp"
#include "errors/wrapped_errors.hpp"

namespace quorvane {

errors::CodedError DiffError::coded() const {
  if (const auto* d = std::get_if<DepthLimit>(&kind)) return errors::coded_depth_limit(d->detail);
  if (const auto* u = std::get_if<UnknownFunction>(&kind)) return errors::coded(errors::kDiffErrors, 0, {u->name});
  if (const auto* u = std::get_if<ForwardUnknownFunction>(&kind))
    return errors::coded(errors::kDiffErrors, 2, {u->name});
  // NonIntegerExponent gives 1 here and ForwardNonIntegerExponent 3; reordering the variant shifts
  // these, and the literals 0 and 2 above must match it.
  return errors::coded(errors::kDiffErrors, kind.index());
}

}  // namespace quorvane
