#pragma once
// Real and imaginary parts of an expression at a complex point var = re + i·im
// (re, im real expressions free of var), built as ordinary expressions: what
// the RootSum expansion needs to write a sum over a conjugate pair of roots as
// twice the real part at one of them.
#include <optional>
#include <utility>

#include "kernel/pool.hpp"

namespace quorvane {

using ComplexParts = std::pair<ExprId, ExprId>;

// Parts of sums, products, integer powers (|n| ≤ 64) and log of what depends
// on var; none for any other dependence (another function, a symbolic or
// fractional exponent) and for a logarithm whose angle could jump. Shared
// sub-expressions are taken apart once.
std::optional<ComplexParts> complex_parts(ExprId e, ExprId var, ExprId re, ExprId im, ExprPool& pool);

// (a + i·b)(c + i·d).
ComplexParts complex_mul_parts(ExprId a, ExprId b, ExprId c, ExprId d, ExprPool& pool);

// (a + i·b)ⁿ by the binomial sum, so its size grows with n² and not with
// the 2ⁿ terms of repeated products; none past |n| = 64.
std::optional<ComplexParts> complex_pow_parts(ExprId a, ExprId b, int64_t n, ExprPool& pool);

// log(a + i·b) up to a constant: (log a, 0) for b = 0, else ½·log(a² + b²)
// and an angle that never jumps: −atan(a/b) for a constant b proved nonzero
// (it differs from the argument by the constant ±π/2), a sum of arctangents
// of polynomials for polynomials over Q(√N) (rootsum/angle.hpp). None
// otherwise: atan(b/a) would jump wherever a changes sign.
std::optional<ComplexParts> complex_log_parts(ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
