#pragma once
// Coefficients of the exponential case over a number field K: the integer
// square roots of an expression, and expressions read as polynomials or
// fractions in x over K (structurally: x, the listed radical nodes, numbers,
// sums, products and integer powers; nothing is simplified), and back.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/field/kx_fraction.hpp"

namespace quorvane {

// Appends (n, node) for each sqrt(n), n an Integer ≥ 2 that is no square,
// in walk order (duplicates kept); the argument of a sqrt is not entered.
void collect_integer_sqrts(ExprId e, const ExprPool& pool, std::vector<std::pair<int64_t, ExprId>>& out);

// e as a polynomial in x over K, the nodes of images standing for their
// elements; a negative power only of a nonzero constant.
std::optional<KPoly> expr_to_kx_poly(ExprId e, ExprId x, const KTable& images, const NumberField& k,
                                     const ExprPool& pool);
// The same with the single square-root node s ↦ t, K = Q[t]/(t² − n).
std::optional<KPoly> expr_to_sqrt_kx_poly(ExprId e, ExprId x, ExprId s, const NumberField& k, const ExprPool& pool);
std::optional<KFrac> expr_to_sqrt_kx_fraction(ExprId e, ExprId x, ExprId s, const NumberField& k,
                                              const ExprPool& pool);

// Σ e_i·x^i over Q(√n), e_i = c_i0 + c_i1·s.
ExprId sqrt_kpoly_to_expr(const KPoly& p, ExprId x, ExprId s, ExprPool& pool);
ExprId sqrt_kfrac_to_expr(const KPoly& num, const KPoly& den, ExprId x, ExprId s, ExprPool& pool);

}  // namespace quorvane
