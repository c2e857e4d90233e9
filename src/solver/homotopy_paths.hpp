#pragma once
// The path loop. With the random γ every start path ends at its own point, so
// two paths ending on the same regular root means one of them jumped onto
// another path: both are tracked again, as is every failed path, with shorter
// steps and a corrector allowed only a few iterations, twice, each time
// stricter. Whatever still fails or coincides is counted, never hidden.
#include <cstdint>
#include <optional>
#include <vector>

#include "solver/homotopy_plan.hpp"
#include "solver/homotopy_tracker.hpp"

namespace quorvane::solver {

struct PathEnds {
  std::vector<std::optional<CxVec>> ends;  // per start path; absent when it failed or ended away from a finite root
  uint64_t failed = 0;
  uint64_t jumped = 0;  // paths beyond the first on one regular endpoint after the retries
};

PathEnds track_all_paths(const HomotopyPlan& plan, const CompiledSystem& target, const HomotopyOpts& opts);

}  // namespace quorvane::solver
