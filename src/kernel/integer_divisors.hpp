#pragma once
// The positive divisors of an integer in trial-division order.
#include <gmpxx.h>

#include <vector>

namespace quorvane {

// The divisors of N = |n| as trial division up to √N lists them: each d with
// d² <= N in increasing order, followed by N/d when that differs from d
// (12 gives 1, 12, 2, 6, 3, 4). 0 and ±1 give [1]. Found by factoring N, so the
// cost follows the size of the factorisation, not √N.
std::vector<mpz_class> integer_divisors(const mpz_class& n);

}  // namespace quorvane
