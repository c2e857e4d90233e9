// Private scopes: nodes a worker creates stay its own until committed, and
// committing in a fixed order decides the ids they get.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/private_nodes.hpp"

using namespace quorvane;

namespace {

TEST(PrivateNodes, SmallIntegersMadeInAScopeStayPrivateThere) {
  // The pool remembers the ids of small integers; a private one must not leak out.
  ExprPool p;
  PrivateNodes a(p, nullptr);
  ExprId inside;
  {
    PrivateScope in(&a);
    inside = p.integer_i64(5);
    EXPECT_EQ(p.integer_i32(5), inside);
  }
  EXPECT_TRUE(ExprPool::is_private(inside));
  const ExprId shared = p.integer_i64(5);
  EXPECT_FALSE(ExprPool::is_private(shared));
  EXPECT_EQ(p.integer(BigInt::from_i64(5)), shared);
  {
    PrivateScope in(&a);
    EXPECT_EQ(p.integer_i64(5), shared);  // shared nodes are found first
  }
  for (int64_t v : {-65, -64, 0, 64, 65}) EXPECT_EQ(p.integer_i64(v), p.integer(BigInt::from_i64(v))) << v;
}

TEST(PrivateNodes, NodesStayInTheirScopeUntilCommitted) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  const size_t shared = p.len();
  PrivateNodes a(p, nullptr), b(p, nullptr);
  ExprId fa, fb;
  {
    PrivateScope in(&a);
    fa = p.func("f", {x});
    EXPECT_EQ(p.func("f", {x}), fa);  // interned once within the scope
    EXPECT_EQ(p.symbol("x", Domain::Real), x);  // shared nodes are found as they are
  }
  {
    PrivateScope in(&b);
    fb = p.func("f", {x});
  }
  EXPECT_TRUE(ExprPool::is_private(fa));
  EXPECT_NE(fa, fb);  // neither scope saw the other's node
  EXPECT_EQ(p.len(), shared);
  EXPECT_EQ(a.visible_outside(fa), std::nullopt);
  EXPECT_EQ(a.visible_outside(x), x);

  const ExprId committed = b.commit(fb);
  EXPECT_FALSE(ExprPool::is_private(committed));
  EXPECT_EQ(a.commit(fa), committed);  // the equal node found in the pool
  EXPECT_EQ(a.commit(fa), committed);
  EXPECT_EQ(p.func("f", {x}), committed);
}

TEST(PrivateNodes, CommittedSumsTakeTheOrderOfTheirCommittedTerms) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  PrivateNodes a(p, nullptr), b(p, nullptr);
  ExprId sum;
  {
    PrivateScope in(&a);
    const ExprId f = p.func("f", {x});
    const ExprId g = p.func("g", {x});
    sum = p.add({g, f});
    EXPECT_EQ(std::get<node::Add>(p.node(sum)).children, (std::vector<ExprId>{f, g}));
  }
  ExprId g_first;
  {
    PrivateScope in(&b);
    g_first = p.func("g", {x});
  }
  // b commits first: g(x) gets the smaller shared id, so the sum is ordered again.
  const ExprId g = b.commit(g_first);
  const ExprId s = a.commit(sum);
  const auto& kids = std::get<node::Add>(p.node(s)).children;
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0], g);
  EXPECT_TRUE(std::is_sorted(kids.begin(), kids.end()));
  EXPECT_EQ(s, p.add({p.func("f", {x}), g}));
}

TEST(PrivateNodes, InnerScopesSeeTheirParentAndCommitIntoIt) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real);
  PrivateNodes outer(p, nullptr);
  PrivateScope in_outer(&outer);
  const ExprId f = p.func("f", {x});
  PrivateNodes inner(p, &outer);
  ExprId h;
  {
    PrivateScope in(&inner);
    EXPECT_EQ(p.func("f", {x}), f);
    h = p.func("h", {f});
  }
  const ExprId h_outer = inner.commit(h);
  EXPECT_TRUE(ExprPool::is_private(h_outer));  // now the outer scope's node
  EXPECT_EQ(p.func("h", {f}), h_outer);
  const ExprId shared = outer.commit(h_outer);
  EXPECT_FALSE(ExprPool::is_private(shared));
  EXPECT_EQ(std::get<node::Func>(p.node(shared)).args[0], outer.commit(f));
}

}  // namespace
