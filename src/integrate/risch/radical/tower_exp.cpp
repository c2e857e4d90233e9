/*
 * Integrates an exponential η times an element of a radical extension by seeking an answer of the
 * same form. η is divided out of f, the quotient is converted to coefficients of powers of y, and
 * one equation for the unknown factor is solved over all those powers together. The kind of θ
 * selects the exponential or logarithmic instance of the solver. Multiplying the solution by η
 * gives the candidate, which must pass a numerical derivative check.
 */
#include "integrate/risch/radical/tower_exp.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/fields/numeric_checks.hpp"
#include "integrate/risch/radical/convert.hpp"
#include "integrate/risch/rde/radical.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/radical.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The one exponential exp(p), p ∈ Q[x], among f's generators other than the
// radicand's own θ; none when there is none or more than one.
std::optional<TowerGenerator> exponential_factor(ExprId f, ExprId theta, ExprId x, ExprPool& pool) {
  std::optional<TowerGenerator> eta;
  for (const TowerGenerator& g : collect_tower_generators(f, x, pool)) {
    // Other generators are passed over, not refused; if one is still in the quotient, the later
    // conversion to the extension decides.
    if (g.kind != TowerKind::Exp || g.node == theta || !expr_to_qpoly(g.argument, x, pool)) continue;
    // The same node may turn up again, but two different exponentials leave no single η to divide
    // out.
    if (eta && eta->node != g.node) return std::nullopt;
    eta = g;
  }
  return eta;
}

// f/η, term by term for a sum.
ExprId divide_out(ExprId f, ExprId eta, ExprPool& pool) {
  const ExprId inverse = pool.pow(eta, pool.integer_i32(-1));
  // Each term is simplified with its own 1/η, so the cancellation happens inside a product: η·y +
  // η·x becomes y + x.
  const auto quotient = [&](ExprId t) { return simplify(pool.mul({t, inverse}), pool).value; };
  const auto* sum = std::get_if<node::Add>(&pool.node(f));
  if (!sum) return quotient(f);
  // A copy, because simplify works on the pool that owns this list while the loop runs.
  const std::vector<ExprId> terms = sum->children;
  std::vector<ExprId> parts;
  parts.reserve(terms.size());
  for (ExprId t : terms) {
    budget_poll();
    parts.push_back(quotient(t));
  }
  return simplify(pool.add(std::move(parts)), pool).value;
}

// B with B' + p'·B = g in K(θ)(y), y^n = A, written back as Σ b_i·a^(i/n);
// none when the solver finds nothing or B = 0.
template <class Level>
std::optional<ExprId> solve_in_extension(const RatFn& w, const TExpr& A, uint64_t n, const RadicalElem& g,
                                         const RatFn& dp, ExprId a, ExprId x, ExprId theta, ExprPool& pool) {
  const auto ext = RadicalExt::make(w, A, n);
  if (!ext) return std::nullopt;
  budget_poll();
  // p' enters as an element with a y^0 part only. With θ = log(x), y² = θ and p = x, g = (1 +
  // 1/(2·x·θ))·y is solved by B = y, which gives exp(x)·sqrt(log(x)).
  const auto B = solve_radical_rde<Level>(*ext, RadicalElem{TExpr::from_ratfn(dp)}, g);
  if (!B) return std::nullopt;
  std::vector<ExprId> terms;
  for (size_t i = 0; i < B->size(); ++i) {
    if ((*B)[i].is_zero()) continue;
    const ExprId b = texpr_to_expr((*B)[i], x, theta, pool);
    if (i == 0) {
      terms.push_back(b);
      continue;
    }
    // Index i stands for y^i, written on the integrand's own radicand node: n = 3 and i = 2 give
    // a^(2/3).
    const ExprId root = pool.pow(a, intern_rational_i64(pool, int64_t(i), int64_t(n)));
    terms.push_back(pool.mul({b, root}));
  }
  if (terms.empty()) return std::nullopt;
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace

StrategyOutcome integrate_exp_times_radical_over_tower(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  const auto radical = find_tower_radical(f, x, pool);
  if (!radical) return Declined{};
  const ExprId a = radical->radicand;
  // cbrt(a) is the real root and a^(1/3) the principal one: where a < 0 they
  // differ, so f is then no element of one extension.
  if (mixes_cube_root_forms(f, a, pool)) return Declined{};
  // Only the radicand is held to one generator; f itself may bring in η as a second one.
  const std::vector<TowerGenerator> own = collect_tower_generators(a, x, pool);
  if (own.size() != 1) return Declined{};
  const ExprId theta = own[0].node;
  const auto level = transcendental_level(theta, x, pool);
  if (!level) return Declined{};
  const auto eta = exponential_factor(f, theta, x, pool);
  if (!eta) return Declined{};
  // The dereference relies on exponential_factor, which keeps only exponents that convert to a
  // polynomial. A constant exponent has p' = 0 and is declined.
  const RatFn dp = RatFn::from_poly(qpoly_derivative(*expr_to_qpoly(eta->argument, x, pool)));
  if (dp.is_zero()) return Declined{};

  const ExprId g = divide_out(f, eta->node, pool);
  // Every term of f has to carry η exactly once. In η·y + 1 the second term leaves 1/η behind,
  // which is no element of the extension.
  if (contains_subexpr(g, eta->node, pool)) return Declined{};
  const auto A = texpr_from_expr(a, x, theta, pool);
  if (!A || A->is_zero()) return Declined{};
  const uint64_t n = uint64_t(radical->n);
  const auto field = RadicalField::make(level->w, *A, n);
  if (!field) return Declined{};
  const auto element = radical_element_from_expr(g, n, a, *field, x, theta, pool);
  if (!element) return Declined{};

  const auto S = level->exp ? solve_in_extension<ExpLevel>(level->w, *A, n, *element, dp, a, x, theta, pool)
                            : solve_in_extension<LogLevel>(level->w, *A, n, *element, dp, a, x, theta, pool);
  if (!S) return Declined{};
  const ExprId F = simplify(pool.mul({eta->node, *S}), pool).value;
  if (!numeric_derivative_check(F, f, x, pool)) return Declined{};
  return DerivedExpr{{RewriteStep{"risch_exp_times_radical_over_tower", f, F, {}}}, F};
}

}  // namespace quorvane
