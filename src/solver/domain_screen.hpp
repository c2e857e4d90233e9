#pragma once
// Solutions in their unknown's declared domain: every route of `solve` hands
// its values here, whatever found them. A real, positive, non-negative,
// non-zero or integer unknown keeps a value only when it may lie in that
// set; a complex unknown keeps every value.
#include <vector>

#include "kernel/pool.hpp"
#include "solver/ball_screening.hpp"

namespace quorvane::solver {

// The declared domain of an unknown (Complex for anything but a symbol).
Domain unknown_domain(ExprId var, const ExprPool& pool);

// The tuples whose every value may lie in its unknown's domain, in order.
// Each value is simplified and placed by enclosures refined until they decide
// (a value off the real line is outside every real domain), by an exact test
// where they cannot (0 against a positive unknown, an integer against an
// integer one), and, when it holds parameters, by their declared domains:
// its structure first, then its membership read as conditions on them
// (condition_screen.hpp), which drops a value no admissible parameter puts
// inside. A value none of these places is kept, and "value ∈ domain" is
// recorded as a side condition of the solve ("value ∈ Real" where only its
// realness is open).
std::vector<Tuple> keep_in_domains(const std::vector<Tuple>& tuples, const std::vector<ExprId>& vars, ExprPool& pool);

// Whether a proven box of real coordinates certainly holds no point whose
// every coordinate lies in its unknown's domain (by the same test of an
// enclosure against a domain).
bool box_outside_domains(const std::vector<ArbBall>& box, const std::vector<ExprId>& vars, const ExprPool& pool);

// Whether a proven box, which holds exactly one distinct root of the
// equations (of any multiplicity), holds none whose integer unknowns are
// integers: with those unknowns at the one
// integer their boxes may hold, an equation is shown not to vanish (exactly
// when every unknown is an integer, else on the others' boxes). A root at
// 2 + 10^-40 is not taken for 2.
bool box_misses_integer_point(const std::vector<ArbBall>& box, const std::vector<ExprId>& vars,
                              const std::vector<ExprId>& equations, const ExprPool& pool);

}  // namespace quorvane::solver
