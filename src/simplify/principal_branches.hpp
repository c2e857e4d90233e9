#pragma once
// Where a real expression leaves the real line, and its principal value
// there. A square root, a non-integer rational power and a logarithm are real
// where their argument is positive; where it is negative their principal
// values are
//   u^r = e^(iπr)·(−u)^r   (√u = i·√(−u)),   log u = log(−u) + iπ.
// One walk writes every such node of an expression through these, given the
// sign of each argument from the caller (a series near a point, an interval
// of integration), and writes i as the caller asks: i itself, or a real
// stand-in symbol that an engine working over the reals carries as a
// parameter and replaces by i afterwards.
#include <gmpxx.h>

#include <functional>
#include <optional>

#include <absl/container/flat_hash_set.h>

#include "kernel/pool.hpp"

namespace quorvane {

// The argument of a node that may leave the real line: the radicand of a
// square root, the base of a power with a rational (non-integer node)
// exponent, the argument of a logarithm. None for every other node.
std::optional<ExprId> branch_argument(ExprId e, const ExprPool& pool);

// e^(iπr) = cos πr + unit·sin πr for a rational r, exactly and simplified:
// in square roots for r a multiple of 1/6 or 1/4, through cos and sin of the
// constant angle otherwise.
ExprId half_turn(const mpq_class& r, ExprId unit, ExprPool& pool);

// √u, u^r and log u at a negative u, written through −u as u is approached
// from above the cut (side 1: the principal value) or from below it (side −1):
//   √u = side·unit·√(−u),   u^r = e^(side·iπr)·(−u)^r,   log u = log(−u) + side·unit·π.
ExprId sqrt_beside_negative(ExprId minus_u, int side, ExprId unit, ExprPool& pool);
ExprId power_beside_negative(ExprId minus_u, const mpq_class& r, int side, ExprId unit, ExprPool& pool);
ExprId log_beside_negative(ExprId minus_u, int side, ExprId unit, ExprPool& pool);

// The strict sign of a branch argument: −1 or 1, none when undecided (0 is
// read as undecided: the node has no principal value on a side there).
using BranchSign = std::function<std::optional<int>(ExprId argument)>;

struct PrincipalForm {
  ExprId value;
  // Nodes real where the signs were asked: the roots and logarithms of a
  // positive argument, and those of −u written for a negative u.
  absl::flat_hash_set<ExprId> real_here;
  // A branch node whose argument holds the unit once its own branch nodes
  // were written out (√(1 + √x) at x < 0) was kept as written.
  bool kept_off_line = false;
};

// e with every branch node whose argument depends on x written by its
// principal value where the argument is negative. Each shared node is visited
// once and the budget polled; none when a sign is undecided or e nests
// deeper than the depth guard.
std::optional<PrincipalForm> principal_branches(ExprId e, ExprId x, ExprId unit, const BranchSign& sign,
                                                ExprPool& pool);

}  // namespace quorvane
