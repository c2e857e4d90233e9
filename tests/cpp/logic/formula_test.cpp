// Formula trees from predicate expressions.
#include <gtest/gtest.h>

#include "logic/formula.hpp"

using namespace quorvane;
using namespace quorvane::logic;

TEST(FormulaFromExpr, ConnectivesFoldLeftAndRefusalsCarryTheirMessage) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real), y = pool.symbol("y", Domain::Real);
  const ExprId p = pool.lt(x, y), q = pool.gt(x, y), r = pool.pred_ne(x, y);
  using K = Formula::Kind;
  // An empty conjunction is true and an empty disjunction false, the neutral elements of the two
  // folds.
  EXPECT_EQ(formula_from_expr(pool.pred_and({}), pool)->kind, K::True);
  EXPECT_EQ(formula_from_expr(pool.pred_or({}), pool)->kind, K::False);
  // One operand comes back as it is, without a connective around it.
  EXPECT_EQ(formula_from_expr(pool.pred_and({p}), pool)->kind, K::Atom);
  auto f = formula_from_expr(pool.pred_and({p, q, r}), pool);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->kind, K::And);
  // p ∧ q ∧ r becomes (p ∧ q) ∧ r, so the last operand sits directly on the right.
  EXPECT_EQ(f->left->kind, K::And);
  EXPECT_EQ(f->right->predicate, PredicateKind::Ne);
  EXPECT_EQ(f->left->left->args, (std::vector<ExprId>{x, y}));
  // A stray argument on a constant predicate is ignored, not refused.
  EXPECT_EQ(formula_from_expr(pool.predicate(PredicateKind::True, {x}), pool)->kind, K::True);
  EXPECT_EQ(formula_from_expr(pool.forall(pool.integer_i32(1), p), pool)->kind, K::Forall);
  // A bad operand inside a conjunction makes the whole conversion fail, with the operand's own
  // message.
  EXPECT_EQ(formula_from_expr(pool.pred_and({p, pool.predicate(PredicateKind::Lt, {x, y, x})}), pool).error(),
            "relation arity must be 2");
  EXPECT_EQ(formula_from_expr(pool.predicate(PredicateKind::Not, {p, q}), pool).error(), "Not predicate arity must be 1");
  EXPECT_EQ(formula_from_expr(pool.pred_or({p, pool.add({x, y})}), pool).error(),
            "expression is not a predicate or quantified formula");
}

// The left fold nests about 200000 levels deep. Building it by recursion, or freeing it through
// nested destructors when f leaves scope, could exhaust the stack.
TEST(FormulaFromExpr, ManyOperandsBuildAndDropWithoutRecursion) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  std::vector<ExprId> atoms;
  for (int i = 0; i < 200000; ++i) atoms.push_back(pool.lt(x, pool.integer_i32(i)));
  auto f = formula_from_expr(pool.pred_and(atoms), pool);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind, Formula::Kind::And);
}
