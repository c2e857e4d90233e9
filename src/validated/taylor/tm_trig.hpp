#pragma once
// Taylor-model rules for the trigonometric functions and their inverses.
#include "validated/taylor/series_rule.hpp"

namespace quorvane {

TmResult tm_sin_cos(const TaylorModel& x, bool is_sine);
TmResult tm_tan(const TaylorModel& x);
TmResult tm_asin(const TaylorModel& x);
TmResult tm_acos(const TaylorModel& x);
TmResult tm_atan(const TaylorModel& x);

}  // namespace quorvane
