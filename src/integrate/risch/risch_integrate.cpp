#include "integrate/risch/risch_integrate.hpp"

#include <algorithm>
#include <string>

#include "budget/budget.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/risch/tower/elementary_tower.hpp"
#include "integrate/risch/exponential/tower.hpp"
#include "integrate/risch/tower/field_towers.hpp"
#include "integrate/risch/tower/log_case.hpp"
#include "integrate/risch/radical/exp_algebraic.hpp"
#include "integrate/risch/radical/over_transcendental.hpp"
#include "integrate/risch/radical/subst.hpp"
#include "integrate/risch/radical/tower_exp.hpp"
#include "integrate/risch/tower/tower.hpp"
#include "integrate/risch/tower/shape.hpp"
#include "integrate/risch/tower/utils.hpp"
#include "kernel/display.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

using Generators = std::vector<TowerGenerator>;

IntegrationResult success(ExprId F, std::vector<RewriteStep> steps, ExprPool& pool) {
  DerivedExpr s = simplify(F, pool);
  extend_steps(steps, std::move(s.steps));
  return DerivedExpr{std::move(steps), s.value};
}

bool is_plain_decline(const IntegrationError& e) {
  return e.kind == IntegrationError::Kind::NotImplemented && !is_budget_failure(e);
}

// The generator of E that no other one holds in its argument; the first when
// every one is held.
const TowerGenerator& top_exponential(const Generators& exps, const ExprPool& pool) {
  for (const TowerGenerator& g : exps) {
    bool held = false;
    for (const TowerGenerator& h : exps)
      if (h.node != g.node && contains_subexpr(h.argument, g.node, pool)) held = true;
    if (!held) return g;
  }
  return exps.front();
}

// Whether f reads as a polynomial in θ whose coefficients are free of θ.
bool polynomial_in(ExprId f, ExprId theta, ExprPool& pool) {
  const auto c = theta_coefficients(f, theta, pool);
  if (!c) return false;
  for (ExprId k : *c)
    if (!is_free_of_node(k, theta, pool)) return false;
  return true;
}

// Only logarithms: the logarithmic case with the first of them. Where it
// cannot read f as a polynomial in that logarithm (θ in a denominator or
// inside another factor), the field engines are asked first, and also when
// the case declines. A proof of the case stands when its logarithm is the
// only generator and f reads as a polynomial in it: then θ is transcendental
// over the field of the coefficients. Otherwise the proof could rest on a
// relation between the logarithms (log(2x) − log 2 − log x = 0), and it is
// only a decline.
CaseResult logarithmic_tower(ExprId f, const Generators& logs, ExprId x, IntegrationContext& ctx,
                             std::vector<RewriteStep>& steps) {
  const ExprId theta = logs.front().node;
  const bool readable = !exceeds_log_degree(f, theta, ctx.pool) && polynomial_in(f, theta, ctx.pool);
  if (!readable) {
    CaseResult field = integrate_field_tower(f, x, ctx.pool, steps, ctx.tower_steps);
    if (field || !is_plain_decline(field.error())) return field;
  }
  std::vector<RewriteStep> own;
  CaseResult r = integrate_log_tower(f, logs.front(), x, ctx, own);
  const bool proof = !r && r.error().kind == IntegrationError::Kind::NonElementary;
  if (r || !is_plain_decline(r.error())) {
    if (!proof || (readable && logs.size() == 1)) {
      extend_steps(steps, std::move(own));
      return r;
    }
  }
  if (readable) {
    CaseResult field = integrate_field_tower(f, x, ctx.pool, steps, ctx.tower_steps);
    if (field || !is_plain_decline(field.error())) return field;
  }
  if (proof) return std::unexpected(IntegrationError::not_implemented(std::move(r.error().text)));
  return r;
}

// Exponentials on top: the field engines first (Hermite and residues, two
// levels, exponentials over one logarithm), then the exponential case over the
// top generator. With logarithms among the generators its proof assumes them
// algebraically independent of the exponentials; it stands only when the
// whole tower is certified (each level's w no rational combination of those
// below), and is a decline otherwise.
CaseResult exponential_tower(ExprId f, const TowerGenerator& top, bool has_logs, ExprId x, IntegrationContext& ctx,
                             std::vector<RewriteStep>& steps) {
  CaseResult field = integrate_field_tower(f, x, ctx.pool, steps, ctx.tower_steps);
  if (field || !is_plain_decline(field.error())) return field;
  if (!has_logs) return integrate_exp_tower(f, top, x, ctx, steps);
  std::vector<RewriteStep> own;
  CaseResult r = integrate_exp_tower(f, top, x, ctx, own);
  if (!r && r.error().kind == IntegrationError::Kind::NonElementary && !elementary_tower(f, x, ctx.pool, ctx.tower_steps))
    return std::unexpected(IntegrationError::not_implemented(std::move(r.error().text)));
  if (r) extend_steps(steps, std::move(own));
  return r;
}

std::string quoted(std::string s) {
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + '"';
}

IntegrationError unsupported_interactions(const Generators& all, const ExprPool& pool) {
  std::string list = "[";
  for (size_t i = 0; i < all.size(); ++i) {
    if (i) list += ", ";
    list += quoted(message_text(pool, all[i].node));
  }
  list += "]";
  return IntegrationError::not_implemented("Risch: generators " + list +
                                           " involve interactions not yet supported (Ondrevar 2005, §5.8–5.9, §8)");
}

// A mixed tower the exponential case declined: a sum term by term, towers
// through the dispatcher and the rest through the rules. None when a term
// fails; a budget stop is returned.
std::optional<IntegrationResult> term_by_term(ExprId f, ExprId x, IntegrationContext& ctx,
                                              std::vector<RewriteStep>& steps) {
  ExprPool& pool = ctx.pool;
  const auto* sum = std::get_if<node::Add>(&pool.node(f));
  if (!sum) return std::nullopt;
  const std::vector<ExprId> terms = sum->children;
  std::vector<ExprId> parts;
  for (ExprId t : terms) {
    IntegrationResult r = is_risch_tower_integrand(t, x, pool) ? risch_integrate(t, x, ctx) : ctx.integrate_by_rules(t, x);
    if (auto* e = std::get_if<IntegrationError>(&r)) {
      if (is_budget_failure(*e)) return r;
      return std::nullopt;
    }
    DerivedExpr& d = std::get<DerivedExpr>(r);
    extend_steps(steps, std::move(d.steps));
    parts.push_back(d.value);
  }
  return success(parts.size() == 1 ? parts[0] : pool.add(std::move(parts)), std::move(steps), pool);
}

}  // namespace

namespace {

IntegrationResult risch_stages(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  Generators all, exps, logs;
  collect_tower_generators(f, x, pool, all);
  // Every case multiplies the integrand and the arguments of its generators
  // out in Q(x) and solves Risch equations in polynomials of that size, work
  // that grows faster than the size: read from the graph first, each shared
  // node once (x^m for m twelve levels of m(m + 1) deep took seconds to
  // decide, twenty levels ran on).
  if (!all.empty()) require_expandable(pool, f, {x}, kMaxSearchExpansionBits);
  // The strategies for a radical over the tower, in order: the first answer
  // or proof is final.
  for (StrategyOutcome (*strategy)(ExprId, ExprId, IntegrationContext&) :
       {&integrate_radical_over_transcendental, &integrate_exp_times_radical_over_tower, &risch_exp_of_algebraic,
        &risch_radical_over_exp_subst}) {
    StrategyOutcome radical = strategy(f, x, ctx);
    if (auto* d = std::get_if<DerivedExpr>(&radical)) return std::move(*d);
    if (auto* e = std::get_if<IntegrationError>(&radical)) return std::move(*e);
  }
  for (const TowerGenerator& g : all) (g.kind == TowerKind::Exp ? exps : logs).push_back(g);
  std::vector<RewriteStep> steps;
  if (exps.empty() && !logs.empty()) {
    CaseResult r = logarithmic_tower(f, logs, x, ctx, steps);
    if (!r) return std::move(r.error());
    return success(*r, std::move(steps), pool);
  }
  if (!exps.empty()) {
    CaseResult r = exponential_tower(f, top_exponential(exps, pool), !logs.empty(), x, ctx, steps);
    if (r) return success(*r, std::move(steps), pool);
    if (logs.empty() || !is_plain_decline(r.error())) return std::move(r.error());
    if (auto whole = term_by_term(f, x, ctx, steps)) return std::move(*whole);
  }
  return unsupported_interactions(all, pool);
}

}  // namespace

IntegrationResult risch_integrate(ExprId f, ExprId x, IntegrationContext& ctx) {
  budget_poll();
  try {
    return risch_stages(f, x, ctx);
  } catch (const BudgetExhausted& stop) {
    // The towers' own allowance spent (not the caller's budget): this stage
    // declines and the others, charged for their own search, still try (the
    // derivative of twelve nested exponentials is one substitution).
    if (stop.signal_pending || ctx.tower_steps <= std::max(budget_step_cap(), kDefaultStepCap)) throw;
    return IntegrationError::not_implemented("the Risch towers of " + message_text(ctx.pool, f) +
                                             " passed their step allowance");
  }
}

}  // namespace quorvane
