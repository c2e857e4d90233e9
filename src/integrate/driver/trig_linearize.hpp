#pragma once
// Products of 2 to 8 sines and cosines of linear arguments (powers counted
// with their multiplicity) times a constant: expanded by the product-to-sum
// identities into at most 256 sines and cosines of linear angles and
// integrated term by term, the sum checked by the verification gate.
#include <cstddef>

#include "integrate/driver/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

inline constexpr std::size_t kMaxLinearizedFactors = 8;

StrategyOutcome trig_product_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
