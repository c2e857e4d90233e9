#pragma once
// The logarithmic part of an integrand on y² = P(x), P of odd degree and
// genus two or more, whose residue divisor is torsion of order N in the
// Jacobian: with L the lcm of the residue denominators and G the gcd of the
// integer residues times L, the divisor scaled to primitive integer
// coefficients D′ has N·D′ = div F (Coates' construction), and the candidate
// is (G/(L·N))·log F. It is accepted only when its derivative agrees with the
// integrand at sample points of both signs where P > 0; every other case is a
// decline that proves nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/algebraic/curves/residues.hpp"
#include "integrate/risch/fields/ratfn.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The candidate for the integrand [A, B] (coordinates over 1, √P), with the
// step "genus2_coates_torsion_log" appended; absent (and nothing appended)
// on a decline. N = 0 is an InternalError.
std::optional<ExprId> genus2_coates_torsion_log(const QPoly& p, const std::vector<PlaceResidue>& entries, uint32_t N,
                                                const std::vector<RatFn>& integrand, ExprId x, ExprPool& pool,
                                                std::vector<RewriteStep>& steps);

}  // namespace quorvane
