#pragma once
// Taylor-model rules for exp, log, the reciprocal and sqrt, and the quotient
// of two models.
#include "validated/taylor/series_rule.hpp"

namespace quorvane {

TmResult tm_exp(const TaylorModel& x);
TmResult tm_log(const TaylorModel& x);
TmResult tm_reciprocal(const TaylorModel& x);
TmResult tm_sqrt(const TaylorModel& x);
TmResult tm_div(const TaylorModel& a, const TaylorModel& b);

}  // namespace quorvane
