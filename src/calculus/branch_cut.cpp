#include "calculus/branch_cut.hpp"

#include "kernel/dag_walk.hpp"
#include "kernel/pi.hpp"
#include "simplify/complex_parts.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/principal_branches.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

// Whether z is a number: no symbol but pi and the imaginary unit. A point
// with parameters is taken where its principal value is meant, off every cut.
bool is_complex_constant(ExprId z, ExprPool& pool) {
  const ExprId pi = pi_symbol(pool);
  const ExprId i = pool.imaginary_unit();
  return !walk_dag(z, pool, [&](ExprId id, const ExprData& d, auto enter) {
    if (std::holds_alternative<node::Symbol>(d)) return id != pi && id != i;
    for_each_child(d, Children::All, enter);
    return false;
  });
}

// A constant's real and imaginary parts, simplified; none where they are not
// read as real constants (i inside another call: log(−2), √(−3)).
std::optional<std::pair<ExprId, ExprId>> constant_parts(ExprId z, ExprPool& pool) {
  const ExprId simple = simplify(z, pool).value;
  const auto parts = real_and_imaginary_parts(simple, pool);
  // The split reads every call without i as real: that is checked here.
  if (!parts || !is_number_constant(parts->first, pool) || !is_number_constant(parts->second, pool) ||
      constant_is_real(parts->first, pool) != true || constant_is_real(parts->second, pool) != true)
    return std::nullopt;
  return parts;
}

// The sign of a − b, decided exactly or by balls; none when undecided.
std::optional<int> sign_against(ExprId a, int b, ExprPool& pool) {
  if (b == 0) return decided_sign(a, pool);
  const ExprId shifted = pool.add({a, pool.integer_i32(-b)});
  return decided_sign(shifted, pool);
}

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
  if (!is_complex_constant(z0, pool)) return CutPlace::Off;
  const auto parts = constant_parts(z0, pool);
  if (!parts) return CutPlace::Undecided;
  // Coordinates along and across the line of the cut.
  const ExprId along = real_cut ? parts->first : parts->second;
  const ExprId across = real_cut ? parts->second : parts->first;
  const std::optional<int> off = decided_sign(across, pool);
  if (!off) return CutPlace::Undecided;
  if (*off != 0) return CutPlace::Off;
  const CutPlace place = real_cut ? CutPlace::RealAxis : CutPlace::ImagAxis;
  if (head == Head::log || head == Head::pow || head == Head::sqrt) {
    const std::optional<int> s = sign_against(along, 0, pool);
    if (!s || *s == 0) return CutPlace::Undecided;  // the branch point
    return *s < 0 ? place : CutPlace::Off;
  }
  const std::optional<int> above = sign_against(along, 1, pool);
  if (!above || *above == 0) return CutPlace::Undecided;
  if (head == Head::acosh) return *above < 0 ? place : CutPlace::Off;
  const std::optional<int> below = sign_against(along, -1, pool);
  if (!below || *below == 0) return CutPlace::Undecided;
  return *above > 0 || *below < 0 ? place : CutPlace::Off;
}

ExprId value_beside_cut(Head head, ExprId z0, int side, ExprPool& pool, ExprId p) {
  ExprPool& P = pool;
  const ExprId i = P.imaginary_unit();
  // On a real-axis cut z0 = x; on an imaginary-axis cut z0 = i y.
  const ExprId x = z0;
  const ExprId y = P.mul({P.integer_i32(-1), i, z0});  // y = -i z0
  const ExprId pi = pi_symbol(P);
  // The point is on the cut, so its sides were decided by cut_place.
  const auto parts = constant_parts(z0, P);
  const auto sign_or_one = [&](std::optional<int> s) { return s && *s < 0 ? -1 : 1; };
  const int sx = parts ? sign_or_one(decided_sign(parts->first, P)) : 1;
  const int sy = parts ? sign_or_one(decided_sign(parts->second, P)) : 1;
  const bool below_minus_one = parts && sign_against(parts->first, -1, P) == std::optional<int>(-1);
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
  if (below_minus_one) return P.add({P.func("acosh", {neg(P, x)}), P.mul({P.integer_i32(side), i, pi})});
  return P.mul({P.integer_i32(side), i, P.func("acos", {x})});
}

std::optional<int> departure_side(CutPlace place, ExprId c, ExprPool& pool) {
  const auto parts = constant_parts(c, pool);
  if (!parts) return std::nullopt;
  const ExprId across = place == CutPlace::RealAxis ? parts->second : parts->first;
  return decided_sign(across, pool);
}

}  // namespace quorvane
