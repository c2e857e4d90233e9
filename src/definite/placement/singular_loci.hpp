#pragma once
// Where an integrand is singular in x, as exact expressions: the zeros of the
// bases of negative powers, of cos under tan and sec, of sin under cot and
// csc, of the arguments of log, Ci, Ei, li and the like. A zero of sin or cos
// of an affine argument is a family x_k = point + k·period (or, where the
// argument's slope or offset holds parameters, u_k = point + k·period in the
// argument u itself); any other zero is one point, which may hold the
// parameters.
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct SingularLocus {
  ExprId point;                  // x where the integrand is singular (k = 0)
  std::optional<ExprId> period;  // a positive constant: the points point + k·period, k ∈ ℤ
  // Set for a family whose points are values of this argument u (affine in x
  // with parameters): singular where u = point + k·period.
  std::optional<ExprId> argument;
  // One point where the integrand is integrable: its only singular part there
  // is u^e with u affine in x and −1 < e < 0 ((a − x)^(−1/2) at a), so the
  // point may sit on a bound.
  bool integrable = false;
};

// Every locus of f, each once; none when some singular part of f was not
// located (a zero of a transcendental sum, a call outside the known heads).
// A part whose zeros are not located is no obstacle where the declared
// domains keep it from zero over the interval's side of 0 (a·x² + x + 1 for
// a > 0 on bounds lo, hi ≥ 0), or, between numeric bounds, where its terms
// keep one sign there for every admissible value (a + cos x on [0, 1]).
std::optional<std::vector<SingularLocus>> singular_loci(ExprId f, ExprId x, ExprId lo, ExprId hi, ExprPool& pool);

}  // namespace quorvane
