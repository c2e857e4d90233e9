#pragma once
// What the two Python entries to homotopy continuation share: the default
// options of `solve`, and the warning that names the paths that failed.
#include "solver/homotopy_solve.hpp"

namespace quorvane::py {

// A RuntimeWarning "homotopy continuation: k of N paths failed …" when some
// path did not end at a finite point, ended on a regular root another path had
// reached (it jumped), or a real endpoint could not be polished: solutions may
// be missing from the list. Nothing when all went well.
void warn_failed_paths(const solver::NumericalSolutions& r);

}  // namespace quorvane::py
