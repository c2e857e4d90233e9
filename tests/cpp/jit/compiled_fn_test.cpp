/*
 * Checks when an expression is run by the interpreter and when as native code, and that the choice
 * does not show in the results. Node count, a batch size hint and a forcing option decide at
 * compile time, while an interpreted function may still turn native during its first large batch.
 * Single, batch and parallel batch calls are compared with each other, and wrongly shaped
 * arguments must raise InternalError with exact texts. The compile cache is tested on top of this:
 * its keys cover expression, inputs, options and pool, and its counters outlast a clear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "../support/pool_fixture.hpp"
#include "base/internal_error.hpp"
#include "jit/compile_cache.hpp"
#include "jit/compiled_fn.hpp"

using namespace quorvane;

namespace {

class Compiled : public qtest::PoolFixture {
 protected:
  // x + 1 + 2 + ... + k: k + 2 distinct reachable nodes.
  ExprId chain(int k) {
    std::vector<ExprId> terms{x};
    // The constants begin at 1001 and are all different, so no two terms share a node.
    for (int i = 1; i <= k; ++i) terms.push_back(n(1000 + i));
    return p.add(terms);
  }
};

TEST_F(Compiled, ChoosesNativeCodeBySizeOrBatch) {
  // 62 constants, x and the sum itself make 64 nodes, the largest size that the default still
  // interprets. chain(63) has 65 and goes native.
  EXPECT_EQ(count_reachable_nodes(chain(62), p), 64u);
  const std::vector<ExprId> in{x};
  EXPECT_FALSE(compile_expr_default(p.add({x, n(1)}), in, p)->is_native());
  EXPECT_FALSE(compile_expr_default(chain(62), in, p)->is_native());
  EXPECT_TRUE(compile_expr_default(chain(63), in, p)->is_native());
  // The expression is a single symbol, so only the batch size can tip the choice: 16 points stay
  // interpreted and 17 do not.
  EXPECT_FALSE(compile_with_options(x, in, p, {16, std::nullopt})->is_native());
  EXPECT_TRUE(compile_with_options(x, in, p, {17, std::nullopt})->is_native());
  // An explicit false outranks the node count, which would select native code for this chain.
  EXPECT_FALSE(compile_with_options(chain(63), in, p, {std::nullopt, false})->is_native());
  // Native compilation of a piecewise fails and falls back, silently.
  const ExprId pw = p.piecewise({{p.lt(x, n(0)), n(-1)}}, n(1));
  auto f = compile_with_options(pw, in, p, {std::nullopt, true});
  EXPECT_FALSE(f->is_native());
  EXPECT_EQ(f->call(std::vector<double>{-3.0}), -1.0);
  const double big = f->call(std::vector<double>{3.0});
  EXPECT_EQ(big, 1.0);
}

TEST_F(Compiled, BothFormsAgreeAndRefuseTheSameWay) {
  const std::vector<ExprId> in{x, y};
  const ExprId e = p.add({p.mul({x, p.pow(y, n(-1))}), p.func("exp", {x})});
  auto interpreted = compile_with_options(e, in, p, {std::nullopt, false});
  auto native = compile_with_options(e, in, p, {std::nullopt, true});
  ASSERT_TRUE(native->is_native());
  // The second point has y = 0, so x/y is infinite there. Its x is not 0, because 0 times infinity
  // is NaN and EXPECT_EQ never finds NaN equal to itself.
  const double cols_x[] = {0.5, 1.0, -2.0}, cols_y[] = {2.0, 0.0, 4.0};
  const std::span<const double> cols[] = {cols_x, cols_y};
  for (auto* f : {interpreted.get(), native.get()}) {
    std::vector<double> serial(3), parallel(3);
    f->call_batch(cols, serial);
    f->call_batch_par(cols, parallel);
    for (int i = 0; i < 3; ++i) {
      const double expect = f->call(std::vector<double>{cols_x[i], cols_y[i]});
      EXPECT_EQ(serial[i], expect);
      EXPECT_EQ(parallel[i], expect);
      EXPECT_EQ(expect, interpreted->call(std::vector<double>{cols_x[i], cols_y[i]}));
    }
    std::vector<double> none;
    const std::span<const double> empty_cols[] = {{}, {}};
    f->call_batch(empty_cols, none);  // zero points: nothing written, nothing read
  }
  // A symbol that is not an input: NaN everywhere, natively refused the same way.
  auto unbound = compile_with_options(p.add({x, y}), std::vector<ExprId>{x}, p, {std::nullopt, true});
  EXPECT_FALSE(unbound->is_native());
  EXPECT_TRUE(std::isnan(unbound->call(std::vector<double>{1.0})));
}

TEST_F(Compiled, InterpretedFunctionsCompileOnceOnTheirFirstLargeBatch) {
  const std::vector<ExprId> in{x, y};
  const ExprId e = p.add({p.mul({p.func("sin", {x}), y}), p.func("exp", {p.mul({x, p.pow(y, n(-1))})})});
  const size_t nodes = count_reachable_nodes(e, p);
  // small times (nodes + 4) is at most half of kLazyNativeNodeEvaluations. large takes that many
  // points, so even one node per point would reach the limit.
  const size_t small = kLazyNativeNodeEvaluations / (nodes + 4) / 2, large = kLazyNativeNodeEvaluations;
  auto columns = [](size_t n) {
    std::vector<double> xs(n), ys(n);
    // x runs from −2 up to just below 2 and y from 0.5 to 6.5. Since y is never 0 the results stay
    // finite and can be compared with ==.
    for (size_t i = 0; i < n; ++i) xs[i] = -2.0 + 4.0 * double(i) / double(n), ys[i] = 0.5 + double(i % 7);
    return std::pair{xs, ys};
  };
  auto reference = compile_with_options(e, in, p, {std::nullopt, false});
  auto lazy = compile_expr_default(e, in, p);
  ASSERT_FALSE(lazy->is_native());
  const auto [sx, sy] = columns(small);
  const std::span<const double> small_cols[] = {sx, sy};
  std::vector<double> out(small);
  lazy->call_batch(small_cols, out);
  EXPECT_FALSE(lazy->is_native());  // a small batch does not pay for compiling

  // Several threads meet the first large batch at once: one compiles, all get the same values.
  const auto [lx, ly] = columns(large);
  const std::span<const double> large_cols[] = {lx, ly};
  std::vector<double> want(large);
  reference->call_batch(large_cols, want);
  // Every thread writes to its own vector, and all are allocated before the first thread starts,
  // so no output moves while it is being filled.
  std::vector<std::vector<double>> got(4, std::vector<double>(large));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      // Odd threads enter through the parallel batch call and even ones through the serial call,
      // so both entries meet the one compilation.
      if (t % 2) lazy->call_batch_par(large_cols, got[t]);
      else lazy->call_batch(large_cols, got[t]);
    });
  // All threads are joined before the state and the results are read.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(lazy->is_native());
  EXPECT_FALSE(reference->is_native());  // forced interpretation stays so
  for (const auto& g : got) EXPECT_EQ(g, want);
  // Later calls, small or single, run the same native code.
  lazy->call_batch(small_cols, out);
  // Every 97th point is enough here, as each one also costs two single calls.
  for (size_t i = 0; i < small; i += 97) {
    EXPECT_EQ(out[i], reference->call(std::vector<double>{sx[i], sy[i]}));
    EXPECT_EQ(lazy->call(std::vector<double>{sx[i], sy[i]}), out[i]);
  }

  // What native code refuses keeps the interpreter after a large batch.
  const ExprId pw = p.piecewise({{p.lt(x, n(0)), n(-1)}}, p.func("sin", {y}));
  auto mixed = compile_expr_default(pw, in, p);
  std::vector<double> pw_out(large);
  mixed->call_batch(large_cols, pw_out);
  EXPECT_FALSE(mixed->is_native());
  EXPECT_EQ(pw_out[0], -1.0);
  EXPECT_EQ(pw_out[large - 1], std::sin(ly[large - 1]));
}

TEST_F(Compiled, NoInputsGiveTheConstantOnEveryPath) {
  for (bool force : {false, true}) {
    // Without inputs no column can tell the number of points, so the length of the output does:
    // three slots are filled with cos 0 = 1.
    auto f = compile_with_options(p.func("cos", {n(0)}), std::vector<ExprId>{}, p, {std::nullopt, force});
    EXPECT_EQ(f->is_native(), force);
    EXPECT_EQ(f->call({}), 1.0);
    std::vector<double> serial(3, 0.0), parallel(3, 0.0);
    f->call_batch({}, serial);
    f->call_batch_par({}, parallel);
    EXPECT_EQ(serial, std::vector<double>(3, 1.0));
    EXPECT_EQ(parallel, std::vector<double>(3, 1.0));
  }
}

TEST_F(Compiled, ViolatedShapesAreInternalErrors) {
  auto f = compile_expr_default(p.add({x, y}), std::vector<ExprId>{x, y}, p);
  std::vector<double> out(2);
  const double a[] = {1, 2}, b[] = {1};
  const std::span<const double> short_col[] = {a, b};
  const std::span<const double> one_col[] = {a};
  // Returns the text of an InternalError, or a marker text if the call succeeds, so that a missing
  // exception fails the comparison as well. Other exceptions pass through.
  auto message = [](auto&& call) {
    try {
      call();
    } catch (const InternalError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { f->call(std::vector<double>{1.0}); }), "expected 2 inputs, got 1");
  EXPECT_EQ(message([&] { f->call_batch(one_col, out); }), "expected 2 input arrays, got 1");
  EXPECT_EQ(message([&] { f->call_batch_par(short_col, out); }), "all input arrays must have the same length");
  // A flat array has to hold inputs times points values. The two output slots set the points, so 4
  // are needed and 3 are refused.
  EXPECT_EQ(message([&] { f->call_batch_flat(std::vector<double>(3), out); }),
            "inputs_flat length 3 != n_inputs(2) * n_points(2)");
}

TEST_F(Compiled, CacheKeys) {
  CompileCache cache;
  const ExprId sq = p.pow(x, n(2));
  const std::vector<ExprId> xs{x}, xy{x, y}, yx{y, x};
  EXPECT_FALSE(cache.contains(sq, xs, p));
  // Asking with contains counts neither as a compile nor as a hit.
  EXPECT_EQ(cache.compiles() + cache.hits(), 0u);
  auto first = cache.compile(sq, xs, p);
  // The second request returns the very same shared function, not an equal copy.
  EXPECT_EQ(cache.compile(sq, xs, p), first);
  EXPECT_EQ(cache.compiles(), 1u);
  EXPECT_EQ(cache.hits(), 1u);
  cache.compile(p.mul({x, y}), xy, p);
  // The product is the same but the inputs are swapped. The order decides which argument goes to
  // which symbol, so it needs an entry of its own.
  cache.compile(p.mul({x, y}), yx, p);
  // The options belong to the key too: sq over xs is already cached, yet the forced form becomes
  // the fourth entry.
  cache.compile_with_options(sq, xs, p, {std::nullopt, true});
  EXPECT_EQ(cache.len(), 4u);
  // Another pool with the same ids gets its own entry, compiled for its own nodes.
  ExprPool other;
  const ExprId ox = other.symbol("x", Domain::Real);
  // w takes the place that y has in the first pool, so that the power below gets the same id as
  // sq. The two ASSERTs confirm this, as the test proves nothing without the collision.
  other.symbol("w", Domain::Real);
  const ExprId osq = other.pow(ox, other.integer_i64(3));
  ASSERT_EQ(ox, x);
  ASSERT_EQ(osq, sq);
  EXPECT_FALSE(cache.contains(osq, xs, other));
  // The entry of the first pool would square and give 4, so 8 shows that x³ was compiled.
  EXPECT_EQ(cache.compile(osq, xs, other)->call(std::vector<double>{2.0}), 8.0);
  cache.clear();
  EXPECT_TRUE(cache.is_empty());
  // Clearing drops the entries but not the counters: four compiles for the first pool and one for
  // the other. The next request for sq is then a sixth compile, not a hit.
  EXPECT_EQ(cache.compiles(), 5u);
  EXPECT_EQ(first->call(std::vector<double>{3.0}), 9.0);  // held shares outlive the entry
  cache.compile(sq, xs, p);
  EXPECT_EQ(cache.compiles(), 6u);
}

}  // namespace
