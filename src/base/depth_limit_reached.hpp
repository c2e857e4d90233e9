#pragma once
// The depth guard's refusal thrown from inside a walk that cannot go deeper
// (a deep rewrite whose next stack segment cannot be had). The binding layer
// raises it as the depth error, like a refusal returned before the walk.
#include <stdexcept>

#include "base/depth_guard.hpp"

namespace quorvane {

class DepthLimitReached : public std::runtime_error {
 public:
  explicit DepthLimitReached(DepthLimitExceeded d) : std::runtime_error(d.message()), detail(d) {}
  DepthLimitExceeded detail;
};

}  // namespace quorvane
