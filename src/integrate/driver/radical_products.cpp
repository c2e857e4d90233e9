#include "integrate/driver/radical_products.hpp"

#include <absl/container/flat_hash_map.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "integrate/expr/radical_rewrite.hpp"
#include "integrate/expr/root_signs.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/base/integration_context.hpp"
#include "integrate/gate/verify.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// More roots than this in one integrand: the pairs are not tried.
constexpr std::size_t kMaxRoots = 6;

const node::Func* sqrt_of(ExprId e, const ExprPool& pool) {
  const auto* c = std::get_if<node::Func>(&pool.node(e));
  return c && pool.head(e) == Head::sqrt && c->args.size() == 1 ? c : nullptr;
}

ExprId expanded(ExprId e, ExprPool& pool) { return simplify_expanded(e, pool).value; }

// √P^k with P depending on x and k an odd integer (√P itself for k = 1).
struct OddRootPower {
  ExprId radicand;
  long power;
};

std::optional<OddRootPower> odd_root_power(ExprId e, ExprId x, const ExprPool& pool) {
  long power = 1;
  if (const auto* w = std::get_if<node::Pow>(&pool.node(e))) {
    const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
    if (!k || !k->value.fits_i64() || k->value.to_i64() % 2 == 0 || std::abs(k->value.to_i64()) > (1L << 30))
      return std::nullopt;
    power = static_cast<long>(k->value.to_i64());
    e = w->base;
  }
  const node::Func* r = sqrt_of(e, pool);
  if (!r || is_free_of(r->args[0], x, pool)) return std::nullopt;
  return OddRootPower{r->args[0], power};
}

// The roots of the products of two radicands of f, by the expanded product.
absl::flat_hash_map<ExprId, ExprId> split_forms(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> roots;
  by_parts::collect_dependent_sqrts(f, x, pool, roots);
  absl::flat_hash_map<ExprId, ExprId> forms;
  if (roots.size() < 2 || roots.size() > kMaxRoots) return forms;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    for (std::size_t j = i + 1; j < roots.size(); ++j) {
      const ExprId p = sqrt_of(roots[i], pool)->args[0];
      const ExprId q = sqrt_of(roots[j], pool)->args[0];
      forms.try_emplace(expanded(pool.mul({p, q}), pool), pool.mul({roots[i], roots[j]}));
    }
  }
  return forms;
}

}  // namespace

std::optional<ExprId> split_merged_roots(ExprId F, ExprId f, ExprId x, ExprPool& pool) {
  const auto forms = split_forms(f, x, pool);
  if (forms.empty()) return std::nullopt;
  SubsMap map;
  walk_dag(F, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const node::Func* r = sqrt_of(id, pool)) {
      if (auto it = forms.find(expanded(r->args[0], pool)); it != forms.end()) {
        map.emplace(id, it->second);
        return false;
      }
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Rational>(&pool.node(w->exp));
      if (k && k->value.inner.get_den() == 2 && k->value.inner.get_num().fits_slong_p() && !is_free_of(w->base, x, pool)) {
        if (auto it = forms.find(expanded(w->base, pool)); it != forms.end()) {
          // A^(k/2) = A^((k − 1)/2)·√A.
          const long half = (k->value.inner.get_num().get_si() - 1) / 2;
          map.emplace(id, pool.mul({pool.pow(w->base, pool.integer_i64(half)), it->second}));
          return false;
        }
      }
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  if (map.empty()) return std::nullopt;
  // Integer powers of products distributed, so that a split root cancels
  // against its like in a denominator: √x·(x + 1)/(√x·(x + 1)) has no value
  // at 0 until it does.
  return simplify(by_parts::normalize_integer_powers(subs(F, map, pool), pool), pool).value;
}

ExprId join_root_products(ExprId f, ExprId x, ExprPool& pool, const JoinSign& sign) {
  // Each product holding two odd powers of roots of x-dependent radicands:
  // the first two joined, √p^j·√q^k = σ·√(p·q)^m·p^((j − m)/2)·q^((k − m)/2)
  // with m = −1 when both are reciprocals and 1 otherwise.
  SubsMap joined;
  walk_dag(f, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (const auto* m = std::get_if<node::Mul>(&d)) {
      std::vector<std::pair<std::size_t, OddRootPower>> at;
      for (std::size_t i = 0; i < m->children.size() && at.size() < 2; ++i)
        if (auto r = odd_root_power(m->children[i], x, pool)) at.emplace_back(i, *r);
      const std::optional<int> sigma = at.size() == 2 ? sign(at[0].second.radicand, at[1].second.radicand) : std::nullopt;
      if (sigma) {
        const OddRootPower& a = at[0].second;
        const OddRootPower& b = at[1].second;
        const long k = a.power < 0 && b.power < 0 ? -1 : 1;
        std::vector<ExprId> rest;
        if (*sigma < 0) rest.push_back(pool.integer_i32(-1));
        for (std::size_t i = 0; i < m->children.size(); ++i)
          if (i != at[0].first && i != at[1].first) rest.push_back(m->children[i]);
        const ExprId root = pool.func("sqrt", {expanded(pool.mul({a.radicand, b.radicand}), pool)});
        rest.push_back(k == 1 ? root : pool.pow(root, pool.integer_i32(-1)));
        for (const OddRootPower* r : {&a, &b})
          if (r->power != k) rest.push_back(pool.pow(r->radicand, pool.integer_i64((r->power - k) / 2)));
        joined.emplace(id, rest.size() == 1 ? rest[0] : pool.mul(std::move(rest)));
      }
    }
    for_each_child(d, Children::Operands, enter);
    return false;
  });
  return joined.empty() ? f : simplify(subs(f, joined, pool), pool).value;
}

StrategyOutcome radical_product_rule(ExprId f, ExprId x, IntegrationContext& ctx) {
  ExprPool& pool = ctx.pool;
  // Roots whose joining is no identity on the whole line (both radicands
  // negative somewhere): the answer must then hold on the other branch too.
  SubsMap other_branch;
  const ExprId g = join_root_products(f, x, pool, [&](ExprId p, ExprId q) -> std::optional<int> {
    if (!never_negative_together(p, q, x, pool)) {
      const ExprId root = pool.func("sqrt", {p});
      other_branch.emplace(root, pool.mul({pool.integer_i32(-1), root}));
    }
    return 1;
  });
  if (g == f) return Declined{};
  IntegrationResult inner = ctx.integrate(g, x);
  if (auto* err = std::get_if<IntegrationError>(&inner)) {
    if (is_budget_failure(*err)) return std::move(*err);
    return Declined{};
  }
  DerivedExpr& d = std::get<DerivedExpr>(inner);
  const ExprId F = split_merged_roots(d.value, f, x, pool).value_or(d.value);
  if (verify_antiderivative(F, f, x, pool) == Verdict::Rejected) return Declined{};
  // Where both radicands are negative √p·√q is −√(p·q): an answer built on
  // M² = p·q alone holds there as on the branch √p → −√p; one with a part that
  // read the sign of √(p·q) (an arcsine of ∫1/√(p·q)) does not.
  if (!other_branch.empty() &&
      verify_antiderivative(subs(F, other_branch, pool), subs(f, other_branch, pool), x, pool) == Verdict::Rejected)
    return Declined{};
  push_step(d.steps, RewriteStep{"int_radical_product", f, F, {}});
  return DerivedExpr{std::move(d.steps), F};
}

}  // namespace quorvane
