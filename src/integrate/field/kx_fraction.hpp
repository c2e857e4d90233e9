#pragma once
// Expressions in x and in listed algebraic numbers as fractions of
// polynomials over a number field K.
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "errors/coded_error.hpp"
#include "integrate/field/number_field.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// num/den, not reduced: the two may share factors and den need not be monic.
struct KFrac {
  KPoly num;
  KPoly den;
};

// Which subexpressions stand for which elements of K; the first entry with
// the expression's id wins.
using KTable = std::vector<std::pair<ExprId, KElem>>;

// No result for a shape other than numbers, x, table entries, sums, products
// and integer powers; a coded refusal for a zero denominator or a power past
// the size limit.
std::expected<std::optional<KFrac>, errors::CodedError> expr_to_kx_fraction(ExprId expr, ExprId x,
                                                                              const KTable& table,
                                                                              const NumberField& k,
                                                                              const ExprPool& pool);
KFrac kfrac_add(const NumberField& k, const KFrac& a, const KFrac& b);

}  // namespace quorvane
