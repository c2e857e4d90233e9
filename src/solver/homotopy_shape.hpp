#pragma once
// Exact real solutions of a zero-dimensional system whose reduced lex basis
// is in shape position: x_j − g_j(x_last) for every other variable and one
// eliminant h(x_last). The quotient ring is then Q[x_last]/(h), so the
// solutions are the roots of h carried over by the g_j, each with the
// multiplicity of its root; as the g_j have rational coefficients, a solution
// is real exactly when its root of h is. Exact isolation of h's real roots
// thus decides which points are real, however near a complex pair lies to
// the real line, and proves every simple one. When the variables themselves
// are not in shape position (two solutions share the last coordinate), a
// new last variable t = x_last + Σ c_j·x_j with integer c_j separates them
// for all but finitely many choices, and the same holds with t: a solution
// is real exactly when its t is.
#include <optional>
#include <vector>

#include <gmpxx.h>

#include "ideal/gbpoly.hpp"
#include "validated/arb_ball.hpp"

namespace quorvane::solver {

struct ShapeForm {
  ideal::GbPoly eliminant;                   // h in one slot
  std::vector<std::vector<mpq_class>> back;  // x_j = g_j(root): coefficients by ascending power, one per variable
};

// Absent when the reduced lex basis in n_lex slots is not in shape position.
// The first `n` slots are the system's variables; a further slot, when there
// is one, is the separating variable. The unit ideal (no solution at all) has
// the eliminant 1.
std::optional<ShapeForm> shape_form(const std::vector<ideal::GbPoly>& lex, size_t n_lex, size_t n);

// The grevlex basis of n variables with the separating variable t in a new
// last slot: the basis with t − x_last − Σ_{j<last} shift^(j+1)·x_j.
std::vector<ideal::GbPoly> with_separating_variable(const std::vector<ideal::GbPoly>& basis, size_t n, long shift);

// g at a ball, by Horner's rule in prec-bit balls.
ArbBall evaluate_at(const std::vector<mpq_class>& g, const ArbBall& x, uint32_t prec);

}  // namespace quorvane::solver
