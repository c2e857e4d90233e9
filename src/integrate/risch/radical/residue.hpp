#pragma once
// A proof that Σ c_i·y^i, y^n = A, has no elementary antiderivative over one
// transcendental level K(θ), K = Q(x). With L the common θ-denominator of the
// c_i and G/L the integrand, the residues at the places over the roots of L
// are the roots of
//   R(z) = res_θ(res_y(G − z·D(L), y^n − A), L).
// An elementary antiderivative makes every residue a constant, hence every
// ratio of two coefficients of R a rational number; a ratio that is not
// constant proves non-elementarity.
//
// The residues are only those roots when every place over L is unramified
// and the pole there simple: L squarefree and (for exp) prime to θ, A a
// polynomial in θ prime to L, and y^n − A irreducible (A squarefree of
// positive degree in θ). Anything else, and anything too large, is no proof.
#include <cstdint>
#include <vector>

#include "integrate/risch/fields/texpr.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Largest n·deg L (the degree of R in z) the test takes on.
inline constexpr uint64_t kMaxResidueDegree = 24;

// True only on a proof. c_i belongs to y^i; θ is exp(q) or log(q) with q a
// non-constant polynomial over Q. Polls the budget (BudgetExhausted).
bool radical_residue_criterion(const std::vector<TExpr>& c, const TExpr& A, ExprId theta, int64_t n, ExprId x,
                               ExprPool& pool);

}  // namespace quorvane
