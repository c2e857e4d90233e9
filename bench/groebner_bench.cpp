// Pair statistics and times of the basis engines on the standard systems:
// pairs reduced and reductions to zero, Buchberger and F5, grevlex over Q,
// and whether the basis was lifted from images modulo primes, possibly of the
// homogenised inputs (the counts are then those of the first image).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ideal/buchberger.hpp"
#include "ideal/f5.hpp"

using namespace quorvane::ideal;
using Clock = std::chrono::steady_clock;

namespace {

GbPoly var(size_t n, size_t i) { return GbPoly::variable(n, i); }
GbPoly mul(const GbPoly& a, const GbPoly& b) { return *GbPoly::mul(a, b); }
GbPoly cst(long c, size_t n) { return GbPoly::constant(c, n); }

std::vector<GbPoly> cyclic(size_t n) {
  std::vector<GbPoly> out;
  for (size_t k = 1; k < n; ++k) {
    GbPoly sum = GbPoly::zero(n);
    for (size_t i = 0; i < n; ++i) {
      GbPoly term = cst(1, n);
      for (size_t j = 0; j < k; ++j) term = mul(term, var(n, (i + j) % n));
      sum = GbPoly::add(sum, term);
    }
    out.push_back(sum);
  }
  GbPoly prod = cst(1, n);
  for (size_t i = 0; i < n; ++i) prod = mul(prod, var(n, i));
  out.push_back(GbPoly::sub(prod, cst(1, n)));
  return out;
}

std::vector<GbPoly> katsura(size_t n) {
  const long m = long(n) - 1;
  auto u = [&](long i) { return std::labs(i) <= m ? var(n, size_t(std::labs(i))) : GbPoly::zero(n); };
  std::vector<GbPoly> out;
  GbPoly first = GbPoly::sub(var(n, 0), cst(1, n));
  for (size_t i = 1; i < n; ++i) first = GbPoly::add(first, GbPoly::scale(var(n, i), 2));
  out.push_back(first);
  for (long k = 0; k < m; ++k) {
    GbPoly s = GbPoly::scale(var(n, size_t(k)), -1);
    for (long l = -m; l <= m; ++l) s = GbPoly::add(s, mul(u(l), u(k - l)));
    out.push_back(s);
  }
  return out;
}

std::vector<GbPoly> eco(size_t n) {
  std::vector<GbPoly> out;
  const GbPoly last = var(n, n - 1);
  for (size_t k = 1; k + 1 < n; ++k) {
    GbPoly s = var(n, k - 1);
    for (size_t i = 1; i < n - k; ++i) s = GbPoly::add(s, mul(var(n, i - 1), var(n, i + k - 1)));
    out.push_back(GbPoly::sub(mul(s, last), cst(long(k), n)));
  }
  out.push_back(GbPoly::sub(mul(var(n, n - 2), last), cst(long(n) - 1, n)));
  GbPoly sum = cst(1, n);
  for (size_t i = 0; i + 1 < n; ++i) sum = GbPoly::add(sum, var(n, i));
  out.push_back(sum);
  return out;
}

// Optional arguments: a system name, an engine name and a repetition count
// (the best time is printed), e.g. for a profiler: groebner_bench eco-7 f5 50.
const char* g_system = nullptr;
const char* g_engine = nullptr;
int g_reps = 1;

void run(const char* name, const std::vector<GbPoly>& polys) {
  using Engine = std::function<std::expected<std::vector<GbPoly>, GbFailure>(std::vector<GbPoly>, MonomialOrder)>;
  const std::pair<const char*, Engine> engines[] = {{"buchberger", buchberger}, {"f5", f5_basis}};
  if (g_system && std::string(g_system) != name) return;
  for (const auto& [label, engine] : engines) {
    if (g_engine && std::string(g_engine) != label) continue;
    double secs = 1e300;
    std::expected<std::vector<GbPoly>, GbFailure> basis;
    for (int k = 0; k < g_reps; ++k) {
      const auto start = Clock::now();
      basis = engine(polys, MonomialOrder::Grevlex);
      secs = std::min(secs, std::chrono::duration<double>(Clock::now() - start).count());
    }
    const EngineStats& s = last_engine_stats();
    std::printf("%-10s %-11s %8.3f s  %4zu generators  %6lu pairs reduced  %6lu to zero  %s\n", name, label, secs,
                basis ? basis->size() : 0, (unsigned long)s.pairs_reduced, (unsigned long)s.zero_reductions,
                !s.lifted ? "over Q" : s.homogenised ? "lifted from images mod p, homogenised" : "lifted from images mod p");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_system = argv[1];
  if (argc > 2) g_engine = argv[2];
  if (argc > 3) g_reps = std::max(1, std::atoi(argv[3]));
  run("cyclic-5", cyclic(5));
  run("cyclic-6", cyclic(6));
  run("katsura-6", katsura(6));
  run("katsura-7", katsura(7));
  run("eco-7", eco(7));
}
