#pragma once
// The error of the expression evaluators (double, exact, complex, ball).
#include <string>
#include <string_view>
#include <variant>

#include "base/depth_guard.hpp"
#include "kernel/expr.hpp"

namespace quorvane {

struct EvalError {
  struct UnboundVariable { ExprId symbol; };
  struct FloatInExactMode {};
  struct NonIntegerExponent {};
  struct DivisionByZero {};
  struct UnsupportedFunction { std::string name; };
  struct UnsupportedNode { std::string_view detail; };  // "Forall", ..., "unknown", "branch_cut"
  struct PredicateArity { PredicateKind kind; size_t expected; size_t found; };
  struct NotAPredicate {};
  // The final value is infinite or not a number, or an exact power too large to hold.
  struct NonFinite {};
  struct NoEnclosure {};
  // The expression is deeper than the depth guard allows to walk.
  struct DepthLimit { DepthLimitExceeded detail; };
  std::variant<UnboundVariable, FloatInExactMode, NonIntegerExponent, DivisionByZero, UnsupportedFunction,
               UnsupportedNode, PredicateArity, NotAPredicate, NonFinite, NoEnclosure, DepthLimit>
      kind;

  size_t variant_index() const { return kind.index(); }
  // E-EVAL-001..010 by variant, E-EVAL-011 for "branch_cut", E-DEPTH-001 for the depth guard.
  std::string code() const;
};

}  // namespace quorvane
