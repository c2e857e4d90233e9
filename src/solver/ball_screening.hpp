#pragma once
// Constant expressions evaluated to 192-bit complex balls, and the screening
// of candidate solution tuples against the equations they came from.
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include "ideal/gbpoly.hpp"
#include "kernel/pool.hpp"
#include "validated/complex_ball.hpp"

namespace quorvane::solver {

// Why an expression has no ball: it is not a numeric constant (a symbol
// other than pi and the imaginary unit, a function other than sqrt, a
// non-integer exponent), or a ball operation
// failed (a negative power of a ball holding 0).
enum class BallEvalFailure : uint8_t { Symbolic, Numeric };

using BallOutcome = std::variant<ComplexBall, BallEvalFailure>;
// Every node evaluated during one screening, successful or not.
using BallMemo = absl::flat_hash_map<ExprId, BallOutcome>;

BallOutcome complex_ball_eval(BallMemo& memo, ExprId e, const ExprPool& pool);

// A ball whose ends are finite numbers on one side of 0. A NaN or infinite
// end (an overflow: 3^(2^30) has no finite ball) proves nothing.
bool certainly_nonzero(const ArbBall& b);
// Some part of the value certainly non-zero.
bool certainly_nonzero(const ComplexBall& z);

// The principal square root; absent when a real root fails.
std::optional<ComplexBall> complex_ball_sqrt(const ComplexBall& z);

// The value of one polynomial at a point; absent when a used coordinate is
// absent or a power fails.
std::optional<ComplexBall> complex_poly_eval_sparse(const ideal::GbPoly& p,
                                                    const std::vector<std::optional<ComplexBall>>& point);

// True when some polynomial certainly does not vanish at the point.
bool complex_poly_eval(const std::vector<ideal::GbPoly>& polys, const std::vector<ComplexBall>& point);

using Tuple = std::vector<ExprId>;

// The candidates that may satisfy the equations, in order: a tuple holding a
// parameter is kept unverified, a tuple whose residual ball excludes zero is
// dropped, and a tuple equal to a kept one (the same nodes, or differences
// that evaluate to exactly zero) is dropped. Close but distinct values are
// never merged. Absent when candidates were given and none was kept.
std::optional<std::vector<Tuple>> verify_solutions(const std::vector<ideal::GbPoly>& equations, size_t n_ring,
                                                   const ExprPool& pool, const std::vector<Tuple>& candidates);

}  // namespace quorvane::solver
