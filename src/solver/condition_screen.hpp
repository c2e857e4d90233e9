#pragma once
// Whether a solution's membership in its unknown's domain holds for every
// value the parameters' declared domains admit, for none, or for some only.
// The membership is read as sign conditions on the parameters (W0(u) is real
// where u + 1/e ≥ 0, log u where u > 0, √u where u ≥ 0; a positive value
// besides is > 0) and each is decided over those domains by the one
// feasibility test of side conditions; an integer unknown is ruled out where
// the value lies strictly between two consecutive integers for every
// admissible value (exp(−a) in (0, 1) for a positive a).
#include "kernel/pool.hpp"

namespace quorvane::solver {

enum class ConditionVerdict : uint8_t { Never, Always, Open };

ConditionVerdict membership_over_parameters(ExprId value, Domain domain, ExprPool& pool);

}  // namespace quorvane::solver
