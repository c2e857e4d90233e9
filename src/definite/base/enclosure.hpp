#pragma once
// A rigorous enclosure of ∫ N/D over the real line (D without real roots,
// deg D ≥ deg N + 2): validated quadrature on [−1, 1] and on the two tails
// mapped onto [0, 1] by x = ±1/t.
#include <optional>
#include <utility>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

std::optional<std::pair<double, double>> real_line_enclosure(const QPoly& n, const QPoly& d, ExprId x,
                                                             ExprPool& pool);
// N/D as an expression in x (N itself when D is the constant 1).
ExprId rational_function_expr(const QPoly& n, const QPoly& d, ExprId x, ExprPool& pool);
// x^k · P.
QPoly shift_poly(const QPoly& p, size_t k);

}  // namespace quorvane
