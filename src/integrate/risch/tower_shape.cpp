#include "integrate/risch/tower_shape.hpp"

#include "integrate/driver/tower_generators.hpp"
#include "integrate/risch/texpr_convert.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

bool holds_generator(ExprId e, const std::vector<TowerGenerator>& gens, const ExprPool& pool) {
  for (const TowerGenerator& g : gens)
    if (!is_free_of(e, g.call, pool)) return true;
  return false;
}

}  // namespace

TowerShape risch_tower_shape(ExprId f, ExprId x, const ExprPool& pool) {
  if (!check_depth(pool, f)) return TowerShape::None;
  const std::vector<TowerGenerator> gens = collect_tower_generators(f, x, pool);
  if (gens.empty() || gens.size() > 8) return TowerShape::None;
  for (const TowerGenerator& g : gens)
    if (holds_generator(g.argument, gens, pool)) return TowerShape::Nested;
  // A sum holding a generator under a negative power.
  std::vector<ExprId> stack{f};
  while (!stack.empty()) {
    const ExprId e = stack.back();
    stack.pop_back();
    const ExprData& d = pool.node(e);
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* k = std::get_if<node::Integer>(&pool.node(w->exp));
      if (k && k->value.inner < 0 && std::holds_alternative<node::Add>(pool.node(w->base)) &&
          holds_generator(w->base, gens, pool))
        return TowerShape::Denominator;
      stack.push_back(w->base);
    } else if (const auto* a = std::get_if<node::Add>(&d)) {
      stack.insert(stack.end(), a->children.begin(), a->children.end());
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      stack.insert(stack.end(), m->children.begin(), m->children.end());
    }
  }
  return TowerShape::None;
}

}  // namespace quorvane
