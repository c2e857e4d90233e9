#pragma once
// The single place where diff, diff_forward and grad tidy raw derivatives:
// the default simplifier, in one session per differentiation, so a part that
// an earlier tidy settled (an argument derivative, an earlier partial) is not
// walked again. Values and steps are those of simplify.
#include "kernel/step_log.hpp"
#include "simplify/engine.hpp"

namespace quorvane {

class Tidier {
 public:
  explicit Tidier(ExprPool& pool);

  // The tidy form of a raw derivative; the tidying steps are dropped. Both
  // throw BudgetExhausted when the wall clock or the cancel flag cut the tidy short.
  ExprId value(ExprId raw);
  // The tidy form, its steps appended after the rule steps already in `raw`.
  DerivedExpr append(DerivedExpr raw);

 private:
  SimplifySession session_;
};

}  // namespace quorvane
