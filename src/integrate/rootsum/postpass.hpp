#pragma once
// The RootSum post-pass of a substitution's result: before substituting back,
// every sum over roots that rational integration left in the antiderivative
// is written out, real roots as their terms and conjugate pairs as twice the
// real part at one root (logarithms of sums of squares and arctangents).
// Which roots are real, double or complex is decided from exact data, never
// from a floating-point value.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// e with every RootSum reachable through sums, products, powers and calls
// expanded, simplified and tidied; e itself, unsimplified, when there is
// none. No result when one of them cannot be expanded (a nested RootSum, a
// polynomial that is not over Q or whose roots cannot be written down, a
// body whose real part at a complex root cannot be formed without an
// arctangent that jumps): the caller declines rather than answer with
// something else.
std::optional<ExprId> expand_rootsums_in_result(ExprId e, ExprPool& pool);

// e with every RootSum that can be expanded so, the others left whole (a
// final answer is right either way, only less readable with a sum over roots).
ExprId expand_rootsums_where_possible(ExprId e, ExprPool& pool);

// Whether a RootSum is reachable from e through sums, products, powers and calls.
bool contains_rootsum(ExprId e, const ExprPool& pool);

}  // namespace quorvane
