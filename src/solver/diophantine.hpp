#pragma once
// Integer solutions of one polynomial equation = 0 in two unknowns: linear
// equations, circles x² + y² = n, zero right-hand sides P·u² = Q·v² and
// Pell-type equations.
#include <expected>
#include <vector>

#include "kernel/pool.hpp"
#include "solver/diophantine_outcome.hpp"

namespace quorvane::solver {

// vars[0] is x, vars[1] is y. Answers are nodes of `pool`; every family,
// point and Pell solution is checked against the equation before it leaves.
std::expected<DiophantineOutcome, DiophantineError> diophantine(ExprPool& pool, ExprId equation,
                                                                const std::vector<ExprId>& vars);

}  // namespace quorvane::solver
