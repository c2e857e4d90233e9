#pragma once
// tan(v/2) written as sin v/(1 + cos v) (the same function wherever tan(v/2)
// is defined) when e also holds a trigonometric function of another angle.
// The half-angle route answers in tan(x/2); by parts multiplies such an
// answer by sines and cosines of x, and the product of two angles is a
// rational function of sin x and cos x only once written in one.
#include "kernel/pool.hpp"

namespace quorvane {

ExprId whole_angle_tangents(ExprId e, ExprId x, ExprPool& pool);

}  // namespace quorvane
