#pragma once
// An integrand as an element of a tower Q(x)(θ1)…(θm) of any height, each θi
// = exp(ηi) or log(gi) with ηi, gi on the levels below. A generator enters the
// tower once its argument is an element of it; exponentials whose arguments
// are rational multiples of one η share one level (exp(2η) = θ²). Each level
// is certified by the structure theorem: its w (η' or g'/g) must not be a
// rational combination of the w of the levels below, checked exactly when a
// combination is found and by values at sample points when none exists; a
// dependent or undecided generator (exp(2·log x) = x², log(x·eˣ)) is
// declined, never treated as transcendental.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "integrate/risch/tower/elem.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct ElementaryTower {
  std::vector<TowerLevel> levels;
  std::vector<ExprId> calls;  // θi as an expression
  std::vector<ExprId> args;   // ηi or gi as an expression
  struct Power {
    ExprId call;
    size_t level;
    int64_t k;  // the call is θ_level^k
  };
  std::vector<Power> powers;
  TowerElem integrand;        // on the top level
  uint64_t* steps = nullptr;  // the arithmetic's count of steps (LevelField::steps)
  LevelField field(size_t level) const { return {&levels, level, steps}; }
  LevelField top() const { return field(levels.size()); }
};

// `steps` counts the steps of the tower's arithmetic, here and wherever the
// tower is used, against the step limit: one count for every tower of an
// integration, which may build many.
std::expected<ElementaryTower, std::string> elementary_tower(ExprId f, ExprId x, ExprPool& pool, uint64_t& steps);

// An element of `level` back as an expression, θi written as calls[i − 1].
ExprId tower_elem_to_expr(const ElementaryTower& t, size_t level, const TowerElem& e, ExprId x, ExprPool& pool);
// An expression as an element of `level`; none for any other shape.
std::optional<TowerElem> tower_elem_from_expr(const ElementaryTower& t, size_t level, ExprId e, ExprId x,
                                              const ExprPool& pool);

}  // namespace quorvane
