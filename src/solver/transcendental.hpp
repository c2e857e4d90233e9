#pragma once
// One equation expr = 0 in one variable whose every occurrence sits in a
// single transcendental call of an affine argument: sin/cos/tan (inverted by
// asin/acos/atan), k·g·exp(g) + d (Lambert W, both real branches),
// polynomials of degree ≤ 2 in exp(g) or log(g) with rational coefficients,
// and c·exp(g) + d or c·log(g) + d for any constants. Real principal values
// of the trigonometric inverses; the solutions are screened against the
// unknown's declared domain (domain_screen.hpp).
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "kernel/pool.hpp"
#include "solver/constant_place.hpp"

namespace quorvane::solver {

// The caller goes on with the polynomial route.
struct Declined {};
// The route reached its range test and no enclosure placed the value: the
// real solutions depend on it, so the call is refused with this reason, not
// declined.
struct UndecidedRange {
  ExprId value;
  std::string_view head;  // the function whose range was asked: sin, cos, tan or x·exp(x)
};
// A trigonometric equation whose principal value lies outside the unknown's
// declared domain while other members of its periodic family may lie inside
// (sin t = −1/2 for a positive t): refused, since the principal values are
// all this solver lists.
struct PrincipalOutsideDomain {
  ExprId principal;
  ExprId var;
};
// The complete answer, possibly empty (no solution in the unknown's domain).
using TranscendentalOutcome = std::variant<std::vector<ExprId>, Declined, UndecidedRange, PrincipalOutsideDomain>;

TranscendentalOutcome solve_transcendental(ExprPool& pool, ExprId expr, ExprId var);

// The root v of c·u + d = 0, with the c and d it came from.
struct LinearValue {
  ExprId value;
  ExprId coefficient;
  ExprId rest;
};
// Whether a value lies in the range of the head (sin, cos: [−1, 1]; tan: the
// real line). An exact constant is placed exactly or by enclosures refined
// until they decide. For a complex unknown every value is inside but the
// poles of atan, ±i.
RangeVerdict trig_value_in_domain(int kind, const LinearValue& value, ExprPool& pool, bool complex_unknown);

// The real branches of W at a value: none below −1/e, the branch point −1/e
// (W = −1), W0 and W−1 on (−1/e, 0), W0 alone from 0 on. A value holding a
// parameter answers with both branches (each standing for the values where
// it is real) unless the parameters' domains show it is not negative; a
// complex unknown takes W0 of every value off [−1/e, 0), parametric ones too.
enum class LambertBranches : uint8_t { None, BranchPoint, Principal, Both, Undecided };
LambertBranches lambert_branches(const LinearValue& value, ExprPool& pool, bool complex_unknown);

}  // namespace quorvane::solver
