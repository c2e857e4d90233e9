/*
 * Finds radicals over an exp or log generator inside an expression, and describes a single exp or
 * log call as a transcendental level. One walk collects the pairs of degree and radicand;
 * find_tower_radical then accepts them only when they all agree. The check for mixed cube roots
 * and the level description share no state with that walk.
 */
#include "integrate/risch/tower_radical.hpp"

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "integrate/driver/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

bool depends_on_tower(ExprId e, ExprId x, const ExprPool& pool) {
  return !is_free_of(e, x, pool) && !collect_tower_generators(e, x, pool).empty();
}

namespace {

// The degree d of a^(p/d) when d fits in 64 bits and is at least 2.
std::optional<int64_t> radical_degree(ExprId exponent, const ExprPool& pool) {
  const auto* r = std::get_if<node::Rational>(&pool.node(exponent));
  if (!r) return std::nullopt;
  // The numerator and its sign are dropped, so a^(−3/2) and a^(1/2) both have degree 2.
  const mpz_class& d = r->value.inner.get_den();
  if (!d.fits_slong_p() || d < 2) return std::nullopt;
  return int64_t(d.get_si());
}

// A shared subterm is walked once: what it holds is already in out.
void walk(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerRadical>& out, absl::flat_hash_set<ExprId>& seen) {
  if (!seen.insert(e).second) return;
  budget_poll();
  const ExprData& d = pool.node(e);
  if (const auto* s = std::get_if<node::Add>(&d)) {
    for (ExprId c : s->children) walk(c, x, pool, out, seen);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children) walk(c, x, pool, out, seen);
  } else if (const auto* p = std::get_if<node::Pow>(&d)) {
    const auto n = radical_degree(p->exp, pool);
    // A recorded radicand is not entered, so a radical nested in it is not reported; the base of
    // any other power is walked further.
    if (n && depends_on_tower(p->base, x, pool))
      out.push_back({*n, p->base});
    else
      walk(p->base, x, pool, out, seen);
  } else if (const auto* f = std::get_if<node::Func>(&d)) {
    if (f->args.size() != 1 || (pool.head(e) != Head::sqrt && pool.head(e) != Head::cbrt)) return;
    if (depends_on_tower(f->args[0], x, pool)) out.push_back({pool.head(e) == Head::sqrt ? 2 : 3, f->args[0]});
  }
}

}  // namespace

void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerRadical>& out) {
  // Too deep an expression leaves out unchanged, which find_tower_radical cannot tell from finding
  // no radical.
  if (!check_depth(pool, e)) return;
  absl::flat_hash_set<ExprId> seen;
  walk(e, x, pool, out, seen);
}

std::optional<TowerRadical> find_tower_radical(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<TowerRadical> all;
  collect_tower_radicals(e, x, pool, all);
  std::optional<TowerRadical> one;
  for (const TowerRadical& r : all) {
    // sqrt(a) and a^(3/2) both give (2, a) and count as one, while sqrt(a) and cbrt(a) differ in
    // degree and give none.
    if (one && one->n == r.n && one->radicand == r.radicand) continue;
    if (one) return std::nullopt;
    one = r;
  }
  return one;
}

bool mixes_cube_root_forms(ExprId e, ExprId a, const ExprPool& pool) {
  // The two forms sit in different nodes, so the flags are kept across the whole walk.
  bool real_root = false, principal = false;
  return walk_dag(e, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    if (const auto* f = std::get_if<node::Func>(&d)) {
      real_root = real_root || (head_from_name(f->name) == Head::cbrt && f->args.size() == 1 && f->args[0] == a);
    } else if (const auto* p = std::get_if<node::Pow>(&d)) {
      principal = principal || (p->base == a && pool.kind(p->exp) != NodeKind::Integer);
    }
    for_each_child(d, Children::Operands, enter);
    return real_root && principal;
  });
}

std::optional<TranscendentalLevel> transcendental_level(ExprId theta, ExprId x, const ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(theta));
  if (!f || f->args.size() != 1 || (pool.head(theta) != Head::exp && pool.head(theta) != Head::log)) return std::nullopt;
  auto q = expr_to_qpoly(f->args[0], x, pool);
  // A trimmed size below 2 means that q is constant or zero, and the call would then not be
  // transcendental over Q(x).
  if (!q || qpoly_trimmed(*q).size() < 2) return std::nullopt;
  // For example, exp(x^2) gives w = 2·x, and log(x^2 + 1) gives w = 2·x/(x^2 + 1).
  if (pool.head(theta) == Head::exp) return TranscendentalLevel{true, RatFn::from_poly(qpoly_derivative(*q))};
  auto w = ratfn_log_derivative(std::move(*q));
  if (!w) return std::nullopt;
  return TranscendentalLevel{false, std::move(*w)};
}

}  // namespace quorvane
