/*
 * Integrates one term whose coefficient is a polynomial in a single logarithm L, times a power of
 * an exponential. The coefficient is first read as a list of powers of L, then a descent from the
 * top power solves one rational equation per power, each solution feeding a correction into the
 * equation below. The solved coefficients are finally written back as a sum in L and multiplied by
 * the exponential and the constant factor. The descent itself knows nothing of expressions and
 * gets its coefficients through a callback.
 */
#include "integrate/risch/exponential/poly_in_log.hpp"

#include <string>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "integrate/risch/tower/tower.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

// For (log x + 1/x)·exp(x), f = 1 and dlog = 1/x. At j = 1, b' + b = 1 gives b_1 = 1 and carries
// 1·1·(1/x) down; at j = 0 the right side is 1/x − 1/x = 0, so b_0 = 0 and y = log x.
std::expected<std::vector<RatFn>, LogDescentStop> solve_rde_in_log_powers(
    const RatFn& f, const RatFn& dlog, size_t degree, const std::function<std::optional<RatFn>(size_t)>& coefficient) {
  std::vector<RatFn> b(degree + 1);
  RatFn carried;  // (j + 1)·L'·b_(j+1), owed by the power below
  // The test decrements j after comparing it, so the body sees degree down to 0 and the unsigned
  // index does not wrap inside it.
  for (size_t j = degree + 1; j-- > 0;) {
    budget_poll();
    std::optional<RatFn> a = coefficient(j);
    if (!a) return std::unexpected(LogDescentStop{j, std::nullopt, {}});
    RatFn g = RatFn::sub(*a, carried);
    RdeOutcome r = solve_rational_rde(f.num, f.den, g.num, g.den);
    if (!std::holds_alternative<RdeSolved>(r)) return std::unexpected(LogDescentStop{j, std::move(r), std::move(g)});
    auto& s = std::get<RdeSolved>(r);
    b[j] = RatFn::make(std::move(s.numerator), std::move(s.denominator));
    // Differentiating b_j·L^j also yields j·b_j·L'·L^(j−1), which the next lower power has to
    // subtract. At j = 0 the product is zero.
    carried = RatFn::mul(RatFn::from_int(int64_t(j)), RatFn::mul(b[j], dlog));
  }
  return b;
}

namespace {

using Piece = std::expected<ExprId, IntegrationError>;

ExprId simplified(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

// u'/u over Q, none when u cannot be differentiated or the quotient is not
// rational in x.
std::optional<RatFn> log_derivative(ExprId u, ExprId x, ExprPool& pool) {
  auto du = diff(u, x, pool);
  if (!du) return std::nullopt;
  const ExprId q = simplified(pool.mul({simplified(du->value, pool), pool.pow(u, pool.integer_i32(-1))}), pool);
  auto nd = expr_to_qpoly_pair(q, x, pool);
  // A denominator that trims to nothing is the zero polynomial and must not reach RatFn::make.
  if (!nd || qpoly_trimmed(nd->second).empty()) return std::nullopt;
  return RatFn::make(std::move(nd->first), std::move(nd->second));
}

// b·L^j in the written form: numerator, times the inverse denominator when
// it is not 1, times L^j.
std::optional<ExprId> power_term(const RatFn& b, size_t j, ExprId log_node, ExprId x, ExprPool& pool) {
  // A zero coefficient yields no term, so the sum built by the caller holds no empty summands.
  const QPoly n = qpoly_trimmed(b.num), d = qpoly_trimmed(b.den);
  if (n.empty()) return std::nullopt;
  ExprId term = qpoly_to_expr(n, x, pool);
  if (d != poly_one()) term = pool.mul({term, pool.pow(qpoly_to_expr(d, x, pool), pool.integer_i32(-1))});
  if (j == 1) return pool.mul({term, log_node});
  if (j >= 2) return pool.mul({term, pool.pow(log_node, pool.integer_i64(int64_t(j)))});
  return term;
}

// c̃ as a polynomial in L. The reading is structural and leaves a product
// with L inside a sum factor whole in the constant term; coefficients that
// still hold L would misplace powers, so they are no reading.
std::optional<std::vector<ExprId>> coefficients_in_log(ExprId e, ExprId log_node, ExprPool& pool) {
  auto a = theta_coefficients(e, log_node, pool);
  if (!a) return std::nullopt;
  for (ExprId c : *a)
    if (!is_free_of_node(c, log_node, pool)) return std::nullopt;
  return a;
}

}  // namespace

// Returning none lets the caller try its next stage, while an error inside the optional ends the
// term. The reading steps up to the logarithm's derivative decline with none; once the descent has
// begun, every exit is final.
std::optional<Piece> integrate_exp_poly_in_log(ExprId c, ExprId kappa, ExprId rest, int64_t k, const ExpGenerator& g,
                                               ExprId theta_k, ExprId x, ExprPool& pool,
                                               std::vector<RewriteStep>& steps) {
  const std::vector<TowerGenerator> gens = collect_tower_generators(rest, x, pool);
  const TowerGenerator* log = nullptr;
  for (const TowerGenerator& gen : gens) {
    // A second generator of either kind, or a single exponential, lies outside Q(x)(L).
    if (gen.kind == TowerKind::Exp || log) return std::nullopt;
    log = &gen;
  }
  if (!log) return std::nullopt;
  // A budget stop while reading is thrown and ends the whole integration.
  auto a = coefficients_in_log(rest, log->node, pool);
  // Expansion is tried only after the direct reading fails. It opens products such as (x + L)·(1 +
  // L) into separate powers of L.
  if (!a) a = coefficients_in_log(simplify_expanded(rest, pool).value, log->node, pool);
  if (!a || int64_t(a->size()) > kMaxRischDegree + 1) return std::nullopt;
  const auto dlog = log_derivative(log->argument, x, pool);
  if (!dlog) return std::nullopt;
  // This is k·η', the same for every power of L.
  const RatFn f = RatFn::from_poly(qpoly_scale(g.deta, rational_from_i64(k)));
  const std::string ks = std::to_string(k), cs = message_text(pool, c);
  // The coefficient is simplified only when the descent asks for it, so a failure at a high power
  // saves the work on those below. The lambda refers to the list by reference, which must outlive
  // the descent.
  auto read = [&](size_t j) -> std::optional<RatFn> {
    auto nd = expr_to_qpoly_pair(simplified((*a)[j], pool), x, pool);
    if (!nd || qpoly_trimmed(nd->second).empty()) return std::nullopt;
    return RatFn::make(std::move(nd->first), std::move(nd->second));
  };
  auto b = solve_rde_in_log_powers(f, *dlog, a->size() - 1, read);
  if (!b) {
    const std::string js = std::to_string(b.error().power);
    if (!b.error().outcome)
      return std::unexpected(IntegrationError::not_implemented("poly-in-log RDE: coefficient of θ^" + js +
                                                               " is not rational in " + message_text(pool, x)));
    if (const auto* u = std::get_if<RdeUndecided>(&*b.error().outcome))
      return std::unexpected(
          undecided_rde_error(u->reason, "the θ^" + js + " component of ∫ " + cs + " · exp(η)^" + ks + " dx"));
    // The equation at this power has no rational solution, and the solutions above it were forced,
    // so no other choice higher up could repair it.
    return std::unexpected(IntegrationError::non_elementary("poly-in-log RDE: no rational solution at degree " + js +
                                                            " for ∫ " + cs + " · exp(η)^" + ks + " dx"));
  }
  std::vector<ExprId> terms;
  for (size_t j = 0; j < b->size(); ++j)
    if (auto t = power_term((*b)[j], j, log->node, x, pool)) terms.push_back(*t);
  const ExprId y = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId piece = coeff_mul(kappa, coeff_mul(y, theta_k, pool), pool);
  push_step(steps, RewriteStep{"risch_exp_poly_in_log", c, piece, {}});
  return piece;
}

}  // namespace quorvane
