#pragma once
// The plain ball evaluation of an expression over a box, which the bound
// searches intersect with their Taylor-model enclosures.
#include "validated/bounds/box.hpp"

namespace quorvane {

std::optional<ArbBall> plain_ball_enclosure(ExprId expr, const ExprPool& pool, const std::vector<BoxInterval>& box,
                                            uint32_t prec);

}  // namespace quorvane
