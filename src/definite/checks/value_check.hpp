#pragma once
// An independent numeric check of a definite integral's value: a rigorous
// quadrature enclosure of the same integral (finite numeric bounds, or a
// rational integrand over the real line or, when even, over a half line).
// The check is numeric only, and the verdict says so.
#include <cstdint>

#include "kernel/pool.hpp"

namespace quorvane {

enum class DefiniteCheck : uint8_t {
  Enclosed = 0,    // the value lies in a rigorous enclosure of the integral
  Disagrees = 1,   // it lies outside
  Unchecked = 2,   // no enclosure could be computed
};

DefiniteCheck check_definite_value(ExprId value, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
