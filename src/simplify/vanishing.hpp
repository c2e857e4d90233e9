#pragma once
// Whether an expression is identically zero, decided only in the direction
// that matters to a caller about to divide by it: true means proven zero
// (wherever it has a value); false means non-zero or undecided.
#include "kernel/pool.hpp"

namespace quorvane {

bool vanishes_identically(ExprId id, ExprPool& pool);

}  // namespace quorvane
