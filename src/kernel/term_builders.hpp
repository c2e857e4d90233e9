#pragma once
// Small builders that turn data of other subsystems into raw expressions:
// one term of a multivariate integer polynomial, negations, and the square
// identities of the trigonometric and hyperbolic generator substitutions.
// They create nodes only and never simplify.
#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <span>

#include "kernel/pool.hpp"

namespace quorvane {

// coefficient · Π vars[i]^exponents[i]; a coefficient 1 is left out, other
// coefficients (−1 included) come first; positions past vars are skipped.
// `one` is the pool's Integer 1, returned for a term without factors.
ExprId multipoly_term_to_expr(std::span<const uint32_t> exponents, const mpz_class& coefficient,
                              std::span<const ExprId> vars, ExprId one, ExprPool& pool);

// The product node of −1 and x.
ExprId minus_one_times(ExprId x, ExprPool& pool);

// −e with the sign carried into every term of a sum (recursively), each
// other node multiplied by −1: a residual F′ − f keeps f's terms side by side
// with F′'s, where the simplifier cancels them one by one.
ExprId negate_expr(ExprId e, ExprPool& pool);

// The square of the companion function of generator kind 0 to 12, in terms of
// the substitution variable t (kind 12 has none).
std::optional<ExprId> square_identity(int kind, ExprId t, ExprPool& pool);

}  // namespace quorvane
