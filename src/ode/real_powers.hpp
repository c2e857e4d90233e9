#pragma once
// A first-order family written so that it is real on both sides of the zero of
// a linear factor. A power u^r of a factor u affine in x, r not an integer, has
// no real value where u < 0, and there the real solutions are multiples of
// (−u)^r, which no real constant times u^r reaches: |u|^r holds both sides.
#include <optional>

#include "ode/dsolve_types.hpp"

namespace quorvane::ode {

// e with every power of a factor u affine in x whose exponent is free of x and
// not an integer taken of |u|: u^r, √u and exp(k·log u + s) (k free of x)
// become |u|^r, |u|^(1/2) and |u|^k·exp(s). Powers of one base in a product
// are merged first (x^(1/2)·√x³ is x² at every x ≠ 0, as principal powers), so
// that a whole total keeps its sign. None when no power was taken of |u|. The
// caller verifies the result.
std::optional<ExprId> affine_powers_as_abs(ExprId e, ExprId x, ExprPool& pool);

}  // namespace quorvane::ode
