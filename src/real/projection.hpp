#pragma once
// CAD projection and the base of lifting. The projection first replaces the
// inputs by a square-free, pairwise coprime basis (their distinct irreducible
// factors), so that no discriminant or resultant vanishes identically, then
// takes coefficients, discriminants and pairwise resultants in the eliminated
// variable. Coefficients are taken from the leading one down to the first
// non-zero constant: on a cell where they are sign-invariant the degree is
// then invariant, and a polynomial vanishing identically over the cell is
// seen at its sample point. Factors free of that variable pass through.
#include <vector>

#include "kernel/pool.hpp"
#include "poly/multipoly.hpp"
#include "poly/real_roots.hpp"
#include "real/cad_error.hpp"

namespace quorvane::real {

inline constexpr uint64_t kMaxProjectionDegree = 128;
inline constexpr size_t kMaxProjectionTerms = 600;
inline constexpr size_t kMaxBasis = 24;

// Inputs over one variable list; the results do not use `slot`.
CadResult<std::vector<MultiPoly>> project(const std::vector<MultiPoly>& polys, size_t slot = 0);

// The irreducible factors (up to sign, without constants) of polynomials over
// one variable list, added to `basis` when new.
CadResult<void> add_factors(std::vector<MultiPoly>& basis, const std::vector<MultiPoly>& polys);

// The full projection of polynomials over the variables x1 … xn (slot i is
// x_{i+1}): level k holds the basis polynomials whose last variable is x_k.
CadResult<std::vector<std::vector<MultiPoly>>> projection_levels(const std::vector<MultiPoly>& polys, size_t n);

// The slot of the last variable a polynomial uses (+1); 0 for a constant.
size_t poly_level(const MultiPoly& p);

// The Python-facing forms: expressions in, expressions (ascending id, no
// repeats) or isolating intervals out. Rational coefficients are cleared.
CadResult<std::vector<ExprId>> cad_project(const std::vector<ExprId>& polys, ExprId elim_var, ExprPool& pool);
CadResult<std::vector<RootInterval>> cad_lift(const std::vector<ExprId>& polys, ExprId main_var,
                                              const ExprPool& pool);

}  // namespace quorvane::real
