#pragma once
// Hermite reduction on one tower level Q(x)(θ): f = D(g) + a/d + p with d
// squarefree and normal (prime to θ on an Exp level, where θ is the only
// special polynomial), deg a < deg d, and p a polynomial in θ (Log) or in θ
// and 1/θ (Exp). Only field operations and the derivation are used, so the
// identity holds exactly; none when a factor of d shares a root with its
// derivative, which a certified tower never gives.
#include <optional>

#include "integrate/risch/tower_derivation.hpp"

namespace quorvane {

struct HermiteSplit {
  TExpr g;     // the rational part of ∫f
  TPoly a, d;  // the simple part a/d, d monic
  TExpr p;     // the polynomial (Laurent on an Exp level) part
};

// Squarefree factors d_1, d_2, … (p = Π d_i^i up to a constant) by Yun's
// algorithm with the formal θ-derivative.
TPoly tpoly_formal_derivative(const TPoly& p);
std::vector<TPoly> tpoly_squarefree(const TPoly& p);
// (s, t) with s·a + t·b = c and deg s < deg b; none when gcd(a, b) ≠ 1.
std::optional<std::pair<TPoly, TPoly>> tpoly_solve_bezout(const TPoly& a, const TPoly& b, const TPoly& c);

template <class Level>
std::optional<HermiteSplit> hermite_split(const RatFn& w, const TExpr& f);

extern template std::optional<HermiteSplit> hermite_split<ExpLevel>(const RatFn&, const TExpr&);
extern template std::optional<HermiteSplit> hermite_split<LogLevel>(const RatFn&, const TExpr&);

}  // namespace quorvane
