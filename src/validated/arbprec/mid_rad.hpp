#pragma once
// A point value at arbitrary precision: midpoint rounded to nearest and an
// error radius, rounded upward, that covers every error made computing it.
#include <cstdint>

#include "kernel/numbers.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane {

struct MidRad {
  Mpfr mid;
  Mpfr rad;
  ArbBall ball(uint32_t p) const { return ArbBall(mid, rad, p); }
};

}  // namespace quorvane
