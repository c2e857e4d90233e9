#pragma once
// Constant parts that the decider proves zero, written as 0 where an engine
// takes its input: no rule then reads the sign of an exact zero written
// another way (sin(10^23 + π) + sin(10^23)) or divides by it.
#include "kernel/pool.hpp"

namespace quorvane {

// e with each constant part that is proven zero written as 0 (a constant
// node, or the constant terms of a sum together: sin(10^23 + π) + sin(10^23)
// in x² + sin(10^23 + π) + sin(10^23)); e itself when there is none.
ExprId with_proven_zeros(ExprId e, ExprPool& pool);

}  // namespace quorvane
