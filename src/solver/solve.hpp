#pragma once
// The exact solver of zero-dimensional polynomial systems: constants that
// equal rationals are folded to them (constant_fold.hpp), every free symbol
// that is not a solve variable is a parameter; a lex Gröbner basis is
// back-substituted in closed form (degree ≤ 2), the tuples screened in
// complex balls, a triangular set tried next, and the basis itself returned
// when no finite list of tuples results. The hypotheses relied on are left in
// this thread's list (solve_hypotheses.hpp).
#include <expected>
#include <variant>
#include <vector>

#include "ideal/convert.hpp"
#include "kernel/pool.hpp"
#include "solver/ball_screening.hpp"

namespace quorvane::solver {

struct SolveOutcome {
  struct Solutions { std::vector<Tuple> tuples; };
  struct Basis { ideal::GroebnerBasis basis; };
  struct NoSolution {};
  std::variant<Solutions, Basis, NoSolution> value;
};

std::expected<SolveOutcome, ideal::SolveError> solve(const std::vector<ExprId>& equations,
                                                     const std::vector<ExprId>& vars, ExprPool& pool);

// The free symbols of the equations that are not solve variables, once each,
// by ascending id.
std::vector<ExprId> solve_parameters(const std::vector<ExprId>& equations, const std::vector<ExprId>& vars,
                                     const ExprPool& pool);

}  // namespace quorvane::solver
