#include "integrate/driver/routing.hpp"

#include <absl/container/flat_hash_map.h>

#include <vector>

#include "kernel/dag_walk.hpp"
#include "integrate/base/tower_generators.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

enum class PowerSides : uint8_t { None, Base, Both };

// Whether `hit` holds at some node reached from e through sums, products,
// call arguments and the asked sides of powers.
template <class Hit>
bool reaches(ExprId e, const ExprPool& pool, PowerSides sides, Hit&& hit) {
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto&& enter) {
    if (hit(id, d)) return true;
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      if (sides != PowerSides::None) enter(w->base);
      if (sides == PowerSides::Both) enter(w->exp);
    } else if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul || kind_of(d) == NodeKind::Func) {
      for_each_child(d, Children::Operands, enter);
    }
    return false;
  });
}

}  // namespace

namespace {

// A sqrt call or a power with a Rational exponent whose radicand passes `counts`.
template <class Counts>
bool reaches_radical(ExprId e, const ExprPool& pool, Counts&& counts) {
  return reaches(e, pool, PowerSides::Base, [&](ExprId id, const ExprData& d) {
    if (const auto* c = std::get_if<node::Func>(&d); c && pool.head(id) == Head::sqrt) {
      return c->args.size() != 1 || counts(c->args[0]);
    }
    const auto* w = std::get_if<node::Pow>(&d);
    return w && pool.kind(w->exp) == NodeKind::Rational && counts(w->base);
  });
}

}  // namespace

bool contains_radical(ExprId e, const ExprPool& pool) {
  return reaches_radical(e, pool, [](ExprId) { return true; });
}

bool contains_radical_of(ExprId e, ExprId x, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> free_memo;
  return reaches_radical(e, pool, [&](ExprId radicand) { return !is_free_of_rec(radicand, x, pool, free_memo); });
}

// A cube root of x counts wherever a substitution could reach it: through
// sums, products, power bases and one-argument calls (sin(cbrt x)); not in an
// exponent, nor among the arguments of a call of several.
bool contains_cbrt(ExprId e, ExprId x, const ExprPool& pool) {
  absl::flat_hash_map<ExprId, bool> free_memo;  // one for the walk: cube roots may share their arguments
  return walk_dag(e, pool, [&](ExprId id, const ExprData& d, auto&& enter) {
    if (const auto* w = std::get_if<node::Pow>(&d)) {
      enter(w->base);
    } else if (kind_of(d) == NodeKind::Add || kind_of(d) == NodeKind::Mul) {
      for_each_child(d, Children::Operands, enter);
    } else if (const auto* c = std::get_if<node::Func>(&d); c && c->args.size() == 1) {
      if (pool.head(id) == Head::cbrt && !is_free_of_rec(c->args[0], x, pool, free_memo)) return true;
      enter(c->args[0]);
    }
    return false;
  });
}

bool is_inverse_trig_head(Head h) {
  return h == Head::asin || h == Head::acos || h == Head::atan || h == Head::asinh || h == Head::acosh ||
         h == Head::atanh;
}

bool contains_inverse_trig(ExprId e, const ExprPool& pool) {
  return reaches(e, pool, PowerSides::Both, [&](ExprId id, const ExprData&) { return is_inverse_trig_head(pool.head(id)); });
}

IntegrationRoute integration_route(ExprId f, ExprId x, const ExprPool& pool) {
  bool exp = false, log = false;
  for (const TowerGenerator& g : collect_tower_generators(f, x, pool))
    (g.kind == TowerKind::Exp ? exp : log) = true;
  const bool tower = exp && log;
  const bool radical = contains_radical_of(f, x, pool) || contains_cbrt(f, x, pool);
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
