#pragma once
// The real roots of one equation in one variable, exactly. Its coefficients
// are rational, so the square-free decomposition and real-root isolation
// give every distinct real root with its multiplicity: they separate simple
// roots however close (paths in doubles merge roots 1e-7 apart at 5 into one
// "double" root) and prove a multiplicity that endpoints can only suggest.
#include <cstdint>
#include <optional>
#include <vector>

#include "ideal/gbpoly.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane::solver {

struct ExactRealRoot {
  ArbBall ball;  // holds this root and no other root of the equation
  double coordinate = 0;  // the nearest double
  uint32_t multiplicity = 1;
  size_t factor = 0;      // the square-free factor it is a root of
  RootInterval interval;  // its isolating interval, as narrowed for `ball`
};

struct ExactUnivariateRoots {
  std::vector<ExactRealRoot> real;  // ascending
  std::vector<UniPoly> factors;     // square-free and pairwise coprime
  // Roots of multiplicity above 1, real and complex, each counted as often as
  // its multiplicity: the paths of a total-degree start that end at one.
  uint64_t on_multiple_roots = 0;
};

// Absent for the zero polynomial and when the isolation gives up (its work
// limit); the caller then keeps the paths' answer.
std::optional<ExactUnivariateRoots> exact_univariate_roots(const ideal::GbPoly& f, uint32_t prec);

// The root narrowed further, to a width of 2^-bits at most: its interval
// (kept for the next call) and ball are replaced.
void narrow_exact_root(const ExactUnivariateRoots& roots, ExactRealRoot& root, uint32_t bits);

}  // namespace quorvane::solver
