#pragma once
// The exponential and logarithmic generators of an integrand: every exp(g)
// and log(g) call whose argument depends on x, outer ones first, each once.
#include <cstdint>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct TowerGenerator {
  enum class Kind : uint8_t { Exp = 0, Log = 1 };
  Kind kind;
  ExprId argument;
  ExprId call;  // exp(argument) or log(argument)
};

std::vector<TowerGenerator> collect_tower_generators(ExprId f, ExprId x, const ExprPool& pool);

}  // namespace quorvane
