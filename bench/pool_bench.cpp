// Interning throughput of the expression pool: miss path (new nodes), hit path
// (nodes already stored), scaling over threads, and bytes per node.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernel/pool.hpp"

using namespace quorvane;
using Clock = std::chrono::steady_clock;

namespace {

// One seeded list of random recipes is replayed against pools that at first hold just the leaves.
// The first replay has to create the sums and products; the second finds them stored, so the two
// times separate miss from hit. Each thread count gets a new pool, shared by its threads, and both
// replays run in it. The last part leaves the recipes aside, fills a new pool per node kind and
// divides the growth of resident memory by the number of nodes.
constexpr int kExprs = 1'000'000;

// A recipe for one random small expression: an add or mul of two leaves.
struct Recipe {
  bool mul;
  // Both index the vector made by leaves(): 0 to 1999 are symbols, 2000 to 3999 the integers -1000
  // to 999. The 4000 in recipes() must stay equal to that vector's length.
  int a, b;
};

std::vector<Recipe> recipes(int n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Recipe> out(n);
  for (auto& r : out) r = {bool(rng() & 1), int(rng() % 4000), int(rng() % 4000)};
  return out;
}

std::vector<ExprId> leaves(ExprPool& p) {
  std::vector<ExprId> out;
  for (int i = 0; i < 2000; ++i) out.push_back(p.symbol("s" + std::to_string(i), Domain::Real));
  for (int i = 0; i < 2000; ++i) out.push_back(p.integer_i32(i - 1000));
  return out;
}

// Interns recipes begin up to, but not including, end. A sum with a = 0 and b = 3000 becomes s0 +
// 0, since entry 3000 is the integer 1000 - 1000. Threads only read leaf and rs; the pool is what
// they modify together.
void build(ExprPool& p, const std::vector<ExprId>& leaf, const std::vector<Recipe>& rs, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const Recipe& r = rs[i];
    std::vector<ExprId> kids{leaf[r.a], leaf[r.b]};
    if (r.mul)
      p.mul(std::move(kids));
    else
      p.add(std::move(kids));
  }
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double run_threads(ExprPool& p, const std::vector<ExprId>& leaf, const std::vector<Recipe>& rs, int threads) {
  auto t0 = Clock::now();
  std::vector<std::thread> ts;
  // Rounds down, so the last thread also takes the remainder: 10 recipes on 4 threads give ranges
  // of 2, 2, 2 and 4.
  const size_t chunk = rs.size() / threads;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] { build(p, leaf, rs, t * chunk, t + 1 == threads ? rs.size() : (t + 1) * chunk); });
  // The threads hold references to this frame, so they must be joined before it returns. Starting
  // and joining them is part of the measured time.
  for (auto& th : ts) th.join();
  return seconds_since(t0);
}

// The second field of statm is the resident set in pages, which the factor takes to be 4 KiB each.
size_t rss_bytes() {
  std::ifstream f("/proc/self/statm");
  size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * 4096;
}

}  // namespace

int main() {
  auto rs = recipes(kExprs, 42);
  {
    ExprPool p;
    auto leaf = leaves(p);
    double miss = run_threads(p, leaf, rs, 1);
    double hit = run_threads(p, leaf, rs, 1);
    std::printf("single thread, %d add/mul nodes (%zu distinct)\n", kExprs, p.len() - leaf.size());
    std::printf("  miss path: %.2f Mnodes/s\n  hit path:  %.2f Mnodes/s  (hit/miss cost ratio %.2f)\n",
                kExprs / miss / 1e6, kExprs / hit / 1e6, hit / miss);
  }
  std::printf("scaling into one pool (speedup vs 1 thread)\n");
  double base_hit = 0, base_miss = 0;
  for (int threads : {1, 2, 4, 8}) {
    ExprPool p;
    auto leaf = leaves(p);
    double miss = run_threads(p, leaf, rs, threads);
    double hit = run_threads(p, leaf, rs, threads);
    // The list must start with 1, as the later rows divide these times by their own.
    if (threads == 1) base_hit = hit, base_miss = miss;
    std::printf("  %d threads: miss %.2fx, hit %.2fx\n", threads, base_miss / miss, base_hit / hit);
  }
  std::printf("memory (bytes per node, RSS growth)\n");
  auto measure = [](const char* what, auto&& fill) {
    ExprPool p;
    // Read after the pool is constructed, so its initial footprint is not charged to the nodes.
    size_t before = rss_bytes();
    size_t n = fill(p);
    std::printf("  %-22s %.1f\n", what, double(rss_bytes() - before) / double(n));
  };
  measure("symbols", [](ExprPool& p) {
    for (int i = 0; i < 1'000'000; ++i) p.symbol("x" + std::to_string(i), Domain::Real);
    return size_t(1'000'000);
  });
  measure("small integers", [](ExprPool& p) {
    for (int i = 0; i < 1'000'000; ++i) p.integer_i32(i);
    return size_t(1'000'000);
  });
  measure("2-child sums", [](ExprPool& p) {
    ExprId x = p.symbol("x", Domain::Real);
    std::vector<ExprId> ints;
    for (int i = 0; i < 1000; ++i) ints.push_back(p.integer_i32(i));
    // Taken after x and the integers are stored, so they are not counted. Each product is
    // requested 1000 times, once per i, which is why the count comes from the pool's length and
    // not from the number of calls.
    size_t before = p.len();
    for (int i = 0; i < 1000; ++i)
      for (int j = 0; j < 1000; ++j) p.add({ints[i], p.mul({x, ints[j]})});
    (void)x;
    return (p.len() - before);
  });
}
