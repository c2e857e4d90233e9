#include "calculus/branch_cut.hpp"

#include <cmath>
#include <numbers>

#include "eval/evaluate.hpp"
#include "kernel/pi.hpp"
#include "simplify/principal_branches.hpp"

namespace quorvane {

namespace {

// Relative distance under which a point counts as undecidably near a line.
constexpr double kNear = 1e-9;

std::optional<ComplexF64> value_of(ExprId e, ExprPool& pool) {
  ComplexBindings b;
  b.emplace(pi_symbol(pool), ComplexF64{std::numbers::pi, 0});
  auto v = eval_complex(e, pool, b);
  if (!v || !std::isfinite(v->re) || !std::isfinite(v->im)) return std::nullopt;
  return *v;
}

// On the real axis exactly (imaginary part 0), off it clearly, or undecided.
std::optional<bool> on_axis(double along, double across) {
  if (across == 0) return true;
  if (std::fabs(across) > kNear * (1 + std::fabs(along))) return false;
  return std::nullopt;
}

bool beyond(double t, double limit) { return std::fabs(t) > limit * (1 + kNear); }
bool near(double t, double limit) { return std::fabs(std::fabs(t) - limit) <= kNear * (1 + limit); }

ExprId neg(ExprPool& p, ExprId e) { return p.mul({p.integer_i32(-1), e}); }
ExprId half_pi(ExprPool& p, int s) {
  const ExprId h = p.rational_i32(s, 2);
  return p.mul({h, pi_symbol(p)});
}
ExprId times_i(ExprPool& p, ExprId e) { return p.mul({p.imaginary_unit(), e}); }

}  // namespace

CutPlace cut_place(Head head, ExprId z0, ExprPool& pool) {
  const bool real_cut = head == Head::log || head == Head::pow || head == Head::sqrt || head == Head::atanh || head == Head::asin ||
                        head == Head::acos || head == Head::acosh;
  const bool imag_cut = head == Head::atan || head == Head::asinh;
  if (!real_cut && !imag_cut) return CutPlace::Off;
  // A point with symbols (a coefficient holding the limit variable or a
  // parameter) is taken where its principal value is meant.
  const auto v = value_of(z0, pool);
  if (!v) return CutPlace::Off;
  // Coordinates along and across the line of the cut.
  const double along = real_cut ? v->re : v->im, across = real_cut ? v->im : v->re;
  const auto on = on_axis(along, across);
  if (!on) return CutPlace::Undecided;
  if (!*on) return CutPlace::Off;
  const CutPlace place = real_cut ? CutPlace::RealAxis : CutPlace::ImagAxis;
  if (head == Head::log || head == Head::pow || head == Head::sqrt) {
    if (std::fabs(along) <= kNear) return CutPlace::Undecided;  // the branch point
    return along < 0 ? place : CutPlace::Off;
  }
  if (head == Head::acosh) {
    if (near(along, 1)) return CutPlace::Undecided;
    return along < 1 ? place : CutPlace::Off;
  }
  if (near(along, 1)) return CutPlace::Undecided;
  return beyond(along, 1) ? place : CutPlace::Off;
}

ExprId value_beside_cut(Head head, ExprId z0, int side, ExprPool& pool, ExprId p) {
  ExprPool& P = pool;
  const ExprId i = P.imaginary_unit();
  // On a real-axis cut z0 = x; on an imaginary-axis cut z0 = i y.
  const ExprId x = z0;
  const double xv = value_of(z0, pool)->re;
  const double yv = value_of(z0, pool)->im;
  const ExprId y = P.mul({P.integer_i32(-1), i, z0});  // y = -i z0
  const ExprId pi = pi_symbol(P);
  const int sx = xv < 0 ? -1 : 1, sy = yv < 0 ? -1 : 1;
  if (head == Head::log) return log_beside_negative(neg(P, x), side, i, P);
  if (head == Head::sqrt) return sqrt_beside_negative(neg(P, x), side, i, P);
  if (head == Head::pow) {
    if (const auto* r = std::get_if<node::Rational>(&P.node(p)))
      return power_beside_negative(neg(P, x), r->value.inner, side, i, P);
    // A power that is not rational keeps its phase as an exponential.
    const ExprId phase = P.func("exp", {P.mul({P.integer_i32(side), i, pi, p})});
    return P.mul({P.pow(neg(P, x), p), phase});
  }
  if (head == Head::atanh) {
    const ExprId inv = P.pow(x, P.integer_i32(-1));
    return P.add({P.func("atanh", {inv}), times_i(P, half_pi(P, side))});
  }
  if (head == Head::atan) {
    const ExprId inv = P.pow(y, P.integer_i32(-1));
    return P.add({half_pi(P, side), times_i(P, P.func("atanh", {inv}))});
  }
  if (head == Head::asin || head == Head::acos) {
    const ExprId abs_x = sx < 0 ? neg(P, x) : x;
    const ExprId asin = P.add({half_pi(P, sx), P.mul({P.integer_i32(side), i, P.func("acosh", {abs_x})})});
    return head == Head::asin ? asin : P.add({half_pi(P, 1), neg(P, asin)});
  }
  if (head == Head::asinh) {
    const ExprId abs_y = sy < 0 ? neg(P, y) : y;
    return P.add({P.mul({P.integer_i32(side), P.func("acosh", {abs_y})}), times_i(P, half_pi(P, sy))});
  }
  // acosh: below -1 and between -1 and 1.
  if (xv < -1) return P.add({P.func("acosh", {neg(P, x)}), P.mul({P.integer_i32(side), i, pi})});
  return P.mul({P.integer_i32(side), i, P.func("acos", {x})});
}

std::optional<int> departure_side(CutPlace place, ExprId c, ExprPool& pool) {
  const auto v = value_of(c, pool);
  if (!v) return std::nullopt;
  const double along = place == CutPlace::RealAxis ? v->re : v->im;
  const double across = place == CutPlace::RealAxis ? v->im : v->re;
  const auto on = on_axis(along, across);
  if (!on) return std::nullopt;
  if (*on) return 0;
  return across > 0 ? 1 : -1;
}

}  // namespace quorvane
