#pragma once
// Sparse polynomials with rational coefficients over an ordered variable list,
// read exactly from expressions. Sizes are capped before each product.
#include <gmpxx.h>

#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/errors.hpp"
#include "poly/fmpz_mpoly.hpp"

namespace quorvane::real {

// Exponent vectors have one slot per variable of the list.
using QTerms = std::map<std::vector<uint32_t>, mpq_class>;

inline constexpr size_t kMaxTerms = 20000;
inline constexpr uint32_t kMaxDegree = 4096;

std::expected<QTerms, ConversionErrorKind> to_qterms(const ExprPool& pool, ExprId expr,
                                                     const std::vector<ExprId>& vars);
QTerms qterms_add(const QTerms& a, const QTerms& b);
std::expected<QTerms, ConversionErrorKind> qterms_mul(const QTerms& a, const QTerms& b);
// The integer polynomial c·p with c > 0 the lcm of the denominators (signs kept).
TermMap cleared(const QTerms& p);

}  // namespace quorvane::real
