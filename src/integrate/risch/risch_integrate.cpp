#include "integrate/risch/risch_integrate.hpp"

#include <string>

#include "budget/budget.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/risch/exp_tower.hpp"
#include "integrate/risch/field_towers.hpp"
#include "integrate/risch/log_case.hpp"
#include "integrate/risch/tower.hpp"
#include "integrate/risch/tower_shape.hpp"
#include "integrate/risch/tower_utils.hpp"
#include "kernel/display.hpp"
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

// A proof of the logarithmic case stands when its generator is the only one
// and no coefficient holds it inside another factor: then θ is transcendental
// over the field of the coefficients. Otherwise the proof could rest on a
// relation between the logarithms (log(2x) − log 2 − log x = 0).
bool certified_log_tower(ExprId f, const Generators& logs, ExprPool& pool) {
  if (logs.size() != 1) return false;
  const auto c = theta_coefficients(f, logs[0].node, pool);
  if (!c) return false;
  for (ExprId k : *c)
    if (!is_free_of_node(k, logs[0].node, pool)) return false;
  return true;
}

// Only logarithms: the logarithmic case with the first of them; where it
// cannot read f, or its proof is not certified, the field engines.
CaseResult logarithmic_tower(ExprId f, const Generators& logs, ExprId x, IntegrationContext& ctx,
                             std::vector<RewriteStep>& steps) {
  std::vector<RewriteStep> own;
  CaseResult r = integrate_log_tower(f, logs.front(), x, ctx, own);
  if (r || is_budget_failure(r.error()) ||
      (r.error().kind != IntegrationError::Kind::NotImplemented &&
       (r.error().kind != IntegrationError::Kind::NonElementary || certified_log_tower(f, logs, ctx.pool)))) {
    extend_steps(steps, std::move(own));
    return r;
  }
  CaseResult field = integrate_field_tower(f, x, ctx.pool, steps);
  if (field || !is_plain_decline(field.error())) return field;
  if (r.error().kind == IntegrationError::Kind::NonElementary)
    return std::unexpected(IntegrationError::not_implemented(std::move(r.error().text)));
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
    list += quoted(plain_text(pool, all[i].node));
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
    IntegrationResult r = is_risch_tower_integrand(t, x, pool) ? risch_integrate(t, x, ctx) : integrate_elementary(t, x, ctx);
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

IntegrationResult risch_integrate(ExprId f, ExprId x, IntegrationContext& ctx) {
  budget_poll();
  ExprPool& pool = ctx.pool;
  Generators all, exps, logs;
  collect_tower_generators(f, x, pool, all);
  for (const TowerGenerator& g : all) (g.kind == TowerGenerator::Kind::Exp ? exps : logs).push_back(g);
  std::vector<RewriteStep> steps;
  if (exps.empty() && !logs.empty()) {
    CaseResult r = logarithmic_tower(f, logs, x, ctx, steps);
    if (!r) return std::move(r.error());
    return success(*r, std::move(steps), pool);
  }
  if (!exps.empty()) {
    CaseResult r = integrate_exp_tower(f, top_exponential(exps, pool), x, ctx, steps);
    if (r) return success(*r, std::move(steps), pool);
    if (logs.empty() || !is_plain_decline(r.error())) return std::move(r.error());
    if (auto whole = term_by_term(f, x, ctx, steps)) return std::move(*whole);
  }
  return unsupported_interactions(all, pool);
}

}  // namespace quorvane
