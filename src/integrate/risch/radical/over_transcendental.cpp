#include "integrate/risch/radical/over_transcendental.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/fields/numeric_checks.hpp"
#include "integrate/risch/radical/convert.hpp"
#include "integrate/risch/radical/ext.hpp"
#include "integrate/risch/radical/residue.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/tower/radical.hpp"
#include "integrate/risch/rde/tower.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

constexpr std::string_view kNoElementary =
    "radical-over-transcendental integrand fails the residue criterion (Ondrevar eq 16): R ∤ κ(R) in K[z], so no "
    "elementary antiderivative exists";

// b_i with D(b_i) + (i/n)·(D(A)/A)·b_i = c_i for every i ≥ 1 with c_i ≠ 0,
// each by the tower solver's smallest ansatz (it checks its answer exactly);
// b_0 is left zero. None when one equation is not solved.
template <class Level>
std::optional<RadicalElem> solve_radical_parts(const RatFn& w, const TExpr& A, const RadicalElem& c) {
  const auto l = texpr_log_derivative<Level>(w, A);
  if (!l) return std::nullopt;
  RadicalElem b(c.size());
  for (size_t i = 1; i < c.size(); ++i) {
    if (c[i].is_zero()) continue;
    budget_poll();
    const TExpr fi = TExpr::mul(texpr_ratio(c.size(), i), *l);
    auto s = solve_tower_rde<Level>(w, fi, c[i], false, 0);
    if (!s) return std::nullopt;
    b[i] = std::move(*s);
  }
  return b;
}

}  // namespace

StrategyOutcome integrate_radical_over_transcendental(ExprId f, ExprId x, IntegrationContext& ctx) {
  // Integration by parts, of a product or of a logarithm, tries many
  // sub-integrals and keeps few; the bounded equations cost too much (seconds
  // each over exp(x) with a polynomial coefficient) to be tried on each of them.
  if (ctx.by_parts_open || ctx.log_parts_open) return Declined{};
  ExprPool& pool = ctx.pool;
  const auto radical = find_tower_radical(f, x, pool);
  if (!radical) return Declined{};
  const ExprId a = radical->radicand;
  if (mixes_cube_root_forms(f, a, pool)) return Declined{};
  const std::vector<TowerGenerator> gens = collect_tower_generators(a, x, pool);
  if (gens.size() != 1) return Declined{};
  const ExprId theta = gens[0].node;
  const auto level = transcendental_level(theta, x, pool);
  if (!level) return Declined{};
  const auto A = texpr_from_expr(a, x, theta, pool);
  if (!A || A->is_zero()) return Declined{};
  const uint64_t n = uint64_t(radical->n);
  const auto field = RadicalField::make(level->w, *A, n);
  if (!field) return Declined{};
  auto c = radical_element_from_expr(f, n, a, *field, x, theta, pool);
  if (!c) return Declined{};
  c->resize(n);

  if (radical_residue_criterion(*c, *A, theta, radical->n, x, pool))
    return IntegrationError::non_elementary(std::string(kNoElementary));

  std::vector<ExprId> terms;
  bool radical_part = false;
  for (size_t i = 1; i < n; ++i) radical_part = radical_part || !(*c)[i].is_zero();
  if (radical_part) {
    budget_poll();
    const auto b = level->exp ? solve_radical_parts<ExpLevel>(level->w, *A, *c)
                              : solve_radical_parts<LogLevel>(level->w, *A, *c);
    if (!b) return Declined{};
    for (size_t i = 1; i < b->size(); ++i) {
      if ((*b)[i].is_zero()) continue;
      const ExprId root = pool.pow(a, intern_rational_i64(pool, int64_t(i), int64_t(n)));
      terms.push_back(pool.mul({texpr_to_expr((*b)[i], x, theta, pool), root}));
    }
  }
  if (!(*c)[0].is_zero()) {
    IntegrationResult r = ctx.integrate(texpr_to_expr((*c)[0], x, theta, pool), x);
    if (auto* e = std::get_if<IntegrationError>(&r)) {
      if (is_budget_failure(*e)) return std::move(*e);
      return Declined{};
    }
    terms.insert(terms.begin(), std::get<DerivedExpr>(r).value);
  }
  const ExprId sum = terms.empty() ? pool.integer_i32(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  const ExprId F = simplify(sum, pool).value;
  if (!numeric_derivative_check(F, f, x, pool)) return Declined{};
  return DerivedExpr{{RewriteStep{"risch_radical_over_transcendental", f, F, {}}}, F};
}

}  // namespace quorvane
