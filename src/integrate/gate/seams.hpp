#pragma once
// The last check of an answer: an antiderivative is continuous wherever the
// integrand is finite. Two forms jump where it is: a tangent written back
// from t = tan θ (√(1 + tan²x) is |sec x|, whose sign turns at π/2), and the
// root of a square that turns sign divided by it (√(x⁴ − 2x² + 1)/(1 − x²) is
// the sign of 1 − x², turning at ±1). Each is looked at beside the points
// where it may jump.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Whether f is finite just beside x = c on both sides (doubles, with the
// primitive registry's functions).
bool finite_beside(ExprId f, ExprId x, double c, const ExprPool& pool);

// A point beside which f is finite while F jumps or has no value: a pole of
// a tan, cot, sec or csc of an argument affine in x in F (over three
// periods), or a real root of a square factor that turns sign under a square
// root of a polynomial in F. None when F has no such point.
std::optional<double> answer_seam(ExprId F, ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
