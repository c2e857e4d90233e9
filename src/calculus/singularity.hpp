#pragma once
// Growth of the coefficients of a rational generating function from its
// dominant pole: [z^n] gf ~ C n^(L-1) g^n with g = 1/pole and L the pole's
// multiplicity. g and C are exact algebraic numbers when the pole is rational
// or quadratic; the numeric gate checks the term against the exact series.
#include <expected>

#include "calculus/asymptotic_common.hpp"

namespace quorvane {

std::expected<AsymptoticReport, AsymptoticError> coefficient_asymptotics(ExprId gf, ExprId z, ExprId n, ExprPool& pool);

}  // namespace quorvane
