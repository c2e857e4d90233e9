#include "integrate/driver/routing.hpp"

#include <array>
#include <vector>

#include "integrate/driver/dag_walk.hpp"
#include "integrate/driver/tower_generators.hpp"

namespace quorvane {

namespace {

enum class PowerSides : uint8_t { None, Base, Both };

// Whether `hit` holds at some node reached from e through sums, products,
// call arguments and the asked sides of powers.
template <class Hit>
bool reaches(ExprId e, const ExprPool& pool, PowerSides sides, Hit&& hit) {
  return walk_dag(e, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    if (hit(d)) return true;
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (sides != PowerSides::None) enter(w->base);
      if (sides == PowerSides::Both) enter(w->exp);
    } else if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul || kind_of(d) == NodeKind::Func) {
      for_each_child(d, Children::Operands, enter);
    }
    return false;
  });
}

bool is_call(const ExprData& d, Head head) {
  const auto* c = std::get_if<node::Func>(&d);
  return c && head_from_name(c->name) == head;
}

}  // namespace

bool contains_radical(ExprId e, const ExprPool& pool) {
  return reaches(e, pool, PowerSides::Base, [&](const ExprData& d) {
    if (is_call(d, Head::sqrt)) return true;
    const auto* w = std::get_if<node::Pow>(&d);
    return w && pool.kind(w->exp) == NodeKind::Rational;
  });
}

bool contains_cbrt(ExprId e, const ExprPool& pool) {
  return reaches(e, pool, PowerSides::None, [](const ExprData& d) { return is_call(d, Head::cbrt); });
}

bool is_inverse_trig_head(Head head) {
  static constexpr std::array kHeads = {Head::asin, Head::acos, Head::atan, Head::asinh, Head::acosh, Head::atanh};
  for (Head h : kHeads)
    if (h == head) return true;
  return false;
}

bool contains_inverse_trig(ExprId e, const ExprPool& pool) {
  return reaches(e, pool, PowerSides::Both, [](const ExprData& d) {
    const auto* c = std::get_if<node::Func>(&d);
    return c && is_inverse_trig_head(head_from_name(c->name));
  });
}

IntegrationRoute integration_route(ExprId f, ExprId x, const ExprPool& pool) {
  bool exp = false, log = false;
  for (const TowerGenerator& g : collect_tower_generators(f, x, pool))
    (g.kind == TowerKind::Exp ? exp : log) = true;
  const bool tower = exp && log;
  const bool radical = contains_radical(f, pool) || contains_cbrt(f, pool);
  if (!radical) return tower ? IntegrationRoute::Risch : IntegrationRoute::None;
  if (contains_inverse_trig(f, pool)) return tower ? IntegrationRoute::Risch : IntegrationRoute::None;
  return tower ? IntegrationRoute::RischThenAlgebraic : IntegrationRoute::Algebraic;
}

std::string_view route_note(IntegrationRoute route) {
  switch (route) {
    case IntegrationRoute::None: return "";
    case IntegrationRoute::Risch: return "; an exponential-logarithmic tower is the Risch stage's case";
    case IntegrationRoute::RischThenAlgebraic:
      return "; a radical in an exponential-logarithmic tower is the case of the Risch and algebraic stages";
    case IntegrationRoute::Algebraic: return "; a radical is the algebraic stage's case";
  }
  return "";
}

}  // namespace quorvane
