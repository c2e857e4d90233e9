#pragma once
// Cheap sufficient tests for the irreducibility over Q(x) of the defining
// polynomial of an algebraic generator. Each answers true when irreducibility
// is not proved; true never claims reducibility.
#include <cstdint>

#include "poly/qpoly.hpp"

namespace quorvane {

// p = r² for some r in Q[x]; the zero polynomial counts as a square.
bool qpoly_is_square(const QPoly& p);
// One of a, b, a·b is a square: the flag of y⁴ − 2(a + b)·y² + (a − b)², the
// field of √a + √b.
bool qpoly_pair_has_square(const QPoly& a, const QPoly& b);
// The flag of y^n − p: false when p is squarefree of positive degree
// (Eisenstein at a factor) or gcd(|n|, deg p) = 1 (then p is no k-th power
// for a prime k dividing n, and not −4·c⁴ when 4 divides n).
bool radical_irreducibility_unproved(int64_t n, const QPoly& p);

}  // namespace quorvane
