#pragma once
// Rectangular complex balls: a real ball for each part. All arithmetic is the
// real-ball arithmetic, so every rounding error is absorbed the same way.
#include <cstdint>
#include <optional>

#include "validated/arb_ball.hpp"

namespace quorvane {

// The working precision of the root refiners that use complex balls.
inline constexpr uint32_t kComplexBallPrec = 192;

struct ComplexBall {
  ArbBall re;
  ArbBall im;

  static ComplexBall from_rational(const mpq_class& q);
  static ComplexBall one();
  static ComplexBall add(const ComplexBall& a, const ComplexBall& b);
  static ComplexBall mul(const ComplexBall& a, const ComplexBall& b);
  // No ball when a division meets a ball that holds 0; also for n = -2^63,
  // whose magnitude has no signed 64-bit value.
  static std::optional<ComplexBall> powi(const ComplexBall& z, int64_t n);
  static std::optional<ComplexBall> recip(const ComplexBall& z);
};

}  // namespace quorvane
