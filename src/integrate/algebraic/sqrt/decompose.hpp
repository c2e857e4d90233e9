#pragma once
// The square-root generators of an integrand and its decomposition
// f = A + B·g for the one generator g = √P: structural, by arithmetic on
// pairs (a, b) that stand for a + b·g. Nothing is simplified here; the pairs
// are built with the canonical add and mul and directly interned powers.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// a + b·g.
using SqrtPair = std::pair<ExprId, ExprId>;

// The distinct generator nodes of e, sorted by id: sqrt calls of one argument
// and powers with a Rational exponent (whatever its value), reached through
// sums, products, power bases and call arguments; a generator is not entered,
// so a nested radical counts once, by its outermost node.
std::vector<ExprId> collect_sqrt_generators(ExprId e, const ExprPool& pool);

// Largest |n| of a power (a + b·g)^n expanded through pairs: simplifying the
// pair costs about n² (a second at 16 for a cubic radicand), and a larger
// power is better left to another strategy.
inline constexpr int64_t kMaxPairPower = 16;

// (A, B) with e = A + B·g, A and B free of g; none when g sits inside a call
// or a power with a non-integer exponent, or a power past kMaxPairPower.
std::optional<SqrtPair> decompose_sqrt_integrand(ExprId e, ExprId g, ExprId p, ExprPool& pool);

// (a + b·g)(c + d·g) with g² = P.
SqrtPair sqrt_pair_mul(SqrtPair u, SqrtPair v, ExprId p, ExprPool& pool);
// (a + b·g)^n with g² = P; a negative n through 1/(a + b·g) = (a − b·g)/(a² − b²·P).
SqrtPair sqrt_pair_pow(SqrtPair u, int64_t n, ExprId p, ExprPool& pool);

}  // namespace quorvane
