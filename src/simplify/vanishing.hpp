#pragma once
// Whether an expression is identically zero, decided only in the direction
// that matters to a caller about to divide by it: true means proven zero
// (wherever it has a value); false means non-zero or undecided.
#include <absl/container/flat_hash_map.h>

#include "kernel/pool.hpp"

namespace quorvane {

// One test with its memo, for a caller asking about many related expressions.
// The simplifiers run once per question; their results are then read by parts
// (a sum of zeros, a product with a zero factor, f(0) for f(0) = 0).
class VanishingTest {
 public:
  explicit VanishingTest(ExprPool& pool) : pool_(pool) {}
  bool operator()(ExprId id);

 private:
  bool by_parts(ExprId id, unsigned depth);

  // The rewrite of shifted trigonometric calls is asked of its own result at
  // most this often (the simplifier may bring a shift back).
  static constexpr unsigned kMaxShiftPasses = 2;

  ExprPool& pool_;
  unsigned shift_depth_ = 0;
  absl::flat_hash_map<ExprId, bool> parts_memo_;
  absl::flat_hash_map<ExprId, bool> memo_;
};

bool vanishes_identically(ExprId id, ExprPool& pool);

}  // namespace quorvane
