#pragma once
// Gauss–Legendre quadrature with a proven error bound. Where f is holomorphic
// on a box around the Bernstein ellipse E_ρ of [lo, hi] and bounded there by M,
// the n-point rule errs by at most (64/15)·M·ρ^(2-2n)/(ρ²-1) times the
// half-width: f's Chebyshev coefficients obey |a_k| <= 2Mρ^-k, the rule is
// exact below degree 2n, odd T_k integrate to 0 both ways, and an even T_k
// (k >= 2n >= 4) differs by at most 2 + 2/15.
#include <optional>

#include "validated/arb_ball.hpp"
#include "validated/bounds/holomorphic_fn.hpp"

namespace quorvane {

// A removable singularity of f = N/D at p: N(p) = D(p) = 0 exactly. On a
// convex set S around p, N(z)/D(z) = ∫N'(p+s(z-p))ds / ∫D'(p+s(z-p))ds lies in
// N'(S)/D'(S) when D'(S) excludes 0, so Q = N'/D' bounds f's extension there.
struct RemovablePoint {
  const HolomorphicFn& n;
  const HolomorphicFn& d;
  const HolomorphicFn& q;
  mpfr_srcptr p;
};

// An enclosure of the integral at prec bits; tight when the rule's proven
// error and the rounding of its sum, before the final rounding to prec bits,
// are both below target·2^-30.
struct QuadraturePiece {
  ArbBall value;
  bool tight;
};

// Encloses ∫_lo^hi f with a rule whose proven error is at most target
// (preferably far below it); none when no rule of the degree table reaches
// target or f cannot be bounded near [lo, hi].
std::optional<QuadraturePiece> gauss_legendre_integral(const HolomorphicFn& f, mpfr_srcptr lo, mpfr_srcptr hi,
                                               mpfr_srcptr target, uint32_t prec,
                                               const RemovablePoint* removable = nullptr);

// The working precision of the programs that gauss_legendre_integral runs;
// none above the precisions whose nodes it keeps.
std::optional<slong> gauss_legendre_precision(uint32_t prec);

}  // namespace quorvane
