#pragma once
// Principal-branch values of an expression at complex points, for the
// verification gate. An integrand can be real where its parts are not
// (√x·√(x + 1) at x = −2 is −√2), and an antiderivative that agrees with it
// only on part of the line shows itself there or off the real axis. Only
// functions analytic off their branch cuts are evaluated: a candidate holding
// abs, sign or an unknown call has no value here (the point is not compared).
#include <complex>
#include <optional>

#include <absl/container/flat_hash_map.h>

#include "kernel/pool.hpp"

namespace quorvane {

using ComplexPoint = absl::flat_hash_map<ExprId, std::complex<double>>;

// The value, or none when a node has no complex value here or the value is
// not finite. A zero imaginary part is kept as +0 after every operation, so a
// real point reads every branch cut from above, as principal values do.
std::optional<std::complex<double>> complex_value(ExprId e, const ComplexPoint& at, const ExprPool& pool);

}  // namespace quorvane
