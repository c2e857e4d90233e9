#pragma once
// ∫ C/A over the real line in square roots, for an even denominator A of
// degree 2 or 4 that is positive on the real line and an even numerator C of
// degree ≤ deg A − 2. Error texts become declines of the residue route.
#include <expected>
#include <optional>
#include <string>

#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// √q with its square factors taken out; none for q ≤ 0.
std::optional<ExprId> sqrt_rational_expr(const mpq_class& q, ExprPool& pool);
std::expected<ExprId, std::string> quadratic_closed_form(const QPoly& c, const QPoly& a, ExprPool& pool);
std::expected<ExprId, std::string> quartic_closed_form(const QPoly& c, const QPoly& a, ExprPool& pool);

}  // namespace quorvane
