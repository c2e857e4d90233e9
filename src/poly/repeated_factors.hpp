#pragma once
// The factors of a product with their multiplicities, in order of first
// appearance: a product of many copies of one factor is then formed as a
// power, whose size is estimated before any multiplication.
#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

inline std::vector<std::pair<ExprId, uint64_t>> repeated_factors(const std::vector<ExprId>& children) {
  std::vector<std::pair<ExprId, uint64_t>> out;
  absl::flat_hash_map<ExprId, size_t> slot;
  for (ExprId c : children) {
    auto [it, fresh] = slot.try_emplace(c, out.size());
    if (fresh) {
      out.emplace_back(c, 1);
    } else {
      ++out[it->second].second;
    }
  }
  return out;
}

}  // namespace quorvane
