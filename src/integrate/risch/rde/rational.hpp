#pragma once
// Rational solutions y in Q(x) of y' + f·y = g, f and g in Q(x): a bounded
// ansatz y = z/h (a denominator bound h and a degree bound on z) turned into a
// linear system for the coefficients of z, solved exactly and checked by
// substitution. "No solution" comes only from an inconsistent system under
// complete bounds; caps and failed checks are undecided.
#include <cstdint>

#include "integrate/risch/rde/outcome.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// Largest integer-residue search and largest ansatz degree.
inline constexpr int64_t kMaxResidueSearch = 1024;
inline constexpr int64_t kMaxAnsatzDegree = 511;
// Largest coefficient matrix of the ansatz (rows × unknowns).
inline constexpr int64_t kMaxAnsatzEntries = int64_t(1) << 22;

RdeOutcome solve_rational_rde(const QPoly& f_num, const QPoly& f_den, const QPoly& g_num, const QPoly& g_den);
// f a polynomial (used as given, zero allowed).
RdeOutcome solve_rational_rde_poly(const QPoly& f, const QPoly& g_num, const QPoly& g_den);

}  // namespace quorvane
