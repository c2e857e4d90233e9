#pragma once
// The exact pole scan of a definite integral: the real roots of the
// integrand's polynomial denominator compared with the bounds exactly (root
// intervals refined against the bounds' balls). A removable singularity,
// proven exactly, is not a pole; what cannot be decided is reported as such.
#include <optional>
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

struct PoleFinding {
  // BoundUndecided: undecided only because a bound holds parameters, which
  // the placement of singularities against the domains may settle.
  enum class Kind { Pole, Undecided, BoundUndecided } kind;
  std::string text;  // Pole: the root; otherwise the whole refusal
};

std::optional<PoleFinding> scan_poles(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
