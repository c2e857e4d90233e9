#pragma once
// An exponential's argument read as Σ cᵢ·atomᵢ with rational cᵢ: the atoms
// are the argument's terms stripped of their rational factors (the Integer 1
// for the constant part). Exponentials whose arguments are ℚ-combinations of
// the same atoms are powers of a few generators.
#include <gmpxx.h>

#include <optional>
#include <utility>
#include <vector>

#include "integrate/risch_norman/outcome.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// Pairs in order of first appearance; atoms distinct; coefficients nonzero.
using LinearForm = std::vector<std::pair<ExprId, mpq_class>>;

// Absent when a term has a Float factor.
std::optional<LinearForm> linear_form_over_atoms(ExprPool& pool, ExprId e);
// The form of an exponential's argument, or the decline of one with a Float.
NormanOr<LinearForm> exponential_argument_form(ExprPool& pool, ExprId a);

}  // namespace quorvane
