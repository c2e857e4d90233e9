#pragma once
// Whether a candidate antiderivative from a substitution strategy is
// accepted: it holds no placeholder, and the driver's residual certification
// accepts it at sample points chosen in runs of the real line where the
// radicand is safely positive (safely away from 0, when the integrand takes
// its real cube root) and the integrand moderate, and it is defined
// and continuous along those runs. Symbols other than x are bound to exact
// values of both signs, one assignment at a time.
#include <initializer_list>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

// R: the radicand the strategy worked with; it picks the sampled region.
// A budget stop or a cancel unwinds (BudgetExhausted).
bool certify_candidate(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool);

// The candidate rewritten as A/D + (B/D)·√R where it is a rational function
// of x and √R, when that form is accepted; else F when it is; else none.
std::optional<ExprId> polish_and_certify(ExprId F, ExprId f, ExprId R, ExprId x, ExprPool& pool);

// The points of the certification grids (half-widths 6, 60 and 600) where
// R exceeds 0.001 (|R| does, when f holds cbrt(R)) and f is finite and below
// 1e6 in magnitude: where a candidate is sampled. f and R free of symbols other than x.
std::vector<double> admissible_grid_points(ExprId f, ExprId R, ExprId x, ExprPool& pool);

// Exact values for the symbols of `exprs` other than x, alternating in sign
// so that two assignments give every parameter both signs (declared positive
// ones stay positive); one assignment when there is no parameter. pi takes
// its double in each, never a sampled value; the imaginary unit none.
std::vector<SubsMap> parameter_assignments(std::initializer_list<ExprId> exprs, ExprId x, ExprPool& pool);

// Whether e holds a placeholder of the substitutions: a symbol named
// "$euler…", "$param…" or "$arcsin…".
bool contains_placeholder(ExprId e, const ExprPool& pool);

}  // namespace quorvane
