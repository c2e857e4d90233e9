#pragma once
// The algebraic part of ∫ B·√P dx over Q(x): a rational b with (b·√P)' = B·√P,
// that is b' + (P'/(2P))·b = B. The denominator of b is fixed in advance and
// its numerator found by one exact linear system under a degree bound. For a
// squarefree P both bounds are complete, so "no solution" is a proof; a cap or
// a failed check is undecided. The outcome shapes are those of the rational
// Risch differential equation.
#include <cstdint>

#include "integrate/risch/rde/outcome.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The largest degree bound solved (513 unknowns).
inline constexpr int64_t kMaxSqrtRdeDegree = 512;

// B = b_num/b_den; P, b_num and b_den need not be trimmed. Polls the budget
// while it eliminates (BudgetExhausted).
RdeOutcome solve_sqrt_rde(const QPoly& p, const QPoly& b_num, const QPoly& b_den);

}  // namespace quorvane
