// The parallel simplifiers agree with the sequential one; level scheduling is deterministic.
#include <oneapi/tbb/task_arena.h>

#include <random>

#include "budget/budget.hpp"
#include "fixture.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/parallel.hpp"

using namespace quorvane;

namespace {

class Parallel : public qtest::ExprFixture {
 protected:
  // A wide sum of small products with repeats, so that collection and folding have work.
  ExprId wide(int n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<ExprId> syms;
    for (int i = 0; i < 20; ++i) syms.push_back(Sk("v", i));
    std::vector<ExprId> terms;
    for (int i = 0; i < n; ++i) {
      ExprId s1 = syms[rng() % syms.size()], s2 = syms[rng() % syms.size()];
      ExprId k = I(int64_t(rng() % 5) - 2);
      ExprId inner = add({s1, s1, k});
      terms.push_back(mul({inner, s2, I(3), I(-1)}));
    }
    return add(terms);
  }
  std::vector<std::tuple<std::string_view, ExprId, ExprId>> log(const DerivedExpr& d) {
    std::vector<std::tuple<std::string_view, ExprId, ExprId>> out;
    for (const RewriteStep& s : d.steps) out.emplace_back(s.rule, s.before, s.after);
    return out;
  }
};

TEST_F(Parallel, SameValueAsSequential) {
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    ExprId e = wide(300, seed);
    ExprId want = simplify(e, p).value;
    EXPECT_EQ(simplify_par(e, p).value, want);
    EXPECT_EQ(simplify_redex(e, p).value, want);
    EXPECT_EQ(simplify_auto(e, p).value, want);
  }
}

// Sums this wide fork into many blocks of workers; the parallel runs go first
// here, so their nodes are the ones the sequential run then finds.
TEST_F(Parallel, WideSumsSplitAcrossThreadsAgreeWithSequential) {
  ExprId e = wide(6000, 5);
  ExprId par = simplify_par(e, p).value;
  ExprId redex = simplify_redex(e, p).value;
  ExprId want = simplify(e, p).value;
  EXPECT_EQ(par, want);
  EXPECT_EQ(redex, want);
}

TEST_F(Parallel, LevelScheduledLogIsDeterministic) {
  ExprId e = wide(200, 9);
  DerivedExpr first = simplify_redex(e, p);
  for (int run = 0; run < 5; ++run) EXPECT_EQ(log(simplify_redex(e, p)), log(first));
}

TEST_F(Parallel, AssumptionPassRunsAfterTheParallelPhase) {
  ExprId e = f("sqrt", pw(pos, I(2)));
  EXPECT_EQ(simplify_par(e, p).value, pos);
  EXPECT_EQ(simplify_redex(e, p).value, pos);
}

TEST_F(Parallel, StrategyChoice) {
  std::vector<ExprId> syms;
  for (int i = 0; i < 100; ++i) syms.push_back(Sk("s", i));
  ExprId sum = add(syms);
  ExprId chain = x;
  for (int i = 0; i < 20; ++i) chain = f("g", chain);
  EXPECT_TRUE(prefer_level_scheduled(chain, p));
  if (tbb::this_task_arena::max_concurrency() >= 8)
    EXPECT_FALSE(prefer_level_scheduled(sum, p));
  else
    EXPECT_TRUE(prefer_level_scheduled(sum, p));
}

TEST_F(Parallel, DeepAndCancelled) {
  ExprId e = add({x, x});
  for (int i = 0; i < 3000; ++i) e = f("g", e);
  ExprId want = simplify(e, p).value;
  EXPECT_EQ(simplify_par(e, p).value, want);
  EXPECT_EQ(simplify_redex(e, p).value, want);
  // Deep chains under a wide sum run on pool workers, which continue on segments too.
  std::vector<ExprId> chains;
  for (int k = 0; k < 8; ++k) {
    ExprId c = add({Sk("t", k), Sk("t", k)});
    for (int i = 0; i < 2000; ++i) c = f("g", c);
    chains.push_back(c);
  }
  ExprId wide_deep = add(chains);
  EXPECT_EQ(simplify_par(wide_deep, p).value, simplify(wide_deep, p).value);
  // Cancellation is honoured by the parallel runs as well.
  ExprId w = wide(50, 3);
  request_cancel();
  DerivedExpr c = simplify_par(w, p);
  DerivedExpr r = simplify_redex(w, p);
  clear_cancel();
  EXPECT_EQ(c.value, w);
  EXPECT_EQ(r.value, w);
}

}  // namespace
