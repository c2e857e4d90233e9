// Simplifier throughput: a random 10^4-node expression, a 10^5-term sum,
// bounded expansion of (x + y + z + 1)^n, and the parallel simplifiers at
// 1, 2, 4 and 8 threads. Prints times only; never asserts.
#include <oneapi/tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "simplify/entry_points.hpp"
#include "simplify/parallel.hpp"

using namespace quorvane;
using Clock = std::chrono::steady_clock;

namespace {

// Seeded generators build an expression in a pool, and its root goes to one of the simplifiers.
// Only that call sits inside the closure timed here; building the input stays outside the clock.
// Where the derivation is needed afterwards, the closure assigns it to a variable captured by
// reference, which is read once the time has been taken. The parallel runs rebuild the same sum in
// a new pool for each thread count, so no run meets nodes left by an earlier one.
double seconds(const std::function<void()>& fn) {
  auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::vector<ExprId> symbols(ExprPool& p, int n) {
  std::vector<ExprId> out;
  for (int i = 0; i < n; ++i) {
    std::string name = "s";
    name += std::to_string(i);
    out.push_back(p.symbol(name, Domain::Real));
  }
  return out;
}

// Random tree of sums, products, powers and calls until about `nodes` nodes exist.
ExprId random_expr(ExprPool& p, int nodes, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<ExprId> pool_of = symbols(p, 50);
  for (int i = -3; i <= 3; ++i) pool_of.push_back(p.integer_i64(i));
  // Taken after the symbols and integers are stored, so the target counts only compound nodes. The
  // loop watches the pool's length because an operation that yields a node already stored adds
  // nothing.
  const size_t start = p.len();
  while (p.len() - start < size_t(nodes)) {
    // The list grows on every pass even when the pool does not, so this bound ends the loop in any
    // case.
    if (pool_of.size() > 1'000'000) break;
    // One operand among the newest nodes keeps (nearly) every node reachable from the root.
    ExprId u = pool_of[rng() % pool_of.size()], v = pool_of[pool_of.size() - 1 - rng() % 4];
    ExprId e;
    switch (rng() % 5) {
      case 0: e = p.add({u, v}); break;
      case 1: e = p.mul({u, v}); break;
      // Exponents run from 0 to 3, so trivial powers such as v^0 and v^1 occur too.
      case 2: e = p.pow(v, p.integer_i64(int64_t(rng() % 4))); break;
      case 3: e = p.func(rng() & 1 ? "sin" : "cos", {v}); break;
      // The difference u - v, written as u + (-1)·v.
      default: e = p.add({u, p.mul({p.integer_i64(-1), v})}); break;
    }
    pool_of.push_back(e);
  }
  return pool_of.back();
}

// Each term is c·(si + sj)·(si + sj) with c from 1 to 7, for example 3·(s4 + s9)·(s4 + s9). The
// repeated factor gives the simplifier a power to collect in each term, and i may equal j.
ExprId wide_sum(ExprPool& p, int terms, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<ExprId> s = symbols(p, 1000);
  std::vector<ExprId> t;
  t.reserve(terms);
  for (int i = 0; i < terms; ++i) {
    ExprId c = p.integer_i64(int64_t(rng() % 7) + 1);
    ExprId inner = p.add({s[rng() % s.size()], s[rng() % s.size()]});
    t.push_back(p.mul({c, inner, inner}));
  }
  return p.add(std::move(t));
}

}  // namespace

int main() {
  {
    ExprPool p;
    ExprId e = random_expr(p, 10'000, 1);
    DerivedExpr d;
    double t = seconds([&] { d = simplify(e, p); });
    std::printf("random 10^4 nodes   simplify        %8.3f s  (depth %u, %zu steps)\n", t, p.entry(e).depth,
                d.steps.size());
  }
  {
    ExprPool p;
    ExprId e = wide_sum(p, 100'000, 2);
    std::printf("sum of 10^5 terms   simplify        %8.3f s\n", seconds([&] { simplify(e, p); }));
  }
  {
    ExprPool p;
    ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real), z = p.symbol("z", Domain::Real);
    ExprId base = p.add({x, y, z, p.integer_i64(1)});
    // Fully expanded, the power has C(n+3, 3) terms: 84 for n = 6 and 1771 for n = 20.
    for (int n : {6, 20}) {
      ExprId e = p.pow(base, p.integer_i64(n));
      DerivedExpr d;
      double t = seconds([&] { d = simplify_expanded(e, p); });
      // A stop at the limit is recognised by the rule name of the last step, so this text must
      // match the simplifier's. The test for empty comes first because back() on an empty vector
      // is undefined.
      bool limited = !d.steps.empty() && d.steps.back().rule == "expand_pow_limit_reached";
      std::printf("(x+y+z+1)^%-2d        simplify_expanded %6.3f s%s\n", n, t,
                  limited ? "  (stopped at the expansion limit)" : "");
    }
  }
  for (const char* which : {"simplify_par", "simplify_redex"}) {
    double base = 0;
    for (int threads : {1, 2, 4, 8}) {
      // The cap holds only while this object lives, so it is declared before the timed call and
      // ends with the iteration.
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      ExprPool p;
      ExprId e = wide_sum(p, 100'000, 3);
      double t = seconds([&] {
        // Compared as a std::string, since == on two char pointers would compare addresses.
        if (std::string(which) == "simplify_par")
          simplify_par(e, p);
        else
          simplify_redex(e, p);
      });
      // The single-thread run must come first, as the later speedups divide its time by theirs.
      if (threads == 1) base = t;
      std::printf("%-14s %d thread%s %8.3f s  speedup %.2f\n", which, threads, threads == 1 ? " " : "s", t,
                  base / t);
    }
  }
  return 0;
}
