#pragma once
// The sign of an expression in x and the parameters that no value between two
// bounds and no admissible parameter value can change. Exactly where it can
// be read so: a line by the signs at its ends, a polynomial with rational
// coefficients by its real roots placed against the bounds (bounds with
// parameters too). Otherwise, between numeric bounds: a sum whose terms are
// each of one sign, terms free of x by the parameters' declared domains,
// terms free of the parameters by balls over the interval, and a product of
// the two kinds by both (a + cos x > 0 on [0, 1] for a > 0, although a + cos x
// vanishes for some a > 0 elsewhere). The one reader of this question for the
// definite integrator's placement and its joined roots.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// Whether the ends themselves must keep the sign (closed) or may be zeros of
// g (open: √(x − a)·√(x − b) on [a, b]).
enum class Ends { closed, open };

// +1 or −1 when g keeps that strict sign for every x between lo and hi (in
// either order) and every admissible value of the parameters; none when this
// reading does not show it.
std::optional<int> sign_between(ExprId g, ExprId x, ExprId lo, ExprId hi, ExprPool& pool, Ends ends = Ends::closed);

}  // namespace quorvane
