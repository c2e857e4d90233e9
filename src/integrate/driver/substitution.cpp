#include "integrate/driver/substitution.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "integrate/expr/radical_rewrite.hpp"
#include "kernel/dag_walk.hpp"
#include "integrate/driver/elementary.hpp"
#include "integrate/expr/inspection.hpp"
#include "integrate/expr/linear_argument.hpp"
#include "integrate/expr/predicates.hpp"
#include "integrate/driver/routing.hpp"
#include "integrate/driver/substituted_root_sums.hpp"
#include "integrate/base/tower_generators.hpp"
#include "integrate/gate/verify.hpp"
#include "integrate/risch/tower/shape.hpp"
#include "integrate/algebraic/parametrize/real_logs.hpp"
#include "integrate/algebraic/substitution/generator_subst.hpp"
#include "integrate/rootsum/postpass.hpp"
#include "kernel/children.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The sub-expressions of F to try as u, in order: the power bases and call
// arguments, larger trees first (they take more of f with them), then the
// factors of a product and the exponential generators.
std::vector<ExprId> candidates(ExprId F, ExprId x, ExprPool& pool) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> extra;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(F))) {
    for (ExprId phi : m->children)
      if (phi != x && !is_free_of(phi, x, pool) && seen.insert(phi).second) extra.push_back(phi);
  }
  std::vector<ExprId> out;
  collect_dependent_subterms(F, x, pool, out, seen);
  // The power of x in a monomial argument: u = x² for x³·exp(a·x²), where
  // u = a·x² leaves x² over and x² alone is no argument or base; and in a
  // term of a binomial base: u = x³ for x⁵·√(a + b·x³).
  auto take_power_of_x = [&](ExprId phi) {
    if (const auto* w = std::get_if<node::Pow>(&pool.node(phi));
        w && w->base == x && expr_as_rational(w->exp, pool) && seen.insert(phi).second)
      extra.push_back(phi);
  };
  auto take_monomial = [&](ExprId term) {
    if (const auto* m = std::get_if<node::Mul>(&pool.node(term)))
      for (ExprId phi : m->children) take_power_of_x(phi);
    else
      take_power_of_x(term);
  };
  for (std::size_t i = 0, n = out.size(); i < n; ++i) {
    if (const auto* s = std::get_if<node::Add>(&pool.node(out[i])))
      for (ExprId term : s->children) take_monomial(term);
    else if (std::holds_alternative<node::Mul>(pool.node(out[i])))
      take_monomial(out[i]);
  }
  for (const TowerGenerator& g : collect_tower_generators(F, x, pool))
    if (g.kind == TowerKind::Exp && seen.insert(g.node).second) extra.push_back(g.node);
  std::vector<std::pair<uint64_t, ExprId>> sized;
  sized.reserve(out.size());
  for (ExprId u : out) sized.emplace_back(expr_tree_size(u, pool), u);
  std::ranges::stable_sort(sized, std::greater<>{}, &std::pair<uint64_t, ExprId>::first);
  out.clear();
  for (const auto& [size, u] : sized) out.push_back(u);
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The nonzero integer k with e = k·r for numbers e and r, or none.
std::optional<ExprId> integer_multiple(ExprId e, ExprId r, ExprPool& pool) {
  const auto a = expr_as_rational(e, pool), b = expr_as_rational(r, pool);
  if (!a || !b || *a == 0 || *b == 0) return std::nullopt;
  const mpq_class k = *a / *b;
  if (k.get_den() != 1) return std::nullopt;
  return pool.rational_from_integers(k.get_num(), 1);
}

// For u = x^r (r a number): every x^s with s = k·r as t^k, and x itself as
// t^k when 1 = k·r (x^(2/3) under u = x^(1/3) is t²).
void add_powers_of_x(ExprId ratio, ExprId r, ExprId t, ExprId x, ExprPool& pool, SubsMap& map) {
  if (auto k = integer_multiple(pool.integer_i32(1), r, pool)) map.emplace(x, pool.pow(t, *k));
  walk_dag(ratio, pool, [&](ExprId e, const ExprData& n, auto enter) {
    if (is_free_of(e, x, pool)) return false;
    if (const auto* w = std::get_if<node::Pow>(&n); w && w->base == x && is_free_of(w->exp, x, pool)) {
      if (auto k = integer_multiple(w->exp, r, pool)) map.emplace(e, pool.pow(t, *k));
      return false;
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
}

// For u = cos v every sin(v)^(2k) as (1 − t²)^k, and the same with sin and cos
// exchanged: sin³ x/(2 + cos⁵ x) over u′ = −sin x leaves sin² x.
void add_even_cofunction_powers(ExprId ratio, ExprId u, ExprId t, ExprPool& pool, SubsMap& map) {
  const ExprId v = std::get<node::Func>(pool.node(u)).args[0];
  const ExprId co = pool.func(pool.head(u) == Head::sin ? "cos" : "sin", {v});
  const ExprId one_minus_square =
      pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), pool.pow(t, pool.integer_i32(2))})});
  walk_dag(ratio, pool, [&](ExprId e, const ExprData& n, auto enter) {
    if (const auto* w = std::get_if<node::Pow>(&n); w && w->base == co) {
      if (const auto* k = std::get_if<node::Integer>(&pool.node(w->exp)); k && mpz_even_p(k->value.inner.get_mpz_t()))
        map.emplace(e, pool.pow(one_minus_square, pool.integer(BigInt{mpz_class(k->value.inner / 2)})));
      return false;
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
}

// u ↦ t, and what else u = t makes expressible in t: for u = e^v (v linear)
// every e^w with w = k·v + c (k an integer) as e^c·t^k; for u = sin v or
// cos v the even powers of the other; for u = log v (v
// linear) x itself as (e^t − b)/a; for u = x^r the powers of x that are
// integer powers of u.
SubsMap substitution_map(ExprId ratio, ExprId u, ExprId t, ExprId x, ExprPool& pool) {
  SubsMap map{{u, t}};
  if (const auto* w = std::get_if<node::Pow>(&pool.node(u));
      w && w->base == x && std::holds_alternative<node::Rational>(pool.node(w->exp))) {
    add_powers_of_x(ratio, w->exp, t, x, pool, map);
    return map;
  }
  const auto* call = std::get_if<node::Func>(&pool.node(u));
  if (!call || call->args.size() != 1) return map;
  auto v = linear_form(call->args[0], x, pool);
  if (!v) return map;
  if (pool.head(u) == Head::log) {
    const ExprId shifted = pool.add({pool.func("exp", {t}), pool.mul({pool.integer_i32(-1), v->b})});
    map.emplace(x, divide(pool, shifted, v->a));
    return map;
  }
  if (pool.head(u) == Head::sin || pool.head(u) == Head::cos) {
    add_even_cofunction_powers(ratio, u, t, pool, map);
    return map;
  }
  if (pool.head(u) != Head::exp) return map;
  walk_dag(ratio, pool, [&](ExprId e, const ExprData& n, auto enter) {
    if (is_free_of(e, x, pool)) return false;
    const auto* c = std::get_if<node::Func>(&n);
    if (c && pool.head(e) == Head::exp && c->args.size() == 1 && e != u) {
      auto w = linear_form(c->args[0], x, pool);
      const ExprId k = w ? simplify(divide(pool, w->a, v->a), pool).value : pool.integer_i32(0);
      const auto* m = std::get_if<node::Integer>(&pool.node(k));
      if (m && m->value.inner != 0) {
        const ExprId c0 = simplify(pool.add({w->b, pool.mul({pool.integer_i32(-1), k, v->b})}), pool).value;
        map.emplace(e, pool.mul({pool.func("exp", {c0}), pool.pow(t, k)}));
        return false;
      }
    }
    for_each_child(n, Children::Operands, enter);
    return false;
  });
  return map;
}

// f with every (a·b·…)^n, n an integer, at the top or a factor of a top
// product, written a^n·b^n·…
ExprId integer_powers_of_products(ExprId f, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(f))) factors = m->children;
  else factors = {f};
  std::vector<ExprId> out;
  bool changed = false;
  for (ExprId c : factors) {
    if (auto list = distribute_integer_power(c, pool)) {
      out.insert(out.end(), list->begin(), list->end());
      changed = true;
    } else {
      out.push_back(c);
    }
  }
  return changed ? pool.mul(std::move(out)) : f;
}

// The conditions of an answer G(u) through u: u′'s symbolic constant factor
// is nonzero, and the inner integral's conditions hold at t = u.
std::vector<SideCondition> substitution_conditions(ExprId du, ExprId u, ExprId t, const DerivedExpr& inner, ExprId x,
                                                   ExprPool& pool) {
  std::vector<ExprId> constant;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(du))) {
    for (ExprId c : m->children)
      if (is_free_of(c, x, pool)) constant.push_back(c);
  } else if (is_free_of(du, x, pool)) {
    constant.push_back(du);
  }
  std::vector<SideCondition> out;
  if (!constant.empty())
    for (const SideCondition& c : coefficient_conditions(constant.size() == 1 ? constant[0] : pool.mul(std::move(constant)), pool))
      add_fact_once(out, c);
  const SubsMap back{{t, u}};
  for (const RewriteStep& s : inner.steps)
    for (SideCondition c : s.side_conditions) {
      c.expr = subs(c.expr, back, pool);
      add_fact_once(out, c);
    }
  return out;
}

// The substitution u of one form: u′ and the integrand G(t) it leaves, when G
// is free of x. A function of the form and u alone, kept in the context: the
// rules meet one integrand on many branches of a search, and the quotients by
// u′ (square roots cancelled over one denominator) cost most.
std::optional<PreparedSubstitution> prepare_substitution(ExprId form, ExprId u, ExprId x, ExprId t, ExprPool& pool) {
  if (u == x || is_free_of(u, x, pool)) return std::nullopt;
  auto du = diff(u, x, pool);
  if (!du) return std::nullopt;
  const ExprId d = simplify(du->value, pool).value;
  if (d == pool.integer_i32(0)) return std::nullopt;
  ExprId q = simplify(pool.mul({form, reciprocal_by_factors(d, pool)}), pool).value;
  SubsMap map = substitution_map(q, u, t, x, pool);
  // A map beyond u ↦ t rewrites x-dependent parts that need tidying.
  ExprId G = subs(q, map, pool);
  if (map.size() > 1) G = simplify(G, pool).value;
  if (!is_free_of(G, x, pool) && contains_radical(d, pool)) {
    // u′ of a logarithm of roots keeps √g·√g and g^(−1/2)·√g apart, which
    // hides that the quotient is a function of u alone ((a + b·log(√(1 − x)/√(1 + x)))/(1 − x²)
    // over u′ = −1/(1 − x²)). The quotient's roots are all √ calls then, u's among them.
    if (auto r = by_parts::cancel_square_roots(q, x, pool)) {
      q = *r;
      map = substitution_map(q, by_parts::half_powers_as_roots(u, pool), t, x, pool);
      G = simplify(subs(q, map, pool), pool).value;
    }
  }
  if (!is_free_of(G, x, pool)) return std::nullopt;
  return PreparedSubstitution{u, d, G};
}

// (u, G) pairs already integrated, shared by all forms of one integrand.
using TriedPairs = absl::flat_hash_set<std::pair<ExprId, ExprId>>;

// The first substitution of one form whose integrand the front integrates and
// whose answer passes the gate against f.
std::expected<std::optional<SubstitutedAntiderivative>, IntegrationError> substitute_form(
    ExprId form, ExprId f, ExprId x, ExprId t, IntegrationContext& ctx, TriedPairs& tried) {
  ExprPool& pool = ctx.pool;
  std::vector<ExprId> cands = candidates(form, x, pool);
  if (cands.size() > kMaxSubstitutionCandidates) cands.resize(kMaxSubstitutionCandidates);
  for (ExprId candidate : cands) {
    budget_poll();
    const auto key = std::tuple{form, candidate, x};
    auto known = ctx.prepared_substitutions.find(key);
    if (known == ctx.prepared_substitutions.end())
      known = ctx.prepared_substitutions.emplace(key, prepare_substitution(form, candidate, x, t, pool)).first;
    if (!known->second) continue;
    const auto [u, d, G] = *known->second;  // a copy: the inner calls may grow the map
    if (!tried.insert({u, G}).second) continue;
    IntegrationResult inner = [&] {
      ContextSetting deeper(ctx.substitution_depth, ctx.substitution_depth + 1);
      return integrate_by_rules(G, t, ctx);
    }();
    if (auto* e = std::get_if<IntegrationError>(&inner)) {
      if (is_budget_failure(*e)) return std::unexpected(std::move(*e));
      continue;
    }
    const DerivedExpr& found = std::get<DerivedExpr>(inner);
    // A sum over roots in G(t) is written out where it can be before t = u
    // goes back in (∫cosh x/(1 + sinh⁴ x) is 1/(1 + t⁴) in t = sinh x); one
    // that cannot be is kept where it is real along x (∫e^x/(e^(5x) + 2)).
    std::optional<ExprId> written = expand_rootsums_where_possible(found.value, pool);
    const bool written_out = *written != found.value;
    if (contains_rootsum(*written, pool)) written = root_sums_real_on_range(*written, G, t, u, x, pool);
    if (!written) continue;
    ExprId H = simplify(subs(*written, SubsMap{{t, u}}, pool), pool).value;
    // A written-out sum's log(u − r) for a real root r inside the range of u
    // is complex on one side of the pole; made real there (∫e^x/(e^(5x) − 2)).
    if (written_out) H = real_logarithms(H, f, pool.integer_i32(1), x, pool);
    if (verify_antiderivative(H, f, x, pool) != Verdict::Rejected)
      return SubstitutedAntiderivative{H, substitution_conditions(d, u, t, found, x, pool)};
  }
  return std::nullopt;
}

// The forms of f whose substitutions are tried, in order.
std::vector<ExprId> substitution_forms(ExprId f, ExprId x, ExprPool& pool) {
  std::vector<ExprId> forms{f};
  const ExprId normal = simplify_trig(f, pool).value;
  if (normal != f) forms.push_back(normal);
  // 1/(x·√(log² x − a²)) is one power of a product, which the simplifier
  // does not cancel against u′ = 1/x: the form with the power taken into the
  // factors is a function of u = log x times u′.
  if (const ExprId split = integer_powers_of_products(f, pool); split != f) forms.push_back(split);
  // u = cos x for 1/(tan x·√(3 − cos x)) needs tan x as sin x/cos x: the
  // quotient by u′ = −sin x is then cos x/sin² x times a function of cos x.
  const ExprId quotients = simplify(by_parts::normalize_integer_powers(expand_tan_tanh(f, x, pool), pool), pool).value;
  if (quotients != f) forms.push_back(quotients);
  return forms;
}

}  // namespace

std::expected<std::optional<SubstitutedAntiderivative>, IntegrationError> integrate_by_u_substitution(
    ExprId f, ExprId x, IntegrationContext& ctx) {
  if (ctx.substitution_depth >= kMaxSubstitutionDepth) return std::nullopt;
  ExprPool& pool = ctx.pool;
  const ExprId t = pool.symbol(kSubstitutionSymbol, Domain::Real);
  // The forms and their substitutions depend on the integrand alone: worked
  // out once per outermost call, as the search meets f again and again.
  auto known_forms = ctx.substitution_forms.find({f, x});
  if (known_forms == ctx.substitution_forms.end())
    known_forms = ctx.substitution_forms.emplace(std::pair{f, x}, substitution_forms(f, x, pool)).first;
  const std::vector<ExprId> forms = known_forms->second;  // the inner calls may grow the map
  TriedPairs tried;
  for (ExprId form : forms) {
    auto r = substitute_form(form, f, x, t, ctx, tried);
    if (!r || *r) return r;
  }
  return std::nullopt;
}

}  // namespace quorvane
