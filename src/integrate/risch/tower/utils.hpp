#pragma once
// Small expression operations shared by the cases of the tower integrator.
// None simplifies its result, fails or polls the budget. (The power of an
// expression to a machine integer, `expr_pow_i64`, is the driver's.)
#include <optional>
#include <utility>

#include <gmpxx.h>

#include "kernel/pool.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// c·e, or e alone when c is the integer 1.
ExprId coeff_mul(ExprId c, ExprId e, ExprPool& pool);

// Whether s occurs in e through sums, products, powers and call arguments
// (other kinds are not entered).
inline bool contains_subexpr(ExprId e, ExprId s, const ExprPool& pool) { return !is_free_of(e, s, pool); }

// (free, dependent) with e = free·dependent: the factors of a product free of
// x and the others; the input node itself when no factor is free.
std::pair<ExprId, ExprId> split_free_factor(ExprId e, ExprId x, ExprPool& pool);

// numerator/denominator in x; a denominator that is empty or the constant 1
// is left out, any other one (constants too) stays as its power −1.
ExprId qfrac_to_expr(const QPoly& numerator, const QPoly& denominator, ExprId x, ExprPool& pool);

// (c, v) when term = c·log(v) with c a rational number (the factors of a
// product: numbers and exactly one log call); none otherwise.
std::optional<std::pair<mpq_class, ExprId>> rational_times_log(ExprId term, const ExprPool& pool);

}  // namespace quorvane
