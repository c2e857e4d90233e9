#pragma once
// Contradiction check of an assumption context. Until the real-algebra decision
// procedure is part of the build this decides only what interval reasoning can:
// conjunctions of comparisons between one real symbol and an exact number.
// Everything else is undecided, which never rejects a refinement.
#include "kernel/pool.hpp"

namespace quorvane {

enum class RefineVerdict : uint8_t { Unsatisfiable, Undecided };

RefineVerdict check_refinement_consistency(ExprId formula, const ExprPool& pool);

}  // namespace quorvane
