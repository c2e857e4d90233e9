#pragma once
// Rational functions of sin x, cos x and tan x with a trigonometric
// denominator: the tangent half-angle substitution t = tan(x/2) turns them
// into rational functions of t, integrated by the driver; the answer, written
// back in tan(x/2), passes the verification gate. Those even in (sin x, cos x)
// are rational functions of t = tan x as well, of half the degree, which the
// rational integrator often takes where the half-angle form is out of its
// reach (1/(1 + cos² x) is 1/(2 + t²) in tan x, a quartic in tan(x/2)).
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Whether a sum with sin x, cos x or tan x in it is raised to a negative integer power somewhere in e.
bool has_trig_denominator(ExprId e, ExprId x, const ExprPool& pool);

// Whether f, a rational function of sin x, cos x and tan x with a
// trigonometric denominator, has f(x)·dx unchanged by x → −x or x → π − x:
// then it is a rational function of cos x or of sin x times that one's
// derivative, and u-substitution gives a smaller answer than the half angle
// (cos x/(1 + sin² x) is atan(sin x)). Read at sample points: it only orders
// the rules, whose answers pass the gate either way.
bool sine_or_cosine_substitution_fits(ExprId f, ExprId x, const ExprPool& pool);

StrategyOutcome weierstrass_rule(ExprId f, ExprId x, IntegrationContext& ctx);
// The substitution t = tan x for f with a trigonometric denominator (a product
// too) that is even in (sin x, cos x); declined for any other f.
StrategyOutcome tangent_rule(ExprId f, ExprId x, IntegrationContext& ctx);
// The substitution t = tanh x for a rational function of sinh x, cosh x and
// tanh x with a hyperbolic denominator that is even in (sinh x, cosh x):
// 1/(cosh⁸ x + 1) is (1 − t²)³/(1 + (1 − t²)⁴) in t, where its exponential
// form is of degree 16. The answer is real and continuous where f is.
StrategyOutcome hyperbolic_tangent_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
