#pragma once
// Balls of constants: expressions whose only symbol is pi, which is bound to
// π (never sampled: pi is a number, not a parameter). Every exact question
// the system asks of a constant (its sign, whether it is zero) refines these
// balls from kFirstBallPrec bits, doubling, up to kLastBallPrec.
#include <cstdint>
#include <optional>
#include <utility>

#include "eval/interval_eval.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

inline constexpr uint32_t kFirstBallPrec = 64;
inline constexpr uint32_t kLastBallPrec = 4096;

// Whether e holds no symbol other than pi.
bool is_number_constant(ExprId e, ExprPool& pool);

// The environment binding pi to its ball at `prec` bits.
IntervalEnv constant_env(ExprPool& pool, uint32_t prec);

// −1 or 1 when the ball is finite and excludes 0; none otherwise.
std::optional<int> strict_ball_sign(const ArbBall& b);

// The first finite ball of a constant from kFirstBallPrec bits up to the cap:
// 1/log(1 + 10^-30) has none at 64 bits, where log's ball holds 0, and one
// at 128. None when no precision gives one (a pole: 1/(√2² − 2)).
std::optional<ArbBall> finite_ball(ExprId e, ExprPool& pool);

// Doubles lo ≤ e ≤ hi for a constant e, from its ball refined until it is
// tight (a width of 2^-40 relative, or 2^-200) or at the cap; none when it has no ball.
std::optional<std::pair<double, double>> constant_bounds(ExprId e, ExprPool& pool);

}  // namespace quorvane
