#pragma once
// A floating-point filter for candidate antiderivatives of Σ c_j·(√P)^j:
// F′ against the integrand at fixed points of both signs where P > 0. It
// rejects wrong candidates; it proves nothing (the driver's gate still checks
// every answer).
#include <vector>

#include "integrate/risch/fields/ratfn.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// True when F′ agrees with Σ coeffs[j]·√P^j (to (|T| + 1)·1e-6) at every
// sample point where P(x₀) > 1e-6, and at least two points were admissible.
// An empty coefficient list asks F′ = 0. A failed derivative, an evaluation
// outside eval_f64_elementary's reach or a non-finite value rejects.
bool numeric_probe(ExprId F, const std::vector<RatFn>& coeffs, const QPoly& p, ExprId x, ExprPool& pool);
// The same comparison at the caller's points, asking at least min_agreeing
// admissible ones.
bool numeric_probe_at(ExprId F, const std::vector<RatFn>& coeffs, const QPoly& p, ExprId x, ExprPool& pool,
                      const std::vector<double>& points, int min_agreeing);

}  // namespace quorvane
