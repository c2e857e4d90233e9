#pragma once
// Branch cuts of the multivalued functions the series engine expands (log,
// powers, sqrt, atan, atanh, asin, acos, asinh, acosh): whether a point lies
// on one, and the function's value there as approached from either side.
// At such a point the principal value belongs to one side only, so an
// expansion (and a limit) must take the side the argument comes from.
#include <optional>
#include <string_view>

#include "kernel/pool.hpp"

namespace quorvane {

enum class CutPlace {
  Off,         // not on a cut of the function (or the function has none)
  RealAxis,    // on a cut along the real axis: sides Im > 0 (+1) and Im < 0 (-1)
  ImagAxis,    // on a cut along the imaginary axis: sides Re > 0 (+1) and Re < 0 (-1)
  Undecided,   // not decided exactly or by balls (or its parts are not read)
};

// Where the constant z0 lies for the function `head` (for pow, the power
// with a non-integer exponent); a z0 without a numeric value is Off.
CutPlace cut_place(Head head, ExprId z0, ExprPool& pool);

// The limit of head(z) as z -> z0 from side `side` (+1 or -1, as in
// CutPlace) for z0 on the cut; `p` is the exponent of pow.
ExprId value_beside_cut(Head head, ExprId z0, int side, ExprPool& pool, ExprId p = ExprId{});

// +1 or -1: the side of the cut a coefficient c moves the argument to, 0 when
// it moves along the cut, none when that is not decided exactly or by balls.
std::optional<int> departure_side(CutPlace place, ExprId c, ExprPool& pool);

}  // namespace quorvane
