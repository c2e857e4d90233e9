#pragma once
// c·e^u·sin v and c·e^u·cos v for linear u = a·x + …, v = b·x + …, c free of
// x: the closed forms e^u·(a·sin v − b·cos v)/(a² + b²) and
// e^u·(b·sin v + a·cos v)/(a² + b²), checked by the verification gate; and
// the same with sinh u or cosh u for e^u, where the a-terms take the other
// one (cosh u·sin v: (a·sinh u·sin v − b·cosh u·cos v)/(a² + b²)), so a
// and b may be symbols.
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome exp_trig_rule(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
