#pragma once
// Coefficient growth of generating functions with a branch point: gf built
// from rational functions and square roots of polynomials. At the dominant
// singularity rho, gf = sum c_k (1 - z/rho)^(k/2); the first term with a
// non-integer exponent a gives [z^n] gf ~ c / Gamma(-a) n^(-a-1) rho^(-n).
#include <expected>
#include <optional>

#include "calculus/asymptotic_common.hpp"

namespace quorvane {

// None when gf has no square-root singularity this route handles (the
// caller then reports its own refusal).
std::optional<std::expected<AsymptoticReport, AsymptoticError>> algebraic_coefficient_asymptotics(ExprId gf, ExprId z,
                                                                                                 ExprId n,
                                                                                                 ExprPool& pool);

}  // namespace quorvane
