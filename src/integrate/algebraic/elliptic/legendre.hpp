#pragma once
// Legendre's reduction of ∫ dx/√P for a cubic or quartic P with rational
// coefficients: an amplitude φ(x), a parameter m and a multiplier c with
// (c·F(φ(x) | m))′ = 1/√P on a stated interval. The roots are found in
// double precision. With a real root, every constant that enters φ, m or c is
// exact: a root is accepted only when P vanishes at its recognised form
// (exactly or at 128 bits), and everything else is built from those roots and
// the coefficients. Without one (two conjugate pairs) the substitution's
// constants are recognised from doubles and confirmed only through the answer
// built on them, which the elliptic output checks at 128 bits.
#include <optional>
#include <vector>

#include "integrate/algebraic/elliptic/float_roots.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// A real point: its double and its exact value.
struct ExactPoint {
  double at;
  ExprId exact;
};

struct EllipticReduction {
  ExprId amplitude;   // φ(x)
  ExprId parameter;   // m, exact
  ExprId multiplier;  // c, exact
  double parameter_f64, multiplier_f64;
  // The open interval (lo, hi) on which the formula holds: a finite end is a
  // root of P, an absent one is infinite.
  std::optional<ExactPoint> lo, hi;
  // The real pole of the amplitude's argument, when it has one.
  std::optional<ExactPoint> special_point;
};

// P's coefficients as doubles, constant term first.
F64Coefficients qpoly_to_f64(const QPoly& p);

// The constant for v: its recognised form when that agrees with `reference`
// exactly or at 128 bits, else the reference itself.
ExprId checked_constant(ExprPool& pool, double v, ExprId reference);

// The exact real root of p near r, when its recognised form is one.
std::optional<ExprId> exact_real_root(ExprPool& pool, const QPoly& p, double r);

// The reduction for root configurations (degree, real roots, conjugate
// pairs) 3/1/1, 3/3/0, 4/2/1, 4/4/0 and 4/0/2; none for any other
// configuration, a repeated root, a real root that is not recognised exactly,
// or two pairs under a negative leading coefficient.
std::optional<EllipticReduction> legendre_reduction(const QPoly& p, ExprId x, ExprPool& pool);

}  // namespace quorvane
