#pragma once
// Where the numeric check of a candidate samples: fixed abscissae on both sides
// of 0, and points on both sides of every real zero of a polynomial factor at
// which the candidate or its residual may be singular or change branch (the
// base of a fractional or negative power, the argument of a logarithm or of
// |·|), the zeros found exactly. Which of them lie in the answer's real domain
// the ball evaluation decides; the plan only makes sure that every side is
// looked at.
#include <gmpxx.h>

#include <utility>
#include <vector>

#include "kernel/subs.hpp"
#include "ode/dsolve_types.hpp"

namespace quorvane::ode {

// The polynomial factors in x of exprs at whose zeros they may be singular or
// branch, the first few found.
std::vector<ExprId> singular_factors(const std::vector<ExprId>& exprs, ExprId x, ExprPool& pool);

struct SamplePlan {
  std::vector<mpq_class> zeros;      // sorted, distinct
  std::vector<mpq_class> abscissae;  // sorted, distinct, none at a zero, inside x's declared domain
  // The stretch between zeros holding p: 0 below the first zero, zeros.size()
  // above the last.
  size_t stretch(const mpq_class& p) const;
};

// The plan with every other symbol at its value (`values` maps each to an
// exact number).
SamplePlan plan_samples(const std::vector<ExprId>& factors, const SubsMap& values, ExprId x, ExprPool& pool);

}  // namespace quorvane::ode
