#pragma once
// The sign of an expression in x and the parameters that no value between two
// numeric bounds and no admissible parameter value can change: a sum whose
// terms are each of one sign, terms free of x by the parameters' declared
// domains, terms free of the parameters by balls over the interval, and a
// product of the two kinds by both (a + cos x > 0 on [0, 1] for a > 0,
// although a + cos x vanishes for some a > 0 elsewhere).
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// +1 or −1 when g keeps that strict sign for every x between lo and hi (finite
// numbers, in either order) and every admissible value of the parameters;
// none when this reading does not show it.
std::optional<int> sign_between(ExprId g, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

}  // namespace quorvane
