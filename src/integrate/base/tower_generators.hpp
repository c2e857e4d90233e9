#pragma once
// The exponential and logarithmic generators of an integrand: every exp(g)
// and log(g) call whose argument depends on x, each once, in a pre-order walk
// (an outer generator before those nested in its argument, neighbours in
// stored operand order). Only sums, products, powers and calls of one
// argument are entered.
#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

// Whether a generator is exp(argument) or log(argument).
enum class TowerKind : uint32_t { Exp = 0, Log = 1 };

struct TowerGenerator {
  TowerKind kind;
  ExprId argument;
  ExprId node;  // exp(argument) or log(argument), the θ of the generator
};

// Appends the generators of e not yet in out.
void collect_tower_generators(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerGenerator>& out);

inline std::vector<TowerGenerator> collect_tower_generators(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<TowerGenerator> out;
  collect_tower_generators(e, x, pool, out);
  return out;
}

}  // namespace quorvane
