#pragma once
// Over an interval where the radicands of a product √u·√v keep their signs,
// the product is one root: √(u·v) where one of them is positive, and −√(u·v)
// where both are negative (√u·√v = i·√(−u)·i·√(−v)). An antiderivative of the
// joined form holds across the interval; one of √u·√v found by joining them
// without that sign holds only where they are not both negative.
#include <optional>

#include "kernel/pool.hpp"

namespace quorvane {

// f with each product of two roots joined with the sign it has strictly
// between a and b (in either order), where the signs of both radicands there
// are decided for every admissible value of the parameters; none when no
// product was joined.
std::optional<ExprId> roots_joined_between(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool);

}  // namespace quorvane
