#pragma once
// Limits of f(x, y) as (x, y) -> (a, b): a value only where continuity at the
// point proves it, "does not exist" when two curves through the point give
// different limits, and undecided otherwise. Agreement of numbers along paths
// or circles is never taken as a proof of a value.
#include <string>

#include "kernel/pool.hpp"

namespace quorvane {

struct PathValue {
  std::string description;
  double value_numeric = 0;
  ExprId value{};
};

struct MultilimitOutcome {
  enum class Kind { Value, Dne, Undecided } kind = Kind::Undecided;
  ExprId value{};
  PathValue path_a, path_b;
};

MultilimitOutcome multilimit_core(ExprId f, ExprId x, ExprId y, ExprId a, ExprId b, ExprPool& pool);

// Whether expr contains var (through sums, products, powers and calls).
bool contains_var(ExprId expr, ExprId var, const ExprPool& pool);

}  // namespace quorvane
