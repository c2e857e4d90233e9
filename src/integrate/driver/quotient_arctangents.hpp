#pragma once
// atan(N/D) in an answer jumps by π where D passes through 0 and N does not,
// though the integrand may be real and finite there (the elliptic-logarithm
// and generator-substitution answers carry such quotients). Its derivative is
// that of the angle of z = D + i·N, which four half-angle forms write with a
// cut along one half axis each: 2·atan(N/(|z| + D)) (cut where z < 0),
// 2·atan(D/(|z| − N)), 2·atan(−D/(|z| + N)) and 2·atan(−N/(|z| − D)); one
// whose cut z does not cross where f is real and finite is continuous there.
// z may first be scaled by a real factor that takes its poles away, and
// turned by e^(−i·k·x) when its angle drifts along the line (the form is then
// k·x plus the angle of the turned z).
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"

namespace quorvane {

// F with each arctangent of an x-dependent quotient that jumps along the
// real line where f is real and finite replaced by a form without the jump,
// found by sampling z along a grid, when the gate accepts the result; F
// itself otherwise, or when F has symbols besides x.
DerivedExpr continuous_quotient_arctangents(ExprId F, ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
