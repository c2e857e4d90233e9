#pragma once
// The depth guard. Walkers that recurse once per level of nesting stay within
// kDepthLimit levels; deeper input is refused before the walk starts, so no
// input can overflow the C stack.
#include <cstdint>
#include <expected>
#include <string>

namespace quorvane {

inline constexpr uint32_t kDepthLimit = 2048;

struct DepthLimitExceeded {
  uint32_t depth;
  uint32_t limit;
  std::string message() const;
};

inline std::expected<void, DepthLimitExceeded> check_depth(uint32_t depth) {
  if (depth > kDepthLimit) return std::unexpected(DepthLimitExceeded{depth, kDepthLimit});
  return {};
}

}  // namespace quorvane
