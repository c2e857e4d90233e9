#pragma once
// Taylor-model rules of the exponential-integral family: the origin-centred
// power series of Ei, Si, Ci, Shi and Chi composed with the argument's model,
// with a rigorous tail, plus γ + log|x| where the function has it.
#include "validated/taylor/series_rule.hpp"

namespace quorvane {

enum class ExpIntegralSeries { Ei = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4 };

TmResult exp_integral_series(const TaylorModel& u, ExpIntegralSeries kind);
TmResult tm_ei(const TaylorModel& u);
TmResult tm_li(const TaylorModel& u);
TmResult tm_ci(const TaylorModel& u);
TmResult tm_chi(const TaylorModel& u);
// A ball containing Euler's constant γ.
ArbBall euler_gamma_ball(uint32_t p);

}  // namespace quorvane
