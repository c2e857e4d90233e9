#pragma once
// One radical y = P^(1/n) of a polynomial P, as the cases over Q(x)(y) need
// it: whether y^n − P is irreducible over every field of constants, and how
// an answer writes y^i in the integrand's own spelling.
#include <cstdint>
#include <optional>
#include <vector>

#include "integrate/risch/radical/collect.hpp"

namespace quorvane {

// Largest root index the cases over Q(x)(y) take: their work grows with the
// number of powers of y (one equation each, or an ansatz over all of them).
inline constexpr uint64_t kMaxRootIndex = 16;

// P = c·Π d_i^i (squarefree d_i) is a p-th power up to a constant, which is
// a p-th power of an algebraic number, exactly when p divides every i with
// d_i non-constant; y^n − P is irreducible over every constant field exactly
// when no prime p dividing n does so. (x²)^(1/4) is not one function of
// Q(x)(y), y⁴ = x²: that polynomial splits, y² = ±x.
bool radical_absolutely_irreducible(uint64_t n, const QPoly& P);

// y^i as integer powers of the call when the integrand wrote y as sqrt(P) or
// cbrt(P) (cbrt is the real root), else as P^(i/n) on its own radicand node.
struct RadicalRoot {
  ExprId radicand;
  ExprId occurrence;
  bool call;
  uint64_t n;

  ExprId power(uint64_t i, ExprPool& pool) const;
};

// The root of the occurrences of one radical (all the same (n, P), at least
// one); none when they write y both as cbrt(P) and as a power of P: where
// P < 0 those are different roots.
std::optional<RadicalRoot> radical_root(const std::vector<RadicalPair>& occurrences, const ExprPool& pool);

}  // namespace quorvane
