#pragma once
// One term c·θ^k of the exponential case, θ = exp(η) with η' a polynomial
// over Q: ∫c·θ^k = y·θ^k exactly when y' + k·η'·y = c has a solution, and c
// splits into κ (free of x) and c̃, so the equation is solved for c̃ in the
// first coefficient domain that holds it: Q[x], Q(x), Q(√n)[x], Q(√n)(x),
// then the number field of c̃'s integer radicals (K[x], K(x)), then
// polynomials in one logarithm over Q(x) (risch/exponential/poly_in_log.hpp), then one
// radical of a polynomial, Q(x)(P^(1/n)) (risch/radical/exp_case.hpp), then two
// square roots or one nested square root (radical_compositum_*.hpp). The equation
// has at most one solution (k·η' ≠ 0), so one over an extension of the
// domain would lie in the domain: "no solution" there is the proof.
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/rde/outcome.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// The exponential θ = exp(η) and η' (a nonzero polynomial, and as written).
struct ExpGenerator {
  ExprId eta, theta;
  QPoly deta;
  ExprId deta_expr;
};

// κ·y·θ^k with one step for the domain that solved it; k ≠ 0.
std::expected<ExprId, IntegrationError> integrate_exp_term(ExprId c, int64_t k, const ExpGenerator& g, ExprId x,
                                                           ExprPool& pool, std::vector<RewriteStep>& steps);

// The proof that y' + k·η'·y = c has no solution, and the refusal of an
// equation the solver could not decide.
IntegrationError no_rational_solution_error(int64_t k, ExprPool& pool, ExprId deta, ExprId c, ExprId eta);
// The same proof when η' is a rational function that is no polynomial.
IntegrationError no_rational_eta_solution_error(int64_t k, ExprPool& pool, ExprId c, ExprId eta);
IntegrationError undecided_rde_error(AlgRdeError reason, std::string_view context);

}  // namespace quorvane
