// Ball add, mul, exp and sin called from C++, without the Python layer, at 53,
// 128 and 256 bits; beside Arb 2.x on FLINT 2.9 called from C when its header
// and library are found at configure time (FLINT 2.9 itself has no balls).
// Prints nanoseconds per call and, with the peer, its time divided by ours.
#include <chrono>
#include <cstdio>
#include <functional>

#include "validated/arb_ball.hpp"

#ifdef QUORVANE_BENCH_ARB
#include <arb.h>
#endif

using namespace quorvane;

namespace {

double ns_per_call(const std::function<void()>& f, int n) {
  double best = 1e300;
  for (int rep = 0; rep < 3; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) f();
    const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - t0;
    best = std::min(best, d.count() / n);
  }
  return best;
}

}  // namespace

int main() {
  std::printf("operation | bits | ours ns | arb ns | ratio (arb/ours)\n");
  for (uint32_t p : {53u, 128u, 256u}) {
    const ArbBall a = ArbBall::make(p, 1.25, 1e-10), b = ArbBall::make(p, 0.75, 1e-10);
    volatile double sink = 0;
    const std::function<void()> ours[] = {
        [&] { sink = sink + ArbBall::add(a, b).mid_f64(); },
        [&] { sink = sink + ArbBall::mul(a, b).mid_f64(); },
        [&] { sink = sink + a.exp()->mid_f64(); },
        [&] { sink = sink + a.sin()->mid_f64(); },
    };
#ifdef QUORVANE_BENCH_ARB
    arb_t x, y, z;
    arb_init(x), arb_init(y), arb_init(z);
    arb_set_d(x, 1.25), arb_set_d(y, 0.75);
    mag_set_d(arb_radref(x), 1e-10), mag_set_d(arb_radref(y), 1e-10);
    const std::function<void()> peer[] = {
        [&] { arb_add(z, x, y, p), sink = sink + arf_get_d(arb_midref(z), ARF_RND_NEAR); },
        [&] { arb_mul(z, x, y, p), sink = sink + arf_get_d(arb_midref(z), ARF_RND_NEAR); },
        [&] { arb_exp(z, x, p), sink = sink + arf_get_d(arb_midref(z), ARF_RND_NEAR); },
        [&] { arb_sin(z, x, p), sink = sink + arf_get_d(arb_midref(z), ARF_RND_NEAR); },
    };
#endif
    const char* names[] = {"add", "mul", "exp", "sin"};
    for (int i = 0; i < 4; ++i) {
      const int n = i < 2 ? 2000000 : 300000;
      const double t = ns_per_call(ours[i], n);
#ifdef QUORVANE_BENCH_ARB
      const double t_peer = ns_per_call(peer[i], n);
      std::printf("%s | %u | %.0f | %.0f | %.2f\n", names[i], p, t, t_peer, t_peer / t);
#else
      std::printf("%s | %u | %.0f | - | -\n", names[i], p, t);
#endif
    }
#ifdef QUORVANE_BENCH_ARB
    arb_clear(x), arb_clear(y), arb_clear(z);
#endif
  }
}
