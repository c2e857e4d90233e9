#pragma once
// Cancel and together: an expression over one common denominator, reduced by
// the polynomial GCD. Anything that is not a polynomial in the listed
// variables becomes an opaque generator matched by node identity.
#include <expected>
#include <utility>
#include <vector>

#include "poly/rational_function.hpp"

namespace quorvane {

void collect_generators(ExprId expr, const std::vector<ExprId>& vars, const ExprPool& pool, std::vector<ExprId>& gens);
std::expected<RationalFunction, ConversionErrorKind> expr_to_rational_function(ExprId expr,
                                                                               const std::vector<ExprId>& gens,
                                                                               const ExprPool& pool);
std::expected<std::pair<ExprId, ExprId>, ConversionErrorKind> cancel_parts(ExprPool& pool, ExprId expr,
                                                                           std::vector<ExprId> vars);
std::expected<ExprId, ConversionErrorKind> cancel(ExprPool& pool, ExprId expr, std::vector<ExprId> vars);
std::expected<ExprId, ConversionErrorKind> together(ExprPool& pool, ExprId expr, std::vector<ExprId> vars);

}  // namespace quorvane
