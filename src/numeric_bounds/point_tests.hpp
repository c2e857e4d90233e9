#pragma once
// The three-valued verdict of the decision procedures, and the two questions
// they ask at a single point (a box whose axes all have lo = hi): is the
// expression exactly zero there, and does its certified enclosure contain 0?
#include <string_view>

#include "validated/bounds/box.hpp"

namespace quorvane {

enum class ValidatedVerdict { True = 0, False = 1, Undecided = 2 };
std::string_view verdict_text(ValidatedVerdict v);

// Substitutes the exact dyadic values of the point and simplifies; true only
// when that gives the number 0.
bool exact_zero_at_point(ExprId expr, ExprPool& pool, const std::vector<BoxInterval>& box);
bool vanishes_exactly_at(ExprId expr, ExprPool& pool, ExprId var, mpfr_srcptr p);
bool enclosure_at_point_contains_zero(ExprId expr, ExprPool& pool, ExprId var, mpfr_srcptr p, uint64_t order,
                                      uint32_t prec);
std::vector<BoxInterval> point_box(ExprId var, mpfr_srcptr p);

}  // namespace quorvane
