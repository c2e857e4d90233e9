#pragma once
// ∫ f dx for f with radicals nested in radicals, through the substitution
// that rationalises the innermost ones: t = R^(1/n) for radicals of one
// linear-over-linear radicand R (√(1 + √x): x = t², √(1 + t)), or Euler's
// t = s·x + √Q for a quadratic Q with leading coefficient s², s rational
// (√(x + √(x² + 1)): x = (t² − 1)/(2t), √t). The outer radicals become
// radicals of rational functions of t, and the integral in t goes back to the
// driver, whose stages take one radical of a polynomial in t.
#include "integrate/base/integration_context.hpp"

namespace quorvane {

StrategyOutcome integrate_nested_radicals(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
