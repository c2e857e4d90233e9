#pragma once
// The routing test of the driver: integrands the rule table handles poorly
// and the Risch stage decides, tried by the Risch stage first. Nested when a
// generator (an exp or log call of x) sits inside another generator's
// argument; Denominator when one sits inside a sum raised to a negative
// integer power (where the rules have no special-function form to offer).
#include <cstdint>

#include "kernel/pool.hpp"

namespace quorvane {

enum class TowerShape : uint8_t { None, Nested, Denominator };

TowerShape risch_tower_shape(ExprId f, ExprId x, const ExprPool& pool);

}  // namespace quorvane
