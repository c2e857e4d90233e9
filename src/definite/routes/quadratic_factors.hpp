#pragma once
// ∫ N/D over the real line when every irreducible factor of D over ℚ is a
// quadratic without real roots: partial fractions over ℚ and the closed form
// of ∫ (αx + β)/(x² + px + q)^m, a sum of rational multiples of π/√Δ.
#include <expected>
#include <string>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// N/D reduced, deg D ≥ deg N + 2, D without real roots.
std::expected<ExprId, std::string> quadratic_factor_closed_form(const QPoly& n, const QPoly& d, ExprPool& pool);

}  // namespace quorvane
