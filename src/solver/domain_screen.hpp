#pragma once
// Solutions in their unknown's declared domain: every route of `solve` hands
// its values here, whatever found them. A real, positive, non-negative,
// non-zero or integer unknown keeps a value only when it may lie in that
// set; a complex unknown keeps every value.
#include <vector>

#include "kernel/pool.hpp"
#include "solver/ball_screening.hpp"
#include "solver/constant_place.hpp"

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

// Where a proven box, which holds exactly one distinct root of the equations
// (of any multiplicity), stands against the unknowns' declared domains.
// Outside: a coordinate's enclosure lies outside its domain, or the box is
// shown to hold no point whose integer unknowns are integers (a root at
// 2 + 10^-40 is not taken for 2). Otherwise each coordinate its enclosure
// leaves open is settled exactly: read from an equation in its unknown
// alone (a rational root, the only root of that equation the enclosure
// holds), or shown to be the integer its enclosure holds (an integer unknown
// at 2, a non-negative one at 0); Inside or Outside by those values. An
// integer unknown whose integer an equation in exactly known coordinates
// rules out is Outside.
// Undecided where neither settles it: the caller refuses the point.
RangeVerdict box_in_domains(const std::vector<ArbBall>& box, const std::vector<ExprId>& vars,
                            const std::vector<ExprId>& equations, ExprPool& pool);

}  // namespace quorvane::solver
