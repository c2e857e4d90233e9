#pragma once
// Power series joined to expressions: the Maclaurin series of an expression
// as a lazy Fps, and a truncated Fps written back as a polynomial with its
// O(.) remainder.
#include <expected>

#include "calculus/fps.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The series borrows `pool`: it must not outlive it.
std::expected<Fps, FpsError> fps_from_expr(ExprId expr, ExprId var, ExprPool& pool);
ExprId fps_to_expr(const Fps& f, ExprId var, uint32_t order, ExprPool& pool);

}  // namespace quorvane
