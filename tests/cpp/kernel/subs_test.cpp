/*
 * Tests the walks over stored expressions: substitution, folding of decided conditions,
 * free-variable queries, symbol and fact collection, and the reading of constants as numbers.
 * Nearly all checks compare ids, which works because the expected expression is built in the same
 * pool and an equal structure gets the same id. Substitution on its own leaves decided comparisons
 * standing; a second pass, fold_decided_conditions, turns them into true or false, and py_subs
 * chains the two in that order.
 */
#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "kernel/eval_const.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"

using namespace quorvane;

namespace {

class Structural : public ::testing::Test {
 protected:
  // The pool has to be declared before the symbols, since members are initialised in declaration
  // order and the symbols are made from it.
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId w = p.symbol("w", Domain::Real);
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId s(ExprId e, SubsMap m) { return subs(e, m, p); }
  // What the Python subs returns: the substitution, then the fold.
  ExprId py_subs(ExprId e, SubsMap m) { return fold_decided_conditions(subs(e, m, p), p); }
};

TEST_F(Structural, Substitution) {
  ExprId xy = p.add({x, y});
  EXPECT_EQ(s(p.mul({xy, w}), {{xy, z}}), p.mul({z, w}));
  ExprId xyw = p.add({x, y, w});
  // Only whole nodes are matched. x + y + w is one flat sum without x + y as a child, so nothing
  // is replaced.
  EXPECT_EQ(s(xyw, {{xy, z}}), xyw);
  // Simultaneous: the two symbols swap.
  EXPECT_EQ(s(p.pow(x, y), {{x, y}, {y, x}}), p.pow(y, x));
  // The result stays a power with exponent 1: substitution rebuilds nodes and does not simplify
  // them.
  EXPECT_EQ(s(p.pow(x, n(1)), {{x, y}}), p.pow(y, n(1)));
  ExprId all = p.forall(x, p.gt(x, n(0)));
  EXPECT_EQ(s(all, {{x, n(2)}}), all);
  EXPECT_EQ(s(p.gt(x, n(0)), {{x, n(2)}}), p.gt(n(2), n(0)));
  // The bound variable is shielded only inside its quantifier.
  EXPECT_EQ(s(p.add({x, p.exists(x, p.lt(x, y))}), {{x, z}, {y, w}}), p.add({z, p.exists(x, p.lt(x, w))}));
  ExprId t = p.symbol("t", Domain::Real);
  ExprId rs = p.intern(node::RootSum{p.add({p.pow(t, n(2)), x}), t, p.mul({t, x})});
  // A root sum is entered; its bound variable is shielded like a quantifier's.
  EXPECT_EQ(s(rs, {{x, n(1)}}), p.intern(node::RootSum{p.add({p.pow(t, n(2)), n(1)}), t, p.mul({t, n(1)})}));
  EXPECT_EQ(s(rs, {{t, n(5)}}), rs);
  // A node that is itself a key is replaced as a whole before its parts or its bound variable are
  // looked at.
  EXPECT_EQ(s(rs, {{rs, n(1)}}), n(1));
  ExprId pw = p.piecewise({{p.lt(x, n(0)), p.func("sin", {x})}}, p.big_o(x));
  EXPECT_EQ(s(pw, {{x, y}}), p.piecewise({{p.lt(y, n(0)), p.func("sin", {y})}}, p.big_o(y)));
}

TEST_F(Structural, FoldingDecidedConditions) {
  EXPECT_EQ(py_subs(p.lt(x, n(1)), {{x, n(0)}}), p.pred_true());
  ExprId pw = p.piecewise({{p.lt(x, n(0)), a}}, b);
  // 5 < 0 is false, so the only branch drops out and the default b remains; with -1 the condition
  // is true and a takes over.
  EXPECT_EQ(py_subs(pw, {{x, n(5)}}), b);
  EXPECT_EQ(py_subs(pw, {{x, n(-1)}}), a);
  ExprId c = p.symbol("c", Domain::Real);
  ExprId three = p.piecewise({{p.gt(y, n(0)), a}, {p.lt(n(1), n(2)), b}}, c);
  // A true condition becomes the default; the undecided branch before it stays.
  EXPECT_EQ(fold_decided_conditions(three, p), p.piecewise({{p.gt(y, n(0)), a}}, b));
  ExprId first = p.piecewise({{p.lt(n(1), n(2)), a}, {p.gt(y, n(0)), b}}, c);
  // Nothing undecided stands before the true branch, so the piecewise disappears and its value a
  // is left.
  EXPECT_EQ(fold_decided_conditions(first, p), a);
  ExprId kept = p.piecewise({{p.gt(n(0), n(1)), a}, {p.gt(y, n(0)), b}}, c);
  EXPECT_EQ(fold_decided_conditions(kept, p), p.piecewise({{p.gt(y, n(0)), b}}, c));
  // Quantifiers are not entered.
  ExprId q = p.forall(x, p.lt(n(1), n(2)));
  EXPECT_EQ(fold_decided_conditions(q, p), q);
  EXPECT_EQ(fold_decided_conditions(p.add({x, p.pred_and({p.lt(n(1), n(2)), p.gt(n(3), n(2))})}), p),
            p.add({x, p.pred_true()}));
}

TEST_F(Structural, DeepAndSharedInputsAreWalkedOnce) {
  ExprId e = x;
  // A walk that called itself once per level could run out of stack at this depth, so the walks
  // have to keep their own list of pending nodes.
  for (int i = 0; i < 20000; ++i) e = p.func("sin", {e});
  ExprId e2 = s(e, {{x, y}});
  EXPECT_FALSE(is_free_of(e2, y, p));
  EXPECT_TRUE(is_free_of(e2, x, p));
  EXPECT_EQ(fold_decided_conditions(e2, p), e2);
  absl::flat_hash_set<ExprId> syms;
  collect_symbols(e2, p, syms);
  EXPECT_EQ(syms.size(), 1u);
  ExprId d = x;
  // Each round uses d twice, so the number of paths doubles while only two nodes are added. The
  // walks finish because they remember the nodes they have already handled.
  for (int i = 0; i < 300; ++i) d = p.pow(p.func("cos", {d}), d);  // 2^300 paths
  EXPECT_FALSE(is_free_of(s(d, {{x, y}}), y, p));
}

TEST_F(Structural, FreeOfAndSymbols) {
  EXPECT_FALSE(is_free_of(p.func("sin", {x}), x, p));
  // Every composite kind is entered; binders hide only their own variable.
  EXPECT_FALSE(is_free_of(p.piecewise({{p.gt(x, n(0)), n(1)}}, n(0)), x, p));
  EXPECT_FALSE(is_free_of(p.lt(y, x), x, p));
  EXPECT_FALSE(is_free_of(p.big_o(x), x, p));
  EXPECT_TRUE(is_free_of(p.piecewise({{p.gt(y, n(0)), n(1)}}, n(0)), x, p));
  ExprId t = p.symbol("t", Domain::Real);
  ExprId rs = p.intern(node::RootSum{p.add({t, x}), t, x});
  EXPECT_FALSE(is_free_of(rs, x, p));
  // The bound variable t occurs in the body but does not count as free, whereas x in the same root
  // sum does.
  EXPECT_TRUE(is_free_of(rs, t, p));
  EXPECT_TRUE(is_free_of(p.forall(x, p.lt(x, y)), x, p));
  EXPECT_FALSE(is_free_of(p.forall(x, p.lt(x, y)), y, p));
  EXPECT_FALSE(is_free_of(p.pow(y, p.mul({n(2), x})), x, p));
  ExprId xy = p.add({x, y});
  // The target may be any expression, not just a symbol, but it must occur as a node of its own: x
  // + y is a factor here, yet no child of the flat x + y + z.
  EXPECT_FALSE(is_free_of(p.mul({xy, z}), xy, p));
  EXPECT_TRUE(is_free_of(p.add({x, y, z}), xy, p));
  absl::flat_hash_map<ExprId, bool> memo;
  EXPECT_FALSE(is_free_of_rec(x, x, p, memo));
  // A query about the variable itself is answered directly and leaves no entry in the memo.
  EXPECT_TRUE(memo.empty());

  absl::flat_hash_set<ExprId> syms;
  collect_symbols(p.forall(w, p.lt(x, p.big_o(y))), p, syms);
  // Symbol collection differs from the free-variable query in that it includes bound variables: w
  // is listed although it appears only as the quantifier's variable.
  EXPECT_EQ(syms, (absl::flat_hash_set<ExprId>{w, x, y}));
}

TEST_F(Structural, FreeOfWithOneMemoAcrossQueriesAgreesWithFreshWalks) {
  // Engines keep one memo per variable for all their questions. A node's entry
  // must not depend on where it was first met: x < y is bound under the
  // quantifier (free of x there) yet not free of x on its own.
  ExprId body = p.lt(x, y);
  ExprId bound = p.forall(x, body);
  ExprId sx = p.func("sin", {x});
  // The quantifier comes before its body on purpose. If the walk stored "free of x" for the body
  // while inside the quantifier, the next query would read that wrong answer.
  const ExprId queries[] = {bound, body, p.add({bound, y}), p.mul({body, z}), sx, p.add({sx, y}),
                            p.pow(y, n(2)), p.add({p.pow(y, n(2)), sx}), x, p.add({y, z})};
  absl::flat_hash_map<ExprId, bool> memo;
  for (ExprId q : queries) EXPECT_EQ(is_free_of_rec(q, x, p, memo), is_free_of(q, x, p)) << raw(q);
}

TEST_F(Structural, PositiveFacts) {
  ExprId px = p.symbol("px", Domain::Positive);
  ExprId ny = p.symbol("ny", Domain::NonZero);
  ExprId e = p.add({p.mul({px, ny}), p.func("f", {px, z})});
  FactWalkState st;
  // The second round walks the same expression with the same state and must add nothing, so the
  // facts already found have to be remembered between walks.
  for (int round = 0; round < 2; ++round) {
    st.stack.push_back(e);
    while (!st.stack.empty()) {
      ExprId node = st.stack.back();
      st.stack.pop_back();
      collect_positive_facts(p, node, st);
    }
  }
  // A Positive symbol gives two facts, positive and non-zero, and a NonZero symbol gives one. The
  // Real symbol z gives none, and px is reported once although it occurs twice.
  ASSERT_EQ(st.facts.size(), 3u);
  EXPECT_EQ(st.facts[0], SideCondition::positive(px));
  EXPECT_EQ(st.facts[1], SideCondition::non_zero(px));
  EXPECT_EQ(st.facts[2], SideCondition::non_zero(ny));
}

TEST_F(Structural, ConstantsAsNumbers) {
  auto i64 = [&](ExprId e) { return expr_as_i64(e, p, 8); };
  EXPECT_EQ(i64(p.pow(n(2), n(32))), 4294967296);
  // 2^33 would fit in 64 bits, but exponents above 32 are turned down, so the limit lies on the
  // exponent and not just on the result.
  EXPECT_FALSE(i64(p.pow(n(2), n(33))));
  EXPECT_FALSE(i64(p.integer(BigInt(mpz_class(1) << 63))));
  // The signed range is lopsided: -2^63 fits while +2^63 does not.
  EXPECT_EQ(i64(p.integer(BigInt(-(mpz_class(1) << 63)))), INT64_MIN);
  EXPECT_EQ(i64(p.add({p.pow(n(-2), n(3)), n(1)})), -7);
  EXPECT_EQ(i64(p.pow(n(7), n(0))), 1);
  EXPECT_FALSE(i64(p.rational_i32(1, 2)));
  // An overflowing product gives no value instead of wrapping around.
  EXPECT_FALSE(i64(p.mul({n(INT64_MAX), n(2)})));
  EXPECT_FALSE(i64(p.pow(n(3), n(-1))));
  ExprId nest = n(3);
  // The number 3 is the first level and each power adds one, so seven rounds reach the limit of 8
  // passed by i64.
  for (int i = 0; i < 7; ++i) nest = p.pow(nest, n(1));
  EXPECT_EQ(i64(nest), 3);  // eight levels
  EXPECT_FALSE(i64(p.pow(nest, n(1))));  // nine
  EXPECT_EQ(*expr_as_rational(n(7), p), mpq_class(7));
  EXPECT_EQ(*expr_as_rational(p.rational_i32(-3, 4), p), mpq_class(-3, 4));
  // 0.5 is exactly 1/2, but a float node is still not accepted as a rational.
  EXPECT_FALSE(expr_as_rational(p.float_(53, 0.5), p));
}

TEST_F(Structural, DecidedPredicates) {
  ExprId third = p.rational_i32(1, 3), f = p.float_(53, 0.3333333333333333);
  // Compared exactly: the double nearest 1/3 lies below it.
  EXPECT_EQ(decide_const_predicate(p.lt(third, f), p), false);
  // Rounding 1/3 to a double before comparing would make both sides equal and turn this answer
  // into false.
  EXPECT_EQ(decide_const_predicate(p.gt(third, f), p), true);
  EXPECT_EQ(decide_const_predicate(p.pred_eq(third, f), p), false);
  EXPECT_EQ(decide_const_predicate(p.pred_eq(p.float_(53, 0.5), p.rational_i32(1, 2)), p), true);
  ExprId undecided = p.gt(x, n(0));
  EXPECT_EQ(decide_const_predicate(undecided, p), std::nullopt);
  // The parts are taken in order and the first undecided one ends the search, so the false part
  // behind it has no effect. In the next line the false part comes first and decides the
  // conjunction.
  EXPECT_EQ(decide_const_predicate(p.pred_and({undecided, p.lt(n(2), n(1))}), p), std::nullopt);
  EXPECT_EQ(decide_const_predicate(p.pred_and({p.lt(n(2), n(1)), undecided}), p), false);
  EXPECT_EQ(decide_const_predicate(p.pred_or({undecided, p.lt(n(1), n(2))}), p), std::nullopt);
  // The arguments must already be numbers; 1 + 1 is not added up here, so the comparison stays
  // open.
  EXPECT_EQ(decide_const_predicate(p.lt(p.add({n(1), n(1)}), n(3)), p), std::nullopt);
  EXPECT_EQ(decide_const_predicate(p.pred_not(undecided), p), std::nullopt);
  // An empty conjunction is true and an empty disjunction is false, the neutral values of the two
  // operations.
  EXPECT_EQ(decide_const_predicate(p.pred_and({}), p), true);
  EXPECT_EQ(decide_const_predicate(p.pred_or({}), p), false);
  EXPECT_EQ(decide_const_predicate(n(1), p), std::nullopt);
  auto pow10 = [&](unsigned long k) {
    mpz_class v;
    mpz_ui_pow_ui(v.get_mpz_t(), 10, k);
    return p.integer(BigInt(v));
  };
  // Both numbers are beyond the range of a double and would turn into the same infinity, so these
  // comparisons must work on the integers themselves.
  ExprId big = pow10(400), bigger = pow10(401);
  EXPECT_EQ(decide_const_predicate(p.pred_eq(big, bigger), p), false);
  EXPECT_EQ(decide_const_predicate(p.pred_ne(big, bigger), p), true);
  EXPECT_EQ(decide_const_predicate(p.lt(big, bigger), p), true);
  mpz_class two70 = mpz_class(1) << 70;
  ExprId a70 = p.integer(BigInt(two70));
  // 2^70 + 1 needs 71 bits, so a 53-bit float would round it to 2^70 and call the two equal.
  ExprId a70p1 = p.integer(BigInt(mpz_class(two70 + 1)));
  EXPECT_EQ(decide_const_predicate(p.pred_eq(a70, a70p1), p), false);
  EXPECT_EQ(decide_const_predicate(p.pred_eq(p.float_(53, INFINITY), bigger), p), false);
  EXPECT_EQ(decide_const_predicate(p.gt(p.float_(53, INFINITY), bigger), p), true);
  // A relation with the wrong number of arguments gives no answer and does not read past the end
  // of the list.
  EXPECT_EQ(eval_const_relation(PredicateKind::Lt, std::vector{n(1)}, p), std::nullopt);
  EXPECT_EQ(eval_const_relation(PredicateKind::Not, std::vector<ExprId>{}, p), std::nullopt);
  EXPECT_EQ(decide_const_predicate(p.pred_ne(p.float_(53, NAN), n(1)), p), true);
  // Both sides are the same interned node, so a shortcut that took equal ids as equal values would
  // be wrong for NaN.
  EXPECT_EQ(decide_const_predicate(p.pred_eq(p.float_(53, NAN), p.float_(53, NAN)), p), false);
}

}  // namespace
