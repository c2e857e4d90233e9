#pragma once
// One term c·θ^k of the exponential case, θ = exp(η) with η' ∈ Q[x], whose
// x-dependent factor c̃ lies in an algebraic function field K = Q(x)(s) of
// degree 4 that the term's square roots generate: the compositum of two
// square roots √p, √q (s = √p + √q, s⁴ − 2(p + q)·s² + (p − q)² = 0), or one
// nested square root (s = √(a + √b), risch/radical/compositum_nested.hpp). The
// coordinates of Y' + k·η'·Y = c̃ in K do not separate, so the equation is
// solved in K as a whole. θ is transcendental over K, so no solution in K
// proves that c·θ^k has no elementary antiderivative; where the defining
// polynomial may split over Q(x), a failed search is only undecided.
#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrate/risch/fields/alg_field.hpp"
#include "integrate/risch/radical/exp_case.hpp"

namespace quorvane {

// K as a Q(x)-space with the basis 1, u, v, u·v of two square roots.
struct RootBasis {
  ExprId u, v;
  // The coordinates of an element of K (coefficients of s^0 … s^3).
  std::function<std::array<RatFn, 4>(const AlgElem&)> coordinates;
};

// Y' + k·η'·Y = E in K, the answer κ·Y·θ^k with Y written in the basis and
// the step `rule` (static text). `field_text` names K in the messages
// ("ℚ(x)(√p+√q)"); `may_split` is set when the defining polynomial of K was
// not proved irreducible.
std::expected<ExprId, IntegrationError> solve_exp_term_in_field(const ExpRadicalTerm& t, const AlgField& field,
                                                                const AlgElem& E, bool may_split,
                                                                const RootBasis& basis, std::string_view field_text,
                                                                std::string_view rule, ExprPool& pool,
                                                                std::vector<RewriteStep>& steps);

// c̃ with square roots of exactly two different polynomials (of degree at
// least 1) and no other radical: the step "risch_exp_compositum_poly",
// NonElementary on a proof, NotImplemented when undecided; none (declined)
// for another shape.
std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_compositum(const ExpRadicalTerm& t, ExprPool& pool,
                                                                                std::vector<RewriteStep>& steps);

}  // namespace quorvane
