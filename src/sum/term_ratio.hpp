#pragma once
// The shift quotient t(k+1)/t(k) of a hypergeometric summand, read from the
// expression by structural recursion: polynomials in k, powers of rational
// constants with exponents affine in k, gamma of arguments linear in k, and
// products and integer powers of these. Anything else is refused with a
// message naming the shape; the pool is only read.
#include <cstdint>
#include <expected>
#include <optional>

#include "kernel/pool.hpp"
#include "sum/errors.hpp"
#include "sum/qfrac.hpp"

namespace quorvane {

std::expected<QFrac, SumErrorKind> hypergeometric_term_ratio(const ExprPool& pool, ExprId t, ExprId k);
// e as an element of Q(k) when it is built from k and rational numbers by
// sums, products and integer powers; none otherwise.
std::optional<QFrac> rational_function_of(const ExprPool& pool, ExprId e, ExprId k);
// b^e with b free of k and e depending on k: a constant quotient.
std::expected<QFrac, SumErrorKind> geometric_term_ratio(const ExprPool& pool, ExprId b, ExprId e, ExprId k);
// The integer mu with e = mu·k + (terms free of k).
std::expected<int64_t, SumErrorKind> geometric_exponent_slope(const ExprPool& pool, ExprId e, ExprId k);
std::expected<mpq_class, SumErrorKind> rational_constant_value(const ExprPool& pool, ExprId c);
// Γ(a·(k+1)+b)/Γ(a·k+b) as a polynomial in k.
std::expected<QFrac, SumErrorKind> gamma_shift_ratio(int64_t a, const mpq_class& b);

}  // namespace quorvane
