#pragma once
// Pool expressions of polynomials and fractions in q, q^n and q^k.
#include "kernel/pool.hpp"
#include "qholonomic/qpoly3.hpp"

namespace quorvane::qholonomic {

struct QSymbols {
  ExprId q, n, k;
};

ExprId zpoly_to_expr(ExprPool& pool, const QSymbols& s, const ZPoly& p);
ExprId qfrac_to_expr(ExprPool& pool, const QSymbols& s, const QFrac& f);

}  // namespace quorvane::qholonomic
