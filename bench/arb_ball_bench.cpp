// Ball add, mul, exp, sin and Lambert W0 called from C++, without the Python
// layer, at 53, 128 and 256 bits, and exp at 4096 bits of an exact argument and
// of one with radius 1e-10; beside Arb 2.x on FLINT 2.9 called from C when its
// header and library are found at configure time (FLINT 2.9 itself has no
// balls). Prints nanoseconds per call and, with the peer, its time divided by ours.
#include <chrono>
#include <cstdio>
#include <functional>

#include "validated/arb_ball.hpp"
#include "validated/ball_special.hpp"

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

// One row: our call and, when Arb is there, its call on the same ball.
void row(const char* name, uint32_t p, int n, const std::function<void()>& ours, const std::function<void()>& peer) {
  const double t = ns_per_call(ours, n);
#ifdef QUORVANE_BENCH_ARB
  const double t_peer = ns_per_call(peer, n);
  std::printf("%s | %u | %.0f | %.0f | %.2f\n", name, p, t, t_peer, t_peer / t);
#else
  (void)peer;
  std::printf("%s | %u | %.0f | - | -\n", name, p, t);
#endif
}

#ifdef QUORVANE_BENCH_ARB
// An Arb ball beside ArbBall::make(p, mid, rad).
struct PeerBall {
  arb_t v;
  PeerBall(double mid, double rad) {
    arb_init(v);
    arb_set_d(v, mid);
    mag_set_d(arb_radref(v), rad);
  }
  ~PeerBall() { arb_clear(v); }
};
#endif

}  // namespace

int main() {
  std::printf("operation | bits | ours ns | arb ns | ratio (arb/ours)\n");
  volatile double sink = 0;
  for (uint32_t p : {53u, 128u, 256u}) {
    const ArbBall a = ArbBall::make(p, 1.25, 1e-10), b = ArbBall::make(p, 0.75, 1e-10);
    const ArbBall w = ArbBall::make(p, 1.5, 1e-10);
    const std::function<void()> ours[] = {
        [&] { sink = sink + ArbBall::add(a, b).mid_f64(); },
        [&] { sink = sink + ArbBall::mul(a, b).mid_f64(); },
        [&] { sink = sink + a.exp()->mid_f64(); },
        [&] { sink = sink + a.sin()->mid_f64(); },
        [&] { sink = sink + ball_lambert_w(w)->mid_f64(); },
    };
    std::function<void()> peer[5];
#ifdef QUORVANE_BENCH_ARB
    PeerBall x(1.25, 1e-10), y(0.75, 1e-10), xw(1.5, 1e-10), z(0, 0);
    auto mid_of = [&] { sink = sink + arf_get_d(arb_midref(z.v), ARF_RND_NEAR); };
    peer[0] = [&] { arb_add(z.v, x.v, y.v, p), mid_of(); };
    peer[1] = [&] { arb_mul(z.v, x.v, y.v, p), mid_of(); };
    peer[2] = [&] { arb_exp(z.v, x.v, p), mid_of(); };
    peer[3] = [&] { arb_sin(z.v, x.v, p), mid_of(); };
    peer[4] = [&] { arb_lambertw(z.v, xw.v, 0, p), mid_of(); };
#endif
    const char* names[] = {"add", "mul", "exp", "sin", "lambert_w"};
    for (int i = 0; i < 5; ++i) row(names[i], p, i < 2 ? 2000000 : i < 4 ? 300000 : 30000, ours[i], peer[i]);
  }
  // exp at 4096 bits: past the table kernel.
  const uint32_t p = 4096;
  for (double rad : {0.0, 1e-10}) {
    const ArbBall a = ArbBall::make(p, 1.25, rad);
    std::function<void()> peer;
#ifdef QUORVANE_BENCH_ARB
    PeerBall x(1.25, rad), z(0, 0);
    peer = [&] { arb_exp(z.v, x.v, p), sink = sink + arf_get_d(arb_midref(z.v), ARF_RND_NEAR); };
#endif
    row(rad == 0 ? "exp (exact)" : "exp (rad 1e-10)", p, rad == 0 ? 300 : 3000, [&] { sink = sink + a.exp()->mid_f64(); }, peer);
  }
}
