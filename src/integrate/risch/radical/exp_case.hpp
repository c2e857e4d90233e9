#pragma once
// One term c·θ^k of the exponential case, θ = exp(η) with η' ∈ Q[x], whose
// x-dependent factor c̃ holds one radical y = P^(1/n), n ≥ 3, of a polynomial
// P of degree at least 1 and is otherwise a rational function of x (n = 2 is
// the square-root case, risch/exponential/sqrt_case.hpp). When y^n − P
// is irreducible over every field of constants, 1, y, …, y^(n−1) is a basis
// of K = Q(x)(y), and (b·y^i)' = (b' + b·i·P'/(n·P))·y^i, so
// Y' + k·η'·Y = c̃ for Y = Σ b_i·y^i splits into n rational equations
//   b_i' + (k·η' + i·P'/(n·P))·b_i = a_i,   c̃ = Σ a_i·y^i.
// θ is transcendental over K, so a component without a rational solution
// proves that c·θ^k has no elementary antiderivative. A reducible y^n − P
// (√((x+1)²), (x²)^(1/4)), or a c̃ mixing cbrt(P) (the real root) with powers
// of P (the principal root), is declined: neither is one field of that shape.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/radical/root.hpp"
#include "kernel/pool.hpp"
#include "kernel/step_log.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// One term as the exponential case splits it: c = κ·c̃, θ^k as an expression.
struct ExpRadicalTerm {
  ExprId c, kappa, rest;
  int64_t k;  // nonzero
  const QPoly& deta;
  ExprId theta_k;
  ExprId x;
};

// The one radical of c̃: every occurrence the same (n, P), y^n − P
// irreducible over every constant field, n at most kMaxRootIndex; with the
// spelling answers use for its powers. None for any other c̃.
struct ExpRadical {
  QPoly p;
  uint64_t n;
  RadicalRoot root;
};
std::optional<ExpRadical> exp_term_radical(const ExpRadicalTerm& t, const ExprPool& pool);

// "∫ c · exp(η)^k dx", and the NonElementary verdict of an equation over
// Q(x)(P^(1/n)) without a rational solution.
std::string exp_radical_context(const ExpRadicalTerm& t, const ExprPool& pool);
IntegrationError exp_radical_no_solution(const ExpRadicalTerm& t, const QPoly& p, uint64_t n, ExprPool& pool);

// κ·Y·θ^k with the step "risch_exp_radical_poly" (n ≥ 3); NonElementary on a
// proof, NotImplemented for an undecided equation; none (declined) when c̃
// has another shape or a square root.
std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_radical(const ExpRadicalTerm& t, ExprPool& pool,
                                                                             std::vector<RewriteStep>& steps);

}  // namespace quorvane
