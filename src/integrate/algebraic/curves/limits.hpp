#pragma once
// The sizes the curve routines take, checked before any work: y^n = P(x)
// with 2 ≤ n ≤ kMaxCurveRootOrder, P nonzero of degree at most
// kMaxCurveDegree, and an integrand Σ c_k·y^k reduced modulo y^n − P whose
// numerators and denominators stay within the same degree.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/fields/ratfn.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

inline constexpr uint64_t kMaxCurveRootOrder = 64;
inline constexpr int64_t kMaxCurveDegree = 512;

// The coded refusal of a curve or integrand outside these sizes; none when it fits.
std::optional<IntegrationError> curve_refusal(uint64_t n, const QPoly& P, const std::vector<RatFn>& coefficients = {});

}  // namespace quorvane
