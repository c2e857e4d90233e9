/*
 * Words the refusal so that it names both the depth found and the limit.
 */
#include "base/depth_guard.hpp"

#include <fmt/format.h>

namespace quorvane {

std::string DepthLimitExceeded::message() const {
  return fmt::format(
      "expression nesting depth {} exceeds the limit of {}; recursing over it would overflow the stack", depth,
      limit);
}

}  // namespace quorvane
