#pragma once
// The shift quotients F(n, k+1)/F(n, k) and F(n+s, k)/F(n, k) of a
// q-hypergeometric term, factor by factor, within fixed expansion limits.
#include <cstdint>

#include "qholonomic/qterm.hpp"

namespace quorvane::qholonomic {

inline constexpr int64_t kMaxQuotientFactors = 64;

QFrac k_shift_quotient(const QTerm& t);
QFrac n_shift_quotient(const QTerm& t, int64_t s);
// (q^(u + a); q^d)_(v + b) / (q^u; q^d)_v.
QFrac qpochhammer_shift_quotient(const QPochFactor& f, int64_t a, int64_t b);

}  // namespace quorvane::qholonomic
