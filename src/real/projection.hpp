#pragma once
// CAD projection and the base of lifting. The projection first replaces the
// inputs by a square-free, pairwise coprime basis (their distinct irreducible
// factors), so that no discriminant or resultant vanishes identically, then
// takes leading coefficients, discriminants and pairwise resultants in the
// eliminated variable. Factors free of that variable pass through unchanged.
#include <vector>

#include "kernel/pool.hpp"
#include "poly/multipoly.hpp"
#include "poly/real_roots.hpp"
#include "real/cad_error.hpp"

namespace quorvane::real {

inline constexpr uint64_t kMaxProjectionDegree = 48;
inline constexpr size_t kMaxProjectionTerms = 600;
inline constexpr size_t kMaxBasis = 24;

// Inputs over one variable list whose slot 0 is the eliminated variable; the
// results do not use slot 0.
CadResult<std::vector<MultiPoly>> project(const std::vector<MultiPoly>& polys);

// The Python-facing forms: expressions in, expressions (ascending id, no
// repeats) or isolating intervals out. Rational coefficients are cleared.
CadResult<std::vector<ExprId>> cad_project(const std::vector<ExprId>& polys, ExprId elim_var, ExprPool& pool);
CadResult<std::vector<RootInterval>> cad_lift(const std::vector<ExprId>& polys, ExprId main_var,
                                              const ExprPool& pool);

}  // namespace quorvane::real
