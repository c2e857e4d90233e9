#pragma once
// Where a statement printed over ℝ means what the pool's expression means.
// The pool's square roots, logarithms, non-integer powers and arcsines are
// principal complex values; their Lean counterparts (Real.sqrt, Real.log,
// Real.rpow, Real.arcsin) are total real functions that agree with them only
// on a real domain: Real.sqrt of a negative number is 0, Real.log x is
// log |x|, a negative base's real power is |b|^e·cos(eπ), Real.arcsin clamps
// to [−1, 1]. An identity of principal values therefore holds in Lean where
// every such argument lies in its domain, and a certificate states it under
// exactly those hypotheses.
#include <optional>
#include <string>
#include <vector>

#include "lean/lean_scope.hpp"

namespace quorvane::lean {

// The sqrt, log and arcsin applications and the powers with a non-integer
// exponent inside `id` (itself included), each node once, sorted by id.
std::vector<ExprId> partial_applications(const ExprPool& pool, ExprId id);

// Lean binders "(hsc1 : 0 ≤ …)" stating that each node's argument lies in the
// domain where the Lean function is the principal value; none for an argument
// the symbols' domains already place there. Absent when an argument is known
// to lie outside (√−2, log 0): no hypothesis over ℝ can state that value.
std::optional<std::vector<std::string>> domain_hypotheses(LeanScope& scope, const std::vector<ExprId>& nodes);

}  // namespace quorvane::lean
