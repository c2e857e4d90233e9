#include "validated/bounds/gauss_legendre.hpp"

#include <arb_hypgeom.h>

#include <map>
#include <memory>
#include <mutex>

#include "budget/budget.hpp"
#include "validated/arb_bridge.hpp"

namespace quorvane {

namespace {

constexpr slong kGuardBits = 32;
constexpr slong kMaxNodePrec = 4096;
constexpr ulong kDegrees[] = {4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};
// Ellipse parameters tried, widest first: wide ellipses converge fast for
// entire integrands, narrow ones stay clear of nearby singularities.
constexpr double kRhos[] = {16, 8, 4, 2, 1.5, 1.25};
// How far below the requested error the rule aims when a degree of the
// table reaches it: tighter enclosures for a few more nodes.
constexpr slong kTightBits = 30;

// The nonnegative roots x_k of P_n (k < ceil(n/2), decreasing) and their weights.
struct Nodes {
  explicit Nodes(ulong n, slong prec) : half(slong((n + 1) / 2)), x(half), w(half) {
    for (slong k = 0; k < half; ++k) arb_hypgeom_legendre_p_ui_root(x[k], w[k], n, ulong(k), prec);
  }
  slong half;
  ArbVec x, w;
};

// Nodes are the same for every integrand: computed once per (degree, precision).
std::shared_ptr<const Nodes> nodes(ulong n, slong prec) {
  static std::mutex lock;
  static std::map<std::pair<ulong, slong>, std::shared_ptr<const Nodes>> cache;
  std::lock_guard<std::mutex> g(lock);
  auto& slot = cache[{n, prec}];
  if (!slot) slot = std::make_shared<const Nodes>(n, prec);
  return slot;
}

// The real ball hull of a and the point p.
void hull_with_point(arb_ptr out, arb_srcptr a, mpfr_srcptr p, slong prec) {
  Arb pt;
  arf_set_mpfr(arb_midref(pt.get()), p);
  arb_union(out, a, pt.get(), prec);
}

// f at the real point z, or at the hull of z and the removable point.
bool eval_real(arb_ptr out, const HolomorphicFn& f, arb_srcptr z, const RemovablePoint* r, slong prec) {
  Acb zc, v;
  arb_set(acb_realref(zc.get()), z);
  if (f.eval(v.get(), zc.get())) {
    arb_set(out, acb_realref(v.get()));
    return true;
  }
  if (!r) return false;
  hull_with_point(acb_realref(zc.get()), z, r->p, prec);
  if (!r->q.eval(v.get(), zc.get())) return false;
  arb_set(out, acb_realref(v.get()));
  return true;
}

// An upper bound of |f| on the box (or of the extension's, through Q).
bool bound_on(Mag& m, const HolomorphicFn& f, acb_srcptr box, const RemovablePoint* r) {
  Acb v;
  if (r) {
    // N and D must be holomorphic on the box too: N' and D' alone do not say so.
    if (!r->n.eval(v.get(), box) || !r->d.eval(v.get(), box) || !r->q.eval(v.get(), box)) return false;
  } else if (!f.eval(v.get(), box)) {
    return false;
  }
  acb_get_mag(m.get(), v.get());
  return mag_is_finite(m.get());
}

}  // namespace

std::optional<slong> gauss_legendre_precision(uint32_t prec) {
  const slong wp = slong(prec) + kGuardBits;
  if (wp > kMaxNodePrec) return std::nullopt;
  return wp;
}

std::optional<QuadraturePiece> gauss_legendre_integral(const HolomorphicFn& f, mpfr_srcptr lo, mpfr_srcptr hi,
                                               mpfr_srcptr target, uint32_t prec, const RemovablePoint* removable) {
  const slong wp = f.prec();
  Arb c, h, a, b;
  arf_set_mpfr(arb_midref(a.get()), lo);
  arf_set_mpfr(arb_midref(b.get()), hi);
  arb_add(c.get(), a.get(), b.get(), wp);
  arb_mul_2exp_si(c.get(), c.get(), -1);
  arb_sub(h.get(), b.get(), a.get(), wp);
  arb_mul_2exp_si(h.get(), h.get(), -1);
  Mag hmag, goal, tight;
  arb_get_mag(hmag.get(), h.get());
  {
    Arf t;
    arf_set_mpfr(t.get(), target);
    arf_get_mag_lower(goal.get(), t.get());
    mag_mul_2exp_si(tight.get(), goal.get(), -kTightBits);
  }

  // The least degree whose bound meets the tight goal over the ellipses
  // tried, else the least that meets the goal. A polynomial of degree d is
  // integrated exactly by n nodes once 2n - 1 >= d.
  ulong best_n = 0;
  bool best_tight = false;
  Mag best_err;
  if (auto d = f.polynomial_degree(); d && !removable) {
    for (ulong n : kDegrees)
      if (2 * n - 1 >= *d) {
        best_n = n;
        best_tight = true;
        break;
      }
  }
  for (double rho : kRhos) {
    if (best_tight) break;
    budget_poll();
    // A box around h·E_ρ + c, its half-axes a bit above (ρ ± 1/ρ)/2.
    const double ax = (rho + 1 / rho) / 2 * (1 + 0x1p-40), by = (rho - 1 / rho) / 2 * (1 + 0x1p-40);
    Acb box;
    Mag r;
    arb_set(acb_realref(box.get()), c.get());
    mag_set_d(r.get(), ax);
    mag_mul(r.get(), r.get(), hmag.get());
    mag_add(arb_radref(acb_realref(box.get())), arb_radref(acb_realref(box.get())), r.get());
    mag_set_d(r.get(), by);
    mag_mul(r.get(), r.get(), hmag.get());
    mag_set(arb_radref(acb_imagref(box.get())), r.get());
    Mag m;
    if (!bound_on(m, f, box.get(), removable)) continue;
    // err(n) = h·(64/15)·M·ρ^(2-2n)/(ρ²-1), upper-rounded throughout.
    Mag scale, rho2m1, rho_inv2, err;
    mag_set_ui(scale.get(), 64);
    mag_div_ui(scale.get(), scale.get(), 15);
    mag_mul(scale.get(), scale.get(), m.get());
    mag_mul(scale.get(), scale.get(), hmag.get());
    mag_set_d_lower(rho2m1.get(), rho * rho - 1);  // exact: ρ² has few bits
    mag_div(scale.get(), scale.get(), rho2m1.get());
    mag_set_d_lower(rho_inv2.get(), rho * rho);
    mag_inv(rho_inv2.get(), rho_inv2.get());
    for (ulong n : kDegrees) {
      if (best_tight && n >= best_n) break;
      mag_pow_ui(err.get(), rho_inv2.get(), n - 1);
      mag_mul(err.get(), err.get(), scale.get());
      const bool tight_enough = mag_cmp(err.get(), tight.get()) <= 0;
      if (!tight_enough && mag_cmp(err.get(), goal.get()) > 0) continue;
      if (!best_n || tight_enough > best_tight || (tight_enough == best_tight && n < best_n)) {
        best_n = n;
        best_tight = tight_enough;
        mag_set(best_err.get(), err.get());
      }
      if (tight_enough) break;
    }
  }
  if (!best_n) return std::nullopt;

  const std::shared_ptr<const Nodes> g = nodes(best_n, (wp + 63) / 64 * 64);
  Arb sum, z, v, t;
  for (slong k = 0; k < g->half; ++k) {
    budget_poll();
    for (int side : {1, -1}) {
      if (side < 0 && 2 * k + 1 == slong(best_n)) break;  // the middle node 0 once
      arb_mul(t.get(), h.get(), g->x[k], wp);
      if (side < 0) arb_neg(t.get(), t.get());
      arb_add(z.get(), c.get(), t.get(), wp);
      if (!eval_real(v.get(), f, z.get(), removable, wp)) return std::nullopt;
      arb_addmul(sum.get(), g->w[k], v.get(), wp);
    }
  }
  arb_mul(sum.get(), sum.get(), h.get(), wp);
  const bool tight_sum = best_tight && mag_cmp(arb_radref(sum.get()), tight.get()) <= 0;
  arb_add_error_mag(sum.get(), best_err.get());
  std::optional<ArbBall> value = from_arb(sum.get(), prec);
  if (!value) return std::nullopt;
  return QuadraturePiece{std::move(*value), tight_sum};
}

}  // namespace quorvane
