#pragma once
// A sum written as Σ r_k(x)·T_k: the terms of its expansion grouped by their
// factor T_k that is not rational in x (1 for none), each coefficient r_k the
// cancelled sum of the rational parts that go with it. Expanding the remainder
// of a by-parts step spreads one fraction over several transcendental terms
// (log(x² + 1)·x²/(x² + 1) + log(x² + 1)/(x² + 1)); taken one by one they
// may be non-elementary where their sum, log(x² + 1), is not.
#include "kernel/pool.hpp"

namespace quorvane {

ExprId collect_over_transcendental_factors(ExprId e, ExprId x, ExprPool& pool);

}  // namespace quorvane
