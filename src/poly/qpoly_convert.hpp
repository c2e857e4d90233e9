#pragma once
// Expressions in one variable to dense rational polynomials and back.
// A conversion that does not apply returns no result, without a message.
#include <optional>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/errors.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// A polynomial with rational coefficients; variable-free parts are evaluated,
// but a product of two dependent factors or a power of anything but var is refused.
std::optional<QPoly> expr_to_qpoly(ExprId expr, ExprId var, const ExprPool& pool);
bool expr_to_qpoly_into(ExprId expr, ExprId var, const ExprPool& pool, QPoly& acc);
// Numerator and denominator, multiplied out, not reduced; none past the size
// dense_read_refusal reads from the graph.
std::optional<std::pair<QPoly, QPoly>> expr_to_qpoly_pair(ExprId expr, ExprId var, const ExprPool& pool);
// Why expr is too large for expr_to_qpoly_pair: a degree past
// kMaxDenseReadDegree or coefficients past kMaxDenseReadBits, read from the
// graph (each shared node once) before anything is multiplied out.
std::optional<ConversionErrorKind> dense_read_refusal(ExprId expr, ExprId var, const ExprPool& pool);
ExprId qpoly_to_expr(const QPoly& p, ExprId var, ExprPool& pool);
// Appends expr as a polynomial in var when it is one of degree at least 1
// (trimmed); leaves out constants and non-polynomials. Whether it appended.
bool push_nonconstant_qpoly(ExprId var, const ExprPool& pool, ExprId expr, std::vector<QPoly>& out);

}  // namespace quorvane
