// Two saturation workloads of the rule engine, each case in a child process of its own so
// its peak memory is its own:
//  - arithmetic: commutativity, associativity, distributivity and constant folding on random
//    expressions of growing size, 6 iterations;
//  - ac: associativity and commutativity of Add over a left-nested sum of n variables, run
//    to saturation (3^n - 2^(n+1) + 1 sum e-nodes).
// Reports e-nodes per second, matches per second, peak bytes per e-node (resident memory),
// the bytes per e-node of the tables, their indexes and the union-find at the end (the
// engine's estimate from their sizes, which no other process's load moves) and the share
// of the run spent rebuilding, searching and applying matches. Never asserts times.
//   velmora_bench [arith|ac [size]]   (both workloads at every size when no argument)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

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

// Resident and peak resident bytes of this process.
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
  return 0;
}

const char* kArithRules = R"(
(datatype M (Num i64) (Var String) (Add M M) (Mul M M))
(rewrite (Add a b) (Add b a))
(rewrite (Mul a b) (Mul b a))
(rewrite (Add a (Add b c)) (Add (Add a b) c))
(rewrite (Mul a (Mul b c)) (Mul (Mul a b) c))
(rewrite (Mul a (Add b c)) (Add (Mul a b) (Mul a c)))
(rule ((= e (Add (Num a) (Num b)))) ((union e (Num (+ a b)))))
(rule ((= e (Mul (Num a) (Num b)))) ((union e (Num (* a b)))))
)";

std::string arith_program(int size) {
  std::mt19937 rng{static_cast<unsigned>(size)};
  return std::string(kArithRules) + "(let t " + random_expr(rng, size) + ")\n(run 6)\n(extract t)\n";
}

std::string ac_program(int n) {
  std::string sum = "(Var \"x0\")";
  for (int i = 1; i < n; ++i) sum = "(Add " + sum + " (Var \"x" + std::to_string(i) + "\"))";
  return "(datatype M (Var String) (Add M M))\n(rewrite (Add a b) (Add b a))\n"
         "(rewrite (Add (Add a b) c) (Add a (Add b c)))\n(let t " + sum +
         ")\n(run-schedule (saturate (run)))\n(extract t)\n";
}

// Runs one program and prints its row; called in a child process.
int run_case(const char* label, int size, const std::string& program) {
  const long rss0 = status_kb("VmRSS:");
  velmora::EGraph eg;
  auto t0 = std::chrono::steady_clock::now();
  auto out = eg.run_program_text(std::nullopt, program);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!out) {
    std::printf("%s %d failed: %s\n", label, size, out.error().text().c_str());
    return 1;
  }
  const long peak = status_kb("VmHWM:") - rss0;
  const uint64_t nodes = eg.node_count();
  uint64_t matches = 0;
  for (auto& [rule, n] : eg.overall_report().rule_match_count) matches += n;
  auto share = [&](const velmora::SymbolMap<velmora::Duration>& times) {
    double total = 0;
    for (auto& [name, d] : times) total += std::chrono::duration<double>(d).count();
    return 100.0 * total / secs;
  };
  const auto& report = eg.overall_report();
  const double rebuild = 100.0 * std::chrono::duration<double>(eg.rebuild_time()).count() / secs;
  const double table_bytes = nodes ? double(eg.estimated_bytes()) / double(nodes) : 0.0;
  std::printf("%-6s %4d %10llu %9.3f %11.0f %11.0f %9.0f %9.0f %8.1f%% %8.1f%% %8.1f%%\n", label, size,
              (unsigned long long)nodes, secs, double(nodes) / secs, double(matches) / secs,
              nodes ? double(peak) * 1024.0 / double(nodes) : 0.0, table_bytes, rebuild,
              share(report.ruleset_search_time), share(report.ruleset_apply_time));
  return 0;
}

int in_child(const char* label, int size, const std::string& program) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    const int rc = run_case(label, size, program);
    std::fflush(stdout);
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  std::printf("%-6s %4s %10s %9s %11s %11s %9s %9s %9s %9s %9s\n", "case", "size", "e-nodes", "seconds", "e-nodes/s",
              "matches/s", "B/e-node", "tables B", "rebuild", "search", "apply");
  int failures = 0;
  if (which.empty() || which == "arith")
    for (int size : {4, 8, 16, 24, 32, 40})
      if (!only || size == only) failures += in_child("arith", size, arith_program(size));
  if (which.empty() || which == "ac")
    for (int n : {8, 9, 10, 11})
      if (!only || n == only) failures += in_child("ac", n, ac_program(n));
  return failures == 0 ? 0 : 1;
}
