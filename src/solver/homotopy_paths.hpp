#pragma once
// The path loop. The corrector is allowed only a few iterations, so that a
// step that would need more is shortened rather than let the path jump. With
// the random γ every start path ends at its own point, so two paths ending on
// the same regular root means one of them jumped onto another path anyway:
// both are tracked again, as is every path that failed short of diverging,
// with shorter steps, twice, each time stricter. Whatever still fails,
// diverges or coincides is counted, never hidden.
#include <cstdint>
#include <optional>
#include <vector>

#include "solver/homotopy_plan.hpp"
#include "solver/homotopy_tracker.hpp"

namespace quorvane::solver {

struct PathEnds {
  std::vector<std::optional<CxVec>> ends;  // per start path; absent when it failed or ended away from a finite root
  uint64_t failed = 0;    // without an endpoint, diverged paths apart
  uint64_t diverged = 0;  // ran off to infinity (tracked once: a retry would only repeat that)
  uint64_t jumped = 0;  // paths beyond the first on one regular endpoint after the retries
};

struct PathSpec {
  const Homotopy* homotopy;
  CxVec start;
};

// Complex Newton on f from an endpoint: true, with x refined, when within 8
// steps it converges to full precision or visibly quadratically, as it does
// near a regular root (where no two paths may end); false, x unchanged, near
// a multiple root, where it converges slowly or not at all.
bool refine_endpoint(const CompiledSystem& f, CxVec& x);

// Newton on f from an endpoint that refine_endpoint could not settle: near a
// root of multiplicity m it converges only linearly (each step (m − 1)/m of
// the one before), so it runs until the steps stop shrinking, at most 200
// times, and keeps the point of the smallest residual. The result is an
// approximation of the multiple root, as good as doubles allow.
CxVec approach_multiple_root(const CompiledSystem& f, CxVec x);

// Tracks every path; `roots_of` is the system whose roots the paths end on.
PathEnds track_all_paths(const std::vector<PathSpec>& paths, const CompiledSystem& roots_of, const HomotopyOpts& opts);

// Every path of the plan to the target F: on the polyhedral route the cells'
// paths give the roots of the random system Q, which are then carried to F;
// the failures of both stages are counted.
PathEnds track_plan(const HomotopyPlan& plan, const CompiledSystem& target, const HomotopyOpts& opts);

}  // namespace quorvane::solver
