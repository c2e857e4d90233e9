#pragma once
// A function on y² = P(x), P of odd degree 2g + 1 ≥ 3, with a given divisor
// Σ k_i·(x_i, y_i) − (Σ k_i)·∞ (Coates' construction): the points are added
// one by one on the monic model Y² = Q(X), X = c·x, Y = c^g·y (c the leading
// coefficient of P), with Cantor's reduction after each addition; when the
// sum reduces to the identity, the functions divided out on the way multiply
// to the answer. Anything else is refused: P zero, of even degree or of
// degree below 3, a point off the curve, a divisor that does not reduce to
// the identity, or sizes past the caps below.
#include <gmpxx.h>

#include <optional>
#include <vector>

#include "integrate/algebraic/curves/coates.hpp"
#include "integrate/algebraic/curves/move_root.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// Each addition leaves up to one factor in the function, and the heights of
// the intermediate pairs grow with their number: past this many additions in
// all the function would be of no use.
inline constexpr uint64_t kMaxCoatesAdditions = 256;

// The monic model of y² = P and the state after every point was added.
struct CoatesDivisor {
  mpq_class c;  // X = c·x
  mpq_class e;  // Y = e·y, e = c^g
  CoatesState state;  // its curve pointer is cleared: the model is below
  QPoly model;        // Q
};

// The reduced sum of the points on the model; refused as above, except that
// the sum need not be the identity.
std::optional<CoatesDivisor> coates_divisor(const QPoly& p, const std::vector<DivisorPoint>& points);

// The function F of the x-coordinate and √P whose divisor is the given one.
std::optional<ExprId> coates_construction(const QPoly& p, const std::vector<DivisorPoint>& points, ExprId x,
                                          ExprPool& pool);

}  // namespace quorvane
