#pragma once
// exp and sin at a point for precisions up to 256 bits, without MPFR's own
// transcendental functions: the argument is reduced by a multiple of log 2 or
// π/2 and by two or three table angles, and a short Taylor series finishes.
// Each answer carries a rigorous bound of its error.
#include <cstdint>
#include <optional>

#include "validated/inline_float.hpp"
#include "validated/mag_bound.hpp"

namespace quorvane {

// An approximation of f(m) with |value - f(m)| <= err.
struct PointValue {
  InlineFloat value;
  MagBound err;
};

// The largest target precision the kernels serve; beyond it, or for
// |m| >= 2^19, they give none.
inline constexpr uint32_t kPointKernelMaxPrec = 256;

// exp(m), with error below |exp(m)|·2^-(p+20).
std::optional<PointValue> exp_point(mpfr_srcptr m, uint32_t p);

// sin(m + quarters·π/2) (quarters = 1 gives cos m), with error below
// 2^-(p+20). None as well when the value is below 2^-24 in magnitude, where an
// absolute error bound would lose relative accuracy.
std::optional<PointValue> sin_point(mpfr_srcptr m, uint32_t p, unsigned quarters);

}  // namespace quorvane
