/*
 * Substitutes the change of coordinates for X and Y into a line or vertical of the model and
 * builds the result in the pool. The three builders share one pattern: a line gives the Y part,
 * the part of −a·X that depends on x, and one constant; a vertical gives the X part and one
 * constant. Rational coefficients are combined exactly before they enter the pool.
 */
#include "integrate/algebraic/curves/weierstrass_lines.hpp"

namespace quorvane {

ExprId CubicLineBuilder::call(const WeierstrassLine& line) const {
  ExprPool& p = pool_;
  // Tests whether c is present, not its value, so a line through the origin, with c = 0, still
  // takes this branch.
  if (line.c) {
    ExprId t1 = p.mul({num(a3_), y_});
    ExprId t2 = p.mul({num(-line.a * a3_), x_});
    ExprId t3 = num(-(line.a * a2_) / 3 - *line.c);
    return p.add({t1, t2, t3});
  }
  ExprId t1 = p.mul({num(a3_), x_});
  ExprId t2 = num(a2_ / 3 - line.a);
  return p.add({t1, t2});
}

ExprId RootQuarticLineBuilder::call(const WeierstrassLine& line) const {
  ExprPool& p = pool_;
  ExprId S = p.add({x_, num(neg_rho_)});
  ExprId S1 = pw(S, -1);
  if (line.c) {
    ExprId S2 = pw(S, -2);
    ExprId t1 = p.mul({num(c3_), y_, S2});
    ExprId t2 = p.mul({num(-line.a * c3_), S1});
    // The constant part of −a·X joins −c here: a = 2, c2 = 3, c = 1 give −2 − 1 = −3.
    ExprId t3 = num(-(line.a * c2_) / 3 - *line.c);
    return p.add({t1, t2, t3});
  }
  ExprId t1 = p.mul({num(c3_), S1});
  ExprId t2 = num(c2_ / 3 - line.a);
  return p.add({t1, t2});
}

ExprId PointQuarticLineBuilder::call(const WeierstrassLine& line) const {
  ExprPool& p = pool_;
  ExprId D = p.add({x_, num(-k_.x0)});
  ExprId T = p.add({y_, num(-k_.y0), p.mul({num(-k_.m), D})});
  ExprId U = p.mul({T, pw(D, -2)});
  if (line.c) {
    ExprId two = p.integer_i64(2);
    ExprId inner = p.add({pw(U, 2), num(-k_.b4)});
    ExprId W = p.add({p.mul({two, inner, D}), num(-k_.b3), p.mul({num(2 * k_.m), U})});
    ExprId t1 = p.mul({num(k_.c3), W});
    ExprId t2 = p.mul({num(-line.a * k_.c3), U});
    ExprId t3 = num(-(line.a * k_.c2) / 3 - *line.c);
    return p.add({t1, t2, t3});
  }
  ExprId t1 = p.mul({num(k_.c3), U});
  ExprId t2 = num(k_.c2 / 3 - line.a);
  return p.add({t1, t2});
}

}  // namespace quorvane
