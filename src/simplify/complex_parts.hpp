#pragma once
// An expression that holds the imaginary unit, written u + i·v with u and v
// free of i: an integrand whose integral is ∫u + i·∫v over a real interval, a
// limit whose imaginary part decides whether the values are real. i is a
// number, never a parameter: no caller samples it as a real.
#include <absl/container/flat_hash_set.h>

#include <optional>
#include <utility>

#include "kernel/pool.hpp"

namespace quorvane {

// (u, v) with f = u + i·v for an f in which i enters through sums, products,
// integer powers and exponentials only (x + i, 1/(x − i)², e^(i·x)). A
// negative power of a complex base is multiplied out by its conjugate, and
// exp(p + i·q) read as e^p·(cos q + i·sin q), which they may be only where
// those parts are real for real x and parameters. None for any other shape
// (i inside another call or a fractional power, a part not known real).
// real_here: nodes known real where the caller works (a root of a
// radicand positive on the interval), beyond those real on the whole line.
std::optional<std::pair<ExprId, ExprId>> real_and_imaginary_parts(ExprId f, ExprPool& pool,
                                                                  const absl::flat_hash_set<ExprId>& real_here = {});

}  // namespace quorvane
