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
#include "validated/arb_ball.hpp"

namespace quorvane::solver {

struct ExactRealRoot {
  ArbBall ball;  // holds this root and no other root of the equation
  double coordinate = 0;  // the nearest double
  uint32_t multiplicity = 1;
};

struct ExactUnivariateRoots {
  std::vector<ExactRealRoot> real;  // ascending
  // Roots of multiplicity above 1, real and complex, each counted as often as
  // its multiplicity: the paths of a total-degree start that end at one.
  uint64_t on_multiple_roots = 0;
};

// Absent for the zero polynomial and when the isolation gives up (its work
// limit); the caller then keeps the paths' answer.
std::optional<ExactUnivariateRoots> exact_univariate_roots(const ideal::GbPoly& f, uint32_t prec);

}  // namespace quorvane::solver
