#pragma once
// sin, cos and tan of u + k·π/2 for an integer k, written through u alone:
// sin(u + π) = −sin u, cos(u + π/2) = −sin u, tan(u + π/2) = −1/tan u, and
// sin(k·π/2), cos(k·π/2), tan(k·π) as the numbers they are. The simplifier
// keeps such shifts as written, so an exact zero like sin(10^23 + π) +
// sin(10^23) is seen only once they are taken out.
#include "kernel/pool.hpp"

namespace quorvane {

// e with every such call rewritten (nested calls too); e itself when none.
ExprId without_half_turn_shifts(ExprId e, ExprPool& pool);

}  // namespace quorvane
