#pragma once
// The staged factoriser of flint/poly.hpp with a price on its one unpolled
// stage: Zassenhaus's algorithm on a square-free part is a single FLINT call.
#include <cstdint>
#include <optional>

#include "flint/poly.hpp"

namespace quorvane {

// The estimated work, in budget steps, of Zassenhaus's algorithm on one
// square-free part: half a second at degree 1024 ((x + 1)^1024 - 2), three at
// 2048, and growing as a power 2.5 of the degree. Charged degree^2.5 / 4
// steps, degree 2048 fits the default step limit and 4096 needs 2^28.
double zassenhaus_steps(int64_t degree);

// factor(p, poll), where `charge` receives the estimated steps of each
// Zassenhaus call before it is made and may throw to refuse it.
std::optional<FmpzPolyFactors> factor_charged(const FmpzPoly& p, void (*poll)(),
                                              void (*charge)(double estimated_steps));

}  // namespace quorvane
