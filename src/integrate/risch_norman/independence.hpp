#pragma once
// The logarithm generators ℓⱼ = log(uⱼ) of a ring must have arguments that
// are multiplicatively independent modulo constants and monomials in the
// exponential generators: log(x) beside log(2x), log(x²) or log(x(x+1)) with
// log(x + 1) is refused, as is the logarithm of a constant or of exp(x).
#include <vector>

#include "integrate/risch_norman/ring.hpp"

namespace quorvane {

// The ring's vars and lattice data must be in place; arguments in vars order.
NormanOr<void> check_log_independence(const NormanRing& ring, const std::vector<ExprId>& log_arguments, ExprPool& pool);

// A single term whose variables are all exponential generators: a unit of
// the ring, with no logarithmic part.
bool is_exponential_unit(const NormanRing& ring, const MultiPoly& p);

}  // namespace quorvane
