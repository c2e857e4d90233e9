#include "integrate/algebraic/curves/coates.hpp"

#include "budget/budget.hpp"

namespace quorvane {

QPoly linear_factor(const mpq_class& a) { return {mpq_class(-a), mpq_class(1)}; }

QPoly poly_scale_variable(const QPoly& q, const mpq_class& c) {
  QPoly out;
  mpq_class power = 1;
  for (const mpq_class& a : q) {
    out.push_back(a * power);
    power *= c;
  }
  return qpoly_trimmed(std::move(out));
}

bool coates_add_point(CoatesState& s, const mpq_class& X0, const mpq_class& Y0) {
  if (qpoly_degree(s.u) >= 1 && qpoly_eval(s.u, X0) == 0) {
    // The point itself is in the divisor: its double needs the tangent.
    if (Y0 != 0 && qpoly_eval(s.v, X0) == Y0) return coates_compose(s, X0, Y0) && coates_reduce(s);
    // Its opposite is (or, at a Weierstrass point, it is itself): the pair is
    // the divisor of X − X0.
    coates_remove_point(s, X0);
    s.vertical = qpoly_mul(s.vertical, linear_factor(X0));
    return true;
  }
  return coates_compose(s, X0, Y0) && coates_reduce(s);
}

bool coates_compose(CoatesState& s, const mpq_class& X0, const mpq_class& Y0) {
  const mpq_class a = qpoly_eval(s.u, X0);
  mpq_class t;
  if (a != 0) {
    // v + t·u takes the value Y0 at X0.
    t = (Y0 - qpoly_eval(s.v, X0)) / a;
  } else {
    // A repeated root: lift v so that v² ≡ Q modulo u·(X − X0).
    if (Y0 == 0) return false;
    const auto [w, r] = qpoly_divrem(qpoly_sub(qpoly_mul(s.v, s.v), *s.curve), s.u);
    if (!r.empty()) return false;
    t = -qpoly_eval(w, X0) / (2 * Y0);
  }
  s.v = qpoly_add(s.v, qpoly_scale(s.u, t));
  s.u = qpoly_mul(s.u, linear_factor(X0));
  return true;
}

bool coates_reduce(CoatesState& s) {
  while (qpoly_degree(s.u) > s.genus) {
    budget_poll();
    auto [next, r] = qpoly_divrem(qpoly_sub(*s.curve, qpoly_mul(s.v, s.v)), s.u);
    if (!r.empty()) return false;
    next = qpoly_monic(std::move(next));
    s.lines.push_back(s.v);
    s.denominator = qpoly_mul(s.denominator, next);
    QPoly minus_v = qpoly_scale(s.v, mpq_class(-1));
    s.v = qpoly_degree(next) >= 1 ? qpoly_rem(minus_v, next) : QPoly{};
    s.u = std::move(next);
  }
  return true;
}

void coates_remove_point(CoatesState& s, const mpq_class& X0) {
  s.u = qpoly_monic(qpoly_quo(s.u, linear_factor(X0)));
  s.v = qpoly_degree(s.u) >= 1 ? qpoly_rem(s.v, s.u) : QPoly{};
}

}  // namespace quorvane
