#pragma once
// Exact objects of the Q(n) layer as canonical (unsimplified) pool expressions.
#include "holonomic/qnk_frac.hpp"
#include "kernel/pool.hpp"

namespace quorvane::holonomic {

ExprId ratunipoly_to_expr(ExprPool& pool, ExprId var, const QPoly& p);
ExprId ratunifrac_to_expr(ExprPool& pool, ExprId var, const RatUniFrac& f);
ExprId qnpoly_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnPoly& p);
ExprId qnkfrac_to_expr(ExprPool& pool, ExprId n, ExprId k, const QnkFrac& f);

}  // namespace quorvane::holonomic
