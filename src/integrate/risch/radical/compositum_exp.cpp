/*
 * Integrates one exponential term whose factor contains two different square roots, by treating
 * both as elements of one quartic field. integrate_exp_compositum finds the radicands p and q,
 * builds the field of s = √p + √q, and rewrites the factor as a polynomial in s.
 * solve_exp_term_in_field then solves the differential equation there and turns the solution back
 * into an expression through a basis of two roots; it takes field and basis as arguments, so other
 * quartic fields can use it. Shapes that do not fit are declined before the solver runs.
 */
#include "integrate/risch/radical/compositum_exp.hpp"

#include <algorithm>

#include "integrate/risch/fields/alg_convert.hpp"
#include "integrate/risch/rde/algebraic.hpp"
#include "integrate/risch/rde/algebraic_irreducible.hpp"
#include "integrate/risch/exponential/term.hpp"
#include "integrate/risch/radical/collect.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// √p in K = Q(x)(s), s = √p + √q: s³ − (3p + q)·s = 2(q − p)·√p.
AlgElem compositum_sqrt_image(const QPoly& p, const QPoly& q) {
  // The radicands must differ, or D is zero. Dividing the identity by D gives the coefficients of
  // s and s³: for p = x, q = x + 1 it reads √p = (s³ - (4x + 1)·s) / 2. Swapping the arguments
  // gives √q.
  const QPoly D = qpoly_scale(qpoly_sub(q, p), mpq_class(2));
  const QPoly N = qpoly_scale(qpoly_add(qpoly_scale(p, mpq_class(3)), q), mpq_class(-1));
  return {RatFn{}, RatFn::make(N, D), RatFn{}, RatFn::make(QPoly{mpq_class(1)}, D)};
}

}  // namespace

std::expected<ExprId, IntegrationError> solve_exp_term_in_field(const ExpRadicalTerm& t, const AlgField& field,
                                                                const AlgElem& E, bool may_split,
                                                                const RootBasis& basis, std::string_view field_text,
                                                                std::string_view rule, ExprPool& pool,
                                                                std::vector<RewriteStep>& steps) {
  // The coefficient of Y is k·η', a polynomial in x, since differentiating Y·exp(η)^k brings down
  // that factor.
  const RatFn f = RatFn::from_poly(qpoly_scale(t.deta, rational_from_i64(t.k)));
  const AlgRdeOutcome r = solve_alg_rde_qx_coeff(field, f, E, may_split);
  const std::string context = "the coupled Risch DE over " + std::string(field_text) + " for ∫ " +
                              message_text(pool, t.c) + " · exp(η)^" + std::to_string(t.k) + " dx";
  // Only this outcome is a proof that no elementary antiderivative exists; an undecided search has
  // to stay a separate error.
  if (std::holds_alternative<RdeNoSolution>(r))
    return std::unexpected(IntegrationError::non_elementary(context + " has no rational solution"));
  if (const auto* u = std::get_if<RdeUndecided>(&r)) return std::unexpected(undecided_rde_error(u->reason, context));
  const std::array<RatFn, 4> c = basis.coordinates(std::get<AlgRdeSolved>(r).y);
  const ExprId uv = pool.mul({basis.u, basis.v});
  // The order has to match the array that basis.coordinates returns: 1, u, v, u·v.
  const std::array<ExprId, 4> roots{pool.integer_i32(1), basis.u, basis.v, uv};
  std::vector<ExprId> terms;
  for (size_t j = 0; j < 4; ++j) {
    if (c[j].is_zero()) continue;
    const ExprId coefficient = qfrac_to_expr(c[j].num, c[j].den, t.x, pool);
    terms.push_back(j == 0 ? coefficient : coeff_mul(coefficient, roots[j], pool));
  }
  const ExprId V = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId piece = coeff_mul(t.kappa, coeff_mul(V, t.theta_k, pool), pool);
  push_step(steps, RewriteStep{rule, t.c, piece, {}});
  return piece;
}

std::optional<std::expected<ExprId, IntegrationError>> integrate_exp_compositum(const ExpRadicalTerm& t, ExprPool& pool,
                                                                                std::vector<RewriteStep>& steps) {
  std::vector<RadicalPair> seen;
  collect_radical_pairs(t.rest, t.x, pool, seen);
  std::vector<QPoly> radicands;
  for (const RadicalPair& r : seen) {
    // A root of another index lies outside the field built here, so a single cube root declines
    // the whole term.
    if (r.n != 2) return std::nullopt;
    // Repeated occurrences such as √p and p^(3/2) count once; the order of first appearance fixes
    // which radicand is p.
    if (std::find(radicands.begin(), radicands.end(), r.p) == radicands.end()) radicands.push_back(r.p);
  }
  if (radicands.size() != 2) return std::nullopt;
  const QPoly& p = radicands[0];
  const QPoly& q = radicands[1];
  const QPoly d = qpoly_sub(p, q);
  // Checked before d is squared for the constant coefficient of the defining polynomial.
  if (!qpoly_product_fits(d, d)) return std::nullopt;
  // Coefficients run from s^0 to s^4. For p = x, q = x + 1 this is s⁴ - (4x + 2)·s² + 1.
  const auto K = AlgField::make({qpoly_mul(d, d), QPoly{}, qpoly_scale(qpoly_add(p, q), mpq_class(-2)), QPoly{},
                                 QPoly{mpq_class(1)}});
  if (!K) return std::nullopt;
  const AlgElem root_p = compositum_sqrt_image(p, q), root_q = compositum_sqrt_image(q, p);
  const auto E = compositum_element_from_expr(t.rest, p, q, root_p, root_q, *K, t.x, pool);
  if (!E) return std::nullopt;
  const ExprId p_expr = qpoly_to_expr(p, t.x, pool);
  const ExprId q_expr = qpoly_to_expr(q, t.x, pool);
  const ExprId sp = pool.func("sqrt", {p_expr});
  const ExprId sq = pool.func("sqrt", {q_expr});
  // s = √p + √q, s² = p + q + 2√p√q, s³ = (p + 3q)·√p + (3p + q)·√q.
  const RatFn P = RatFn::from_poly(p), Q = RatFn::from_poly(q);
  const RatFn p3q = RatFn::add(P, RatFn::mul(RatFn::from_int(3), Q));
  const RatFn q3p = RatFn::add(Q, RatFn::mul(RatFn::from_int(3), P));
  // Substitutes the powers of s given above and collects by root; missing high coefficients read
  // as zero. As a check, the image of √p has y1 = -(3p + q)/D and y3 = 1/D with D = 2(q - p),
  // which gives (p + 3q - 3p - q)/D = 1 for √p and 0 for √q.
  const auto coordinates = [&](const AlgElem& y) {
    const auto at = [&](size_t j) { return j < y.size() ? y[j] : RatFn{}; };
    return std::array<RatFn, 4>{RatFn::add(at(0), RatFn::mul(at(2), RatFn::add(P, Q))),
                                RatFn::add(at(1), RatFn::mul(at(3), p3q)), RatFn::add(at(1), RatFn::mul(at(3), q3p)),
                                RatFn::mul(RatFn::from_int(2), at(2))};
  };
  // Distinct radicands alone do not make the quartic irreducible: for p = x, q = 4x it is s⁴ -
  // 10x·s² + 9x² = (s² - x)(s² - 9x). A failed search proves nothing in such a case, hence the
  // flag.
  return solve_exp_term_in_field(t, *K, *E, qpoly_pair_has_square(p, q), RootBasis{sp, sq, coordinates},
                                 "ℚ(x)(√p+√q)", "risch_exp_compositum_poly", pool, steps);
}

}  // namespace quorvane
