#pragma once
// What the two Python entries to homotopy continuation share: the warning
// that names the paths that failed.
#include <string>
#include <vector>

#include "solver/homotopy_solve.hpp"

namespace quorvane::py {

// A point as the warning names it: "(x, y)", six significant digits each.
std::string point_text(const std::vector<double>& x);

// A RuntimeWarning "homotopy continuation: k of N paths failed …" when some
// path did not end at a finite point, diverged, ended on a regular root
// another path had reached (it jumped) or near a multiple root, or a real
// endpoint could not be polished, or a point was returned without a proof:
// solutions may be missing from the list, or
// be approximations only. A cluster of paths at an unproven point is named
// with its multiplicity (its number of paths, a lower bound when some path
// failed). Nothing when every path ended on its own regular root.
void warn_failed_paths(const solver::NumericalSolutions& r);

}  // namespace quorvane::py
