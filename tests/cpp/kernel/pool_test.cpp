/*
 * Pins down the guarantees of the expression pool. Interning an equal node again returns its first
 * id, and shared ids count up from 0 without gaps, while private ids count separately with the top
 * bit set. Each entry also stores facts worked out from its children, such as depth, commutativity
 * and unboundedness, and these must come out the same whichever way the node was built. The last
 * tests cover many threads interning at once and the limit on nesting depth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/internal_error.hpp"
#include "kernel/children.hpp"
#include "kernel/pool.hpp"
#include "kernel/private_nodes.hpp"

using namespace quorvane;

namespace {

TEST(Pool, IdsAreDenseAndInterningIsIdempotent) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  EXPECT_EQ(raw(x), 0u);
  EXPECT_EQ(raw(y), 1u);
  EXPECT_EQ(p.symbol("x", Domain::Real), x);
  EXPECT_EQ(p.len(), 2u);
}

TEST(Pool, IdentityOfSymbolsAndNumbers) {
  ExprPool p;
  EXPECT_NE(p.symbol("x", Domain::Real), p.symbol("x", Domain::Positive));
  // The third field of Symbol marks it as commuting or not, and it belongs to the symbol's
  // identity just as the name and domain do.
  EXPECT_NE(p.symbol("x", Domain::Real), p.intern(node::Symbol{"x", Domain::Real, false}));
  // 4/2 is reduced to 2/1 but stays a rational node, so numerically equal values of different
  // kinds keep separate ids.
  EXPECT_NE(p.integer_i32(2), p.rational_i32(4, 2));  // 2 vs 2/1
  EXPECT_NE(p.float_(53, 1.5), p.float_(64, 1.5));
  ExprId nan = p.float_(53, NAN);
  // Interning does not follow floating-point equality: NaN differs from itself as a number, yet
  // both NaNs of one precision share an id. Likewise the request for -0.0 returns the node already
  // stored for 0.0.
  EXPECT_EQ(p.float_(53, -NAN), nan);
  ExprId pz = p.float_(53, 0.0);
  EXPECT_EQ(p.float_(53, -0.0), pz);
}

TEST(Pool, OutOfRangeIdsAreInternalErrors) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  // Unpublished slots of an allocated segment, ids of segments never allocated
  // (up to the last segment of either kind), shared and private.
  for (uint32_t bad : {5u, 1023u, 1024u, 1u << 30, (1u << 31) - 1, 1u << 31, (1u << 31) | 5, ~0u}) {
    EXPECT_THROW(p.entry(expr_id(bad)), InternalError) << bad;
    EXPECT_FALSE(p.contains(expr_id(bad))) << bad;
  }
  // The facts of a new node come from its children's entries, so an unknown child id is caught
  // when the parent is built.
  EXPECT_THROW(p.pow(x, expr_id(99)), InternalError);
  try {
    p.entry(expr_id(1u << 30));
    ADD_FAILURE() << "no error";
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "ExprPool: ExprId out of range");
  }
  // An already stored node is found without looking at its children.
  ExprId sq = p.pow(x, x);
  EXPECT_EQ(p.intern(node::Pow{x, x}), sq);
}

TEST(Pool, ChildrenOperandsDepthAndCommutativity) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId two = p.integer_i32(2);
  ExprId o = p.big_o(x);
  // A big-O argument counts as a term but not as an operand, so code that picks one of the two
  // modes sees different children here.
  EXPECT_EQ(children(p, o, Children::Terms), ChildList{x});
  EXPECT_TRUE(children(p, o, Children::Operands).empty());
  for (ExprId leafish : {x, two, p.pred_true(), p.forall(x, x), p.piecewise({}, x)})
    EXPECT_TRUE(children(p, leafish, Children::Terms).empty());
  EXPECT_EQ(p.entry(x).depth, 1u);
  // A node without children has depth 1 and others are one deeper than their deepest child, so x^2
  // has depth 2.
  EXPECT_EQ(p.entry(p.pow(x, two)).depth, 2u);
  EXPECT_EQ(p.entry(p.pred_true()).depth, 1u);

  ExprId a = p.intern(node::Symbol{"A", Domain::Real, false});
  ExprId prod = p.mul({x, a});
  EXPECT_FALSE(p.entry(prod).commutative);
  // One non-commuting symbol marks everything built over it, here the product x*A and then the sum
  // that contains the product.
  EXPECT_FALSE(p.entry(p.add({prod, two})).commutative);
  // The bound variable of a RootSum does not count.
  EXPECT_TRUE(p.entry(p.intern(node::RootSum{x, a, two})).commutative);
  EXPECT_EQ(p.entry(p.intern(node::RootSum{x, a, two})).depth, 2u);
}

TEST(Pool, UnboundedOperandsReachTheRoot) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId inf = p.pos_infinity();
  ExprId zero = p.integer_i32(0);
  ExprId m1 = p.integer_i32(-1);
  struct Case {
    const char* what;
    ExprId id;
    bool unbounded;
  };
  // The flag starts at a symbol named ∞ in either domain tried, at log with the single argument 0,
  // and at 0 raised to a negative number. It then climbs through operands alone, so piecewise
  // branches and predicates stop it. 0^x stays false because the exponent is no known negative
  // number.
  const Case cases[] = {
      {"∞", inf, true},
      {"∞ by name in another domain", p.symbol("\u221e", Domain::Real), true},
      {"deep in a sum of products", p.add({x, p.mul({x, p.func("sin", {inf})})}), true},
      {"log 0", p.mul({x, p.func("log", {zero})}), true},
      {"0^(-1)", p.add({x, p.pow(zero, m1)}), true},
      {"0^(-1/2)", p.pow(zero, p.rational_i32(-1, 2)), true},
      {"BigO(∞)", p.big_o(inf), true},
      {"0^2", p.pow(zero, p.integer_i32(2)), false},
      {"0^x", p.pow(zero, x), false},
      {"log 1, log(0, x)", p.add({p.func("log", {p.integer_i32(1)}), p.func("log", {zero, x})}), false},
      {"1/x", p.pow(x, m1), false},
      {"a branch condition or value is no operand", p.add({x, p.piecewise({{p.lt(x, inf), inf}}, x)}), false},
      {"a predicate is no operand", p.lt(x, inf), false},
  };
  for (const Case& c : cases) EXPECT_EQ(p.entry(c.id).unbounded, c.unbounded) << c.what;
}

TEST(Pool, SymbolsWithDomainFactsAreSeenThroughEveryField) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId pos = p.symbol("p", Domain::Positive);
  ExprId nz = p.symbol("n", Domain::NonZero);
  ExprId k = p.symbol("k", Domain::Integer);
  struct Case {
    const char* what;
    ExprId id;
    bool facts;
  };
  // Unlike the unbounded flag, this one passes through branch conditions, quantifiers and even
  // bound variables. Positive and NonZero symbols set it; Real and Integer ones do not.
  const Case cases[] = {
      {"positive", pos, true},
      {"non-zero, deep in operands", p.add({x, p.func("sin", {p.mul({x, nz})})}), true},
      {"in a branch condition", p.piecewise({{p.lt(pos, x), x}}, x), true},
      {"the bound variable of a RootSum", p.intern(node::RootSum{p.pow(nz, p.integer_i32(2)), nz, x}), true},
      {"in a quantifier", p.forall(pos, x), true},
      {"real and integer symbols only", p.add({x, p.pow(k, p.integer_i32(2)), p.lt(x, k)}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(p.entry(c.id).domain_facts, c.facts) << c.what;
}

// add and mul record what they saw of the operands while flattening; a node
// interned directly has its facts computed from scratch. Both must agree.
TEST(Pool, SumsAndProductsRecordTheSameFactsAsDirectInterning) {
  // Two pools are needed because in a single one the second construction would just find the first
  // node and its recorded facts.
  ExprPool built, direct;
  std::vector<std::vector<ExprId>> lists;
  // Both pools create the same nodes in the same order and so hand out equal ids. That is why
  // lists, which keeps the ids of the last round, can be used with either pool below.
  for (ExprPool* p : {&built, &direct}) {
    const ExprId x = p->symbol("x", Domain::Real);
    const ExprId pos = p->symbol("a", Domain::Positive);
    const ExprId inf = p->pos_infinity();
    const ExprId nc = p->intern(node::Symbol{"A", Domain::Complex, false});
    const ExprId zero = p->integer_i64(0), one = p->integer_i64(1), two = p->integer_i64(2);
    const ExprId deep = p->pow(p->func("sin", {p->pow(x, two)}), two);
    // Nested sums and products, spliced one level or more.
    const ExprId s1 = p->add({x, zero, inf}), s2 = p->add({s1, deep});
    const ExprId m1 = p->mul({pos, one, deep}), m2 = p->mul({m1, nc});
    lists = {{x, zero}, {one, x},  {zero, one, pos}, {inf, x},     {deep, x, two}, {nc, x},
             {x},       {},        {s1, two},        {s2, m1, s1}, {m1, x},        {m2, m1, x},
             {p->add({}), x}, {p->mul({}), s1}};
  }
  for (bool product : {false, true})
    for (const auto& ops : lists) {
      const ExprId a = product ? built.mul(ops) : built.add(ops);
      const std::vector<ExprId> flat = flatten_children(direct, ops, product ? FlattenKind::Product : FlattenKind::Sum);
      std::vector<ExprId> sorted = flat;
      std::ranges::sort(sorted);
      const bool commute = std::ranges::none_of(flat, [&](ExprId c) { return !direct.entry(c).commutative; });
      // Terms of a sum are always sorted by id. Factors are sorted only if all of them commute,
      // since otherwise their order carries meaning.
      if (product && !commute) sorted = flat;
      // The expected node is a Mul or Add whatever its length, so add and mul may not collapse an
      // empty or one-element list into something else.
      const ExprId b = product ? direct.intern(node::Mul{sorted}) : direct.intern(node::Add{sorted});
      const PoolEntry &ea = built.entry(a), &eb = direct.entry(b);
      EXPECT_TRUE(node_equal(ea.node, eb.node)) << product << ops.size();
      EXPECT_EQ(ea.depth, eb.depth) << product << ops.size();
      EXPECT_EQ(ea.commutative, eb.commutative) << product << ops.size();
      EXPECT_EQ(ea.unbounded, eb.unbounded) << product << ops.size();
      EXPECT_EQ(ea.domain_facts, eb.domain_facts) << product << ops.size();
      EXPECT_EQ(ea.operands, eb.operands) << product << ops.size();
    }
}

TEST(Pool, SharedAndPrivateNodesKeepTheirEntriesAcrossSegments) {
  // Enough of each kind to fill the first segments, made alternately so a
  // slot of one kind would overwrite or shadow the other's.
  ExprPool p;
  PrivateNodes scope(p, nullptr);
  constexpr int kNodes = 5000;
  std::vector<ExprId> shared, priv;
  for (int i = 0; i < kNodes; ++i) {
    shared.push_back(p.integer_i64(1000 + i));
    // This scope ends with each pass of the loop, so only the second integer is private and the
    // next pass makes a shared one again.
    PrivateScope in(&scope);
    priv.push_back(p.integer_i64(-1000 - i));
  }
  for (int i = 0; i < kNodes; ++i) {
    EXPECT_EQ(raw(shared[i]), uint32_t(i));
    EXPECT_EQ(raw(priv[i]), (1u << 31) | uint32_t(i));
    EXPECT_EQ(std::get<node::Integer>(p.node(shared[i])).value, BigInt::from_i64(1000 + i)) << i;
    EXPECT_EQ(std::get<node::Integer>(p.node(priv[i])).value, BigInt::from_i64(-1000 - i)) << i;
  }
  // Private nodes do not count towards len.
  EXPECT_EQ(p.len(), size_t(kNodes));
}

TEST(Pool, ConcurrentInterningGivesOneIdPerNode) {
  ExprPool p;
  constexpr int kThreads = 8, kNodes = 4000;
  std::vector<std::vector<ExprId>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNodes; ++i) {
        // Every thread builds the same nodes, plus some of its own.
        ExprId s = p.symbol("s" + std::to_string(i % 97), Domain::Real);
        ExprId n = p.integer_i32(i);
        // The ids are kept in loop order, so equal vectors mean that all threads got the same id
        // for the same sum.
        seen[t].push_back(p.add({s, n}));
        p.integer_i64(int64_t(t) * 1000000 + i);
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  // There are 97 symbols, 4000 integers, 4000 sums and 8 * 4000 integers of the threads' own.
  // Thread 0's own integers are 0 to 3999 again, so 4000 are taken off, which leaves 36097.
  EXPECT_EQ(p.len(), size_t(97 + kNodes + kNodes + kThreads * kNodes - kNodes));
  // Each stored node must lead back to its own id; a node published twice under different ids
  // would fail here.
  for (uint32_t i = 0; i < p.len(); ++i) EXPECT_EQ(p.intern(p.get(expr_id(i))), expr_id(i));
}

TEST(DepthGuard, LimitIsInclusiveAndFirstFailureIsReported) {
  ExprPool p;
  ExprId e = p.symbol("x", Domain::Real);
  std::vector<ExprId> chain{e};
  for (int d = 2; d <= 2050; ++d) chain.push_back(e = p.func("f", {e}));
  // chain[i] has depth i + 1, so index 2047 is the deepest expression still accepted.
  ExprId d2048 = chain[2047], d2049 = chain[2048], d2050 = chain[2049];
  EXPECT_TRUE(check_depth(p, d2048).has_value());
  EXPECT_EQ(check_depth(p, d2049).error().message(),
            "expression nesting depth 2049 exceeds the limit of 2048; recursing over it would overflow the stack");
  // The list order matters: chain[0] passes, and the 2050 entry stands before the 2049 one, so it
  // is the one reported.
  std::vector<ExprId> ids{chain[0], d2050, d2049};
  EXPECT_EQ(check_depth_all(p, ids).error().depth, 2050u);
}

}  // namespace
