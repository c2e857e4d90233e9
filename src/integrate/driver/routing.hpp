#pragma once
// Which integrator an integrand belongs to before the elementary strategies
// run: radicals go to the algebraic integrator, exponential–logarithmic
// towers to the Risch integrator. The route is also reported in the text of a
// final decline, naming the stage that had the integrand.
#include <cstdint>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

// A "sqrt" call, or a power with a Rational exponent node, reached through
// sums, products, call arguments and power bases.
bool contains_radical(ExprId e, const ExprPool& pool);
// The same, counting only radicals whose radicand depends on x (√2 does not).
bool contains_radical_of(ExprId e, ExprId x, const ExprPool& pool);
// A "cbrt" call whose argument depends on x, reached through sums, products,
// power bases and the arguments of one-argument calls.
bool contains_cbrt(ExprId e, ExprId x, const ExprPool& pool);
// An inverse trigonometric or hyperbolic call reached through sums,
// products, call arguments and both sides of powers.
bool contains_inverse_trig(ExprId e, const ExprPool& pool);
bool is_inverse_trig_head(Head h);

enum class IntegrationRoute : uint8_t { None, Risch, RischThenAlgebraic, Algebraic };

// The route of the table: a radical of x without inverse trigonometric calls goes
// to the algebraic integrator (after the Risch integrator when f is also a
// tower); a tower goes to the Risch integrator. A tower here means f has both
// exponential and logarithmic generators.
IntegrationRoute integration_route(ExprId f, ExprId x, const ExprPool& pool);

// The clause a decline adds for its route ("" for none).
std::string_view route_note(IntegrationRoute route);

}  // namespace quorvane
