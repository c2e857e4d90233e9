#pragma once
// ∫_a^b f dx in closed form. Over the whole real line the residue route
// answers first; otherwise (and when it declines) the fundamental theorem
// F(b) − F(a) is applied, but only after the scans for poles, blow-ups and
// discontinuities of F have found nothing. Every refusal is a NotImplemented
// text that says what was found; an answer's side conditions leave tidied
// (each once, on the parameters only, none the domains decide).
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

IntegrationResult integrate_definite(ExprId f, ExprId x, ExprId lower, ExprId upper, ExprPool& pool);
IntegrationResult integrate_by_fundamental_theorem(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
