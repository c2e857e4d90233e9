/*
 * Picks out the radical that a substitution would remove and handles the integral that follows
 * from it. single_radical gathers the distinct radicals met by the walk of for_each_radical and
 * accepts exactly one. integrate_parametrised sends a transformed integrand back through the
 * integrator one substitution level deeper, and substitution_answer puts a finished antiderivative
 * through the gate.
 */
#include "integrate/algebraic/parametrize/shared.hpp"

#include <utility>
#include <vector>

#include "kernel/dag_walk.hpp"
#include "integrate/base/nesting_limits.hpp"
#include "integrate/gate/rule_outcome.hpp"
#include "kernel/head.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

void for_each_radical(ExprId f, ExprId x, const ExprPool& pool, absl::FunctionRef<bool(const Radical&)> on_radical,
                      absl::FunctionRef<bool()> on_oversized) {
  absl::flat_hash_map<ExprId, bool> free_memo;  // one memo for the whole walk: f is a DAG
  const auto depends = [&](ExprId e) { return !is_free_of_rec(e, x, pool, free_memo); };
  walk_dag(f, pool, [&](ExprId e, const ExprData& d, auto enter) {
    if (const auto* s = std::get_if<node::Add>(&d)) {
      for (ExprId c : s->children) enter(c);
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      for (ExprId c : m->children) enter(c);
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Rational>(&pool.node(w->exp));
      const mpz_class* q = k ? &k->value.inner.get_den() : nullptr;
      // Only the denominator counts: x^(1/3) and x^(-2/3) both report index 3 over x, so
      // single_radical sees one radical.
      if (q && *q >= 2 && depends(w->base)) {
        if (q->fits_slong_p()) return on_radical(Radical{q->get_si(), w->base, false});
        // Reached only when the index is too large for a long; unless the callback ends the walk,
        // the base is still searched for further radicals.
        if (on_oversized()) return true;
      }
      enter(w->base);
    } else if (const auto* call = std::get_if<node::Func>(&d); call && call->args.size() == 1) {
      const Head h = pool.head(e);
      if ((h == Head::sqrt || h == Head::cbrt) && depends(call->args[0]))
        return on_radical(Radical{h == Head::sqrt ? 2 : 3, call->args[0], h == Head::cbrt});
    }
    return false;
  });
}

std::optional<Radical> single_radical(ExprId f, ExprId x, const ExprPool& pool) {
  std::vector<Radical> found;
  bool real_and_principal = false;
  const auto record = [&](const Radical& rad) {
    for (const Radical& seen : found)
      if (seen == rad) {
        // Equality of radicals ignores from_cbrt, so cbrt(x) and x^(1/3) land on the same entry;
        // this flag is what tells such a mix from a plain repeat.
        real_and_principal = real_and_principal || seen.from_cbrt != rad.from_cbrt;
        return false;
      }
    found.push_back(rad);
    return false;
  };
  for_each_radical(f, x, pool, record, [] { return false; });
  if (found.size() != 1 || real_and_principal) return std::nullopt;
  return found.front();
}

std::expected<std::optional<ExprId>, IntegrationError> integrate_parametrised(ExprId h, ExprId t,
                                                                                IntegrationContext& ctx) {
  // Refused before the mode and depth are changed; the caller sees the same empty optional as for
  // a failed sub-integral.
  if (!algebraic_substitution_allowed(ctx)) return std::nullopt;
  const ContextSetting mode(ctx.nesting_mode, IntegrationContext::Nesting::Parametrised);
  const ContextSetting deeper(ctx.substitution_depth, ctx.substitution_depth + 1);
  IntegrationResult r = ctx.integrate(h, t);
  if (auto* d = std::get_if<DerivedExpr>(&r)) return d->value;
  IntegrationError& e = std::get<IntegrationError>(r);
  // Only a budget failure travels on as an error; other failures become an empty optional, which
  // lets the caller decline.
  if (is_budget_failure(e)) return std::unexpected(std::move(e));
  return std::nullopt;
}

StrategyOutcome substitution_answer(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::string_view rule) {
  return declined_unless_budget(gated(F, f, x, pool, rule));
}

ExprId placeholder(ExprPool& pool, std::string_view name) { return pool.symbol(name, Domain::Real); }

}  // namespace quorvane
