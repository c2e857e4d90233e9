#pragma once
// A quartic over Q split into two real quadratics whose coefficients are
// square roots of rationals (x⁴ − x³ + x² − x + 1 over Q(√5)): the factors
// exist when the resolvent cubic has a rational root y for which both
// discriminants below are nonnegative. The roots are then written with
// square roots (nested at most once), so a sum over them has a closed form.
#include <array>
#include <optional>

#include "integrate/rootsum/expand.hpp"

namespace quorvane {

// x⁴ + a·x³ + b·x² + c·x + d = (x² + p₁x + q₁)(x² + p₂x + q₂) with
// p₁,₂ = (a ± ε√P)/2 and q₁,₂ = (y ± √Q)/2, P = a² − 4(b − y) ≥ 0,
// Q = y² − 4d ≥ 0, ε = ±1 the sign of a·y − 2c.
struct QuarticSplit {
  mpq_class a;
  mpq_class y;
  mpq_class P;
  mpq_class Q;
  int eps;
};

// The split of a monic quartic, none when no rational resolvent root gives
// two real quadratics. Exact rational arithmetic only.
std::optional<QuarticSplit> quartic_real_split(const QPoly& monic_quartic);

// The signs of the two factors' discriminants, as quartic_pairs gives them.
std::array<int, 2> quartic_pair_signs(const QuarticSplit& split);

// The sign of α + β·√R, R ≥ 0 rational, decided exactly.
int sign_with_root(const mpq_class& alpha, const mpq_class& beta, const mpq_class& R);

// The two quadratic factors as pairs of roots, each discriminant's sign
// decided exactly.
std::array<RootTerm, 2> quartic_pairs(const QuarticSplit& split, ExprPool& pool);

}  // namespace quorvane
