// Saturates an arithmetic rewrite program (commutativity, associativity, distributivity,
// constant folding) on random expressions of growing size and reports e-nodes per second,
// rule applications per second and memory per e-node. Never asserts times.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "velmora/engine/egraph.hpp"

namespace {

std::string random_expr(std::mt19937& rng, int size) {
  if (size <= 1) {
    if (rng() % 2) return "(Num " + std::to_string(rng() % 5) + ")";
    return "(Var \"v" + std::to_string(rng() % 4) + "\")";
  }
  int left = 1 + int(rng() % unsigned(size - 1));
  const char* op = rng() % 2 ? "Add" : "Mul";
  return std::string("(") + op + " " + random_expr(rng, left) + " " + random_expr(rng, size - left) + ")";
}

long rss_bytes() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

const char* kRules = R"(
(datatype M (Num i64) (Var String) (Add M M) (Mul M M))
(rewrite (Add a b) (Add b a))
(rewrite (Mul a b) (Mul b a))
(rewrite (Add a (Add b c)) (Add (Add a b) c))
(rewrite (Mul a (Mul b c)) (Mul (Mul a b) c))
(rewrite (Mul a (Add b c)) (Add (Mul a b) (Mul a c)))
(rule ((= e (Add (Num a) (Num b)))) ((union e (Num (+ a b)))))
(rule ((= e (Mul (Num a) (Num b)))) ((union e (Num (* a b)))))
)";

}  // namespace

int main() {
  std::printf("%6s %6s %10s %10s %12s %14s %12s\n", "size", "iters", "e-nodes", "seconds", "e-nodes/s",
              "rule-apps/s", "bytes/e-node");
  for (int size : {4, 8, 16, 24, 32, 40}) {
    std::mt19937 rng{static_cast<unsigned>(size)};
    const int iters = 6;
    std::string program = std::string(kRules) + "(let t " + random_expr(rng, size) + ")\n(run " +
                          std::to_string(iters) + ")\n(extract t)\n";
    long rss0 = rss_bytes();
    velmora::EGraph eg;
    auto t0 = std::chrono::steady_clock::now();
    auto out = eg.run_program_text(std::nullopt, program);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!out) {
      std::printf("size %d failed: %s\n", size, out.error().text().c_str());
      return 1;
    }
    size_t nodes = 0;
    for (auto& [name, f] : eg.functions()) nodes += f.live_rows();
    uint64_t apps = 0;
    for (auto& [rule, n] : eg.overall_report().rule_match_count) apps += n;
    long rss = rss_bytes() - rss0;
    std::printf("%6d %6d %10zu %10.3f %12.0f %14.0f %12.0f\n", size, iters, nodes, secs, double(nodes) / secs,
                double(apps) / secs, nodes ? double(rss) / double(nodes) : 0.0);
  }
  return 0;
}
