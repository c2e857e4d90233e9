/*
 * Picks out the one radical or the one generator on which an extension of the tower can be built.
 * The radical search filters walk_radicals through depends_on_tower and then insists on a single
 * distinct pair. The last two functions judge an expression already chosen: a radicand, or a
 * generator call.
 */
#include "integrate/risch/tower/radical.hpp"

#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

bool depends_on_tower(ExprId e, ExprId x, const ExprPool& pool) {
  return !is_free_of(e, x, pool) && !collect_tower_generators(e, x, pool).empty();
}

void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerRadical>& out) {
  if (!check_depth(pool, e)) return;
  walk_radicals(e, pool, [&](int64_t n, ExprId radicand, ExprId) {
    if (!depends_on_tower(radicand, x, pool)) return false;
    out.push_back({n, radicand});
    return true;
  });
}

std::optional<TowerRadical> find_tower_radical(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<TowerRadical> all;
  collect_tower_radicals(e, x, pool, all);
  std::optional<TowerRadical> one;
  for (const TowerRadical& r : all) {
    // A repeat of the same pair does not count as a second radical: sqrt(a) and a^(3/2) both give
    // (2, a). sqrt(a) beside cbrt(a) gives two pairs, hence none.
    if (one && one->n == r.n && one->radicand == r.radicand) continue;
    if (one) return std::nullopt;
    one = r;
  }
  return one;
}

bool mixes_cube_root_forms(ExprId e, ExprId a, const ExprPool& pool) {
  // Both flags outlive a single node, so the two forms may sit in different parts of e.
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
  // Fewer than two coefficients means a constant or zero argument. For q = x^2 + 1, exp gives w =
  // 2x and log gives w = 2x/(x^2 + 1).
  if (!q || qpoly_trimmed(*q).size() < 2) return std::nullopt;
  if (pool.head(theta) == Head::exp) return TranscendentalLevel{true, RatFn::from_poly(qpoly_derivative(*q))};
  auto w = ratfn_log_derivative(std::move(*q));
  if (!w) return std::nullopt;
  return TranscendentalLevel{false, std::move(*w)};
}

}  // namespace quorvane
