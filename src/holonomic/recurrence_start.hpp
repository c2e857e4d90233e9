#pragma once
// The first n from which a Zeilberger recurrence holds for the sum. The
// telescoping identity is proved in Q(n)(k); at an integer n where a
// denominator of the certificate in n vanishes (binomial(2n, 2k) has 1/n) the
// identity says nothing, and the recurrence may fail there: the sums 1, 2, 8,
// 32, ... of binomial(2n, 2k) satisfy S(n+1) = 4 S(n) only from n = 1.
#include <cstdint>

#include "holonomic/boundary.hpp"

namespace quorvane::holonomic {

// The integer limits k_lo = lo_slope·n + lo_constant, k_hi likewise.
struct IntegerRange {
  int64_t lo_slope = 0, lo_constant = 0, hi_slope = 0, hi_constant = 0;
};

// The smallest n0 >= 0 from which sum_i a_i(n)·S(n+i) = b(n) (b = 0 when the
// boundary vanishes) holds for every integer n >= n0: past the integers where
// the certificate's or b's denominators vanish, and below them wherever exact
// brute-force sums confirm it. A verdict that implies nothing starts at 0.
int64_t recurrence_start(const CertificateData& cert, const BoundaryVerdict& verdict, ExprId term, ExprId n,
                         ExprId k, const IntegerRange& range, ExprPool& pool);

}  // namespace quorvane::holonomic
