#pragma once
// The radicals P^(1/n) of an expression in x whose radicand P is a polynomial
// of Q[x] of degree at least 1: P^(k/n) (any numerator k, n ≥ 2), sqrt(P) and
// cbrt(P). Sums, products and power bases are entered; call arguments and
// exponents are not (exp(√x) holds no radical for this walk). Only reads the
// pool.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

struct RadicalPair {
  uint64_t n;    // at least 2
  QPoly p;       // trimmed, degree at least 1
  ExprId node;   // the occurrence: the power or the call
};

// The same radical: equal index and equal radicand (the nodes may differ).
inline bool same_radical(const RadicalPair& a, const RadicalPair& b) { return a.n == b.n && a.p == b.p; }

// Appends the radicals met, in walk order; a subterm shared in the DAG is
// walked once.
void collect_radical_pairs(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& out);

// The radical when e holds exactly one distinct (n, P), with its first
// occurrence; none for no radical or for two different ones (another index or
// another radicand).
std::optional<RadicalPair> collect_radicals(ExprId e, ExprId x, const ExprPool& pool);

}  // namespace quorvane
