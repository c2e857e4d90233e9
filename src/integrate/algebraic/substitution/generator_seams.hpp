#pragma once
// Where an answer found through t = g(u), u = c1·x + c0, may have no value or
// jump while the integrand is finite. Written back, t is g(u), which has no
// value at the poles of g (tan u at u = π/2 + kπ): √(1 + t²) there is |sec u|,
// and −2√(2 + 3t² + t⁴)/(1 + t²) has no value where −2√(1 + cos² u) has one.
// A candidate corrected by the sign of a square factor w it took out of a
// root (w/√(w²)) has none where w vanishes. These are the points; whether an
// answer holds there is asked of the one seam check (integrate/gate/seams).
#include <gmpxx.h>

#include <optional>
#include <vector>

#include "integrate/algebraic/substitution/generator_subst_reduce.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The exact points x of the poles of g(u) over three of its periods; none
// where g has no real pole.
std::vector<ExprId> generator_pole_points(GeneratorKind kind, ExprId u, const mpq_class& c0, const mpq_class& c1,
                                          ExprPool& pool);

// The points x (in doubles) over one period where g(u) takes the real roots
// of the polynomial numerator of w(t).
std::vector<double> generator_preimages(GeneratorKind kind, ExprId u, const mpq_class& c0, const mpq_class& c1,
                                        ExprId w, ExprId t, ExprPool& pool);

}  // namespace quorvane
