#pragma once
// How the integration dispatcher was entered on this thread: 0 at top level,
// 1 while the integrand of a genus-0 substitution is integrated, 2 inside a
// u-substitution, a rationalising substitution or a re-entry of the
// dispatcher. The substitutions set it for their extent; rational
// integration reads it to decide whether it may answer with sums over roots.
#include <cstdint>

namespace quorvane {

uint8_t integration_nesting_mode();

class NestingModeScope {
 public:
  explicit NestingModeScope(uint8_t mode);
  ~NestingModeScope();
  NestingModeScope(const NestingModeScope&) = delete;
  NestingModeScope& operator=(const NestingModeScope&) = delete;

 private:
  uint8_t saved_;
};

}  // namespace quorvane
