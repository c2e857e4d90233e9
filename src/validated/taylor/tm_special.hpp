#pragma once
// Taylor-model rules for erf, erfc and the Bessel functions J0 and J1.
#include "validated/taylor/series_rule.hpp"

namespace quorvane {

TmResult tm_erf(const TaylorModel& x);
TmResult tm_erfc(const TaylorModel& x);
TmResult tm_bessel_j(const TaylorModel& x, int order);

}  // namespace quorvane

namespace quorvane {

// The principal branch of Lambert W, analytic for x > -1/e.
TmResult tm_lambert_w(const TaylorModel& x);

}  // namespace quorvane

namespace quorvane {

// Li2 on (-inf, 1), and the Fresnel integrals S (is_sine) and C.
TmResult tm_dilog(const TaylorModel& x);
TmResult tm_fresnel(const TaylorModel& x, bool is_sine);

}  // namespace quorvane
