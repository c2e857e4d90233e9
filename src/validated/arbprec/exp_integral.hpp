#pragma once
// Ei, Si, Ci, Shi, Chi and li at arbitrary precision by their power series,
// with enough guard bits to absorb the cancellation of alternating terms.
#include <optional>

#include "validated/arbprec/mid_rad.hpp"

namespace quorvane {

enum class ExpIntegralKind : int { Ei = 0, Si = 1, Ci = 2, Shi = 3, Chi = 4 };

// Value at p bits with its error radius; none at singular or out-of-domain
// points, for non-finite x, past 2048 guard bits of cancellation, or when the
// series has not converged after 4096 terms. p must be positive.
std::optional<MidRad> exp_integral_series_mpfr(ExpIntegralKind kind, mpfr_srcptr x, uint32_t p);

// li(x) = Ei(log x) for x >= 0; (0, 0) at 0, none at 1 and for x < 0.
std::optional<MidRad> li_series_mpfr(mpfr_srcptr x, uint32_t p);

}  // namespace quorvane
