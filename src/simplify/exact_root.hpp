#pragma once
// The k-th powers inside a rational radicand: r = a^k·s with a > 0, so that
// r^(j/k) = a^j·s^(j/k) on the principal branch for every integer j (a is
// real and positive, so its root is its own). Found by trial division by the
// small primes and one exact root of what is left: cheap, exact, and complete
// for every radicand whose large prime factors are at most one, or all to
// one k-th power.
#include <gmpxx.h>

#include <optional>

namespace quorvane {

struct RootSplit {
  mpq_class outside;  // a > 0, not 1
  mpq_class inside;   // s, with the sign of r
};

// Nothing when r is 0, k is 0 or 1 or past 64, r is past the size cap, or
// no k-th power was found (a = 1).
std::optional<RootSplit> split_root(const mpq_class& r, unsigned long k);

}  // namespace quorvane
