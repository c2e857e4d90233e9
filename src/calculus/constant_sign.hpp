#pragma once
// The sign of a real constant whose value a double cannot hold: 3^(2^60),
// its reciprocal, 3^(2^60) − 2^(2^60), log(3^(2^60)). Each node is read as a
// sign and the natural logarithm of its magnitude with an error bound, so a
// power is never expanded: a positive base to a real power is positive, a
// negative base to an integer power has the parity's sign, and a sum has the
// sign of a term that outweighs all the others together.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// −1 or 1 when the magnitudes decide it, none otherwise (a symbol other than
// pi, a sum whose largest terms are too close to tell apart).
std::optional<int> sign_of_huge_constant(const ExprPool& pool, ExprId e);

}  // namespace quorvane
