#pragma once
// Refusals of numerical solving decided after the paths are tracked (the
// table of its other errors is in algebra_codes.hpp).
#include "errors/coded_error.hpp"

namespace quorvane::errors {

// The equations have a curve (or more) of solutions: its points cannot be
// listed, and a list of the isolated ones would read as complete.
inline constexpr CodeRow kHomotopyNotFiniteRow = {"E-HOMOTOPY-006", "the solution set is not finite: the equations have a component of positive dimension", "solve returns the Gröbner basis of such a system; add equations that fix the free directions"};

}  // namespace quorvane::errors
