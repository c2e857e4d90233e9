#pragma once
// Σ α·log S(α) over the two roots α of an irreducible z² + p·z + q
// (risch/tower/residue.hpp) in real form. With S(α) = U + (α + p/2)·V:
// - complex roots −p/2 ± i·b: −p/2·log(U² + b²·V²) + 2b·atan(U/(b·V)), the
//   form the rational integrator gives a quadratic denominator;
// - real roots −p/2 ± r: the two logarithms with r = √(p² − 4q)/2 explicit.
// `to_expr` writes a polynomial in θ over B as an expression.
#include "integrate/risch/tower/residue.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// √c for a rational c > 0: exact when c is a square.
inline ExprId rational_sqrt_expr(const mpq_class& c, ExprPool& pool) {
  if (mpz_perfect_square_p(c.get_num().get_mpz_t()) && mpz_perfect_square_p(c.get_den().get_mpz_t()))
    return pool.from_rational(mpq_class(sqrt(mpz_class(c.get_num())), sqrt(mpz_class(c.get_den()))));
  return pool.func("sqrt", {pool.from_rational(c)});
}

template <class B, class ToExpr>
ExprId quadratic_log_expr(const B& b, const QuadraticLog<B>& l, const ToExpr& to_expr, ExprPool& pool) {
  const mpq_class half_p = l.p / 2;
  const mpq_class disc = l.p * l.p - 4 * l.q;
  const FPoly<B> u = fpoly_sub(b, l.u, fpoly_scale(b, l.v, b.rational(half_p)));
  const ExprId minus_half_p = pool.from_rational(mpq_class(-half_p));
  std::vector<ExprId> terms;
  if (sgn(disc) < 0) {
    const mpq_class b2 = -disc / 4;
    const ExprId bb = rational_sqrt_expr(b2, pool);
    if (sgn(half_p) != 0) {
      const FPoly<B> norm = fpoly_add(b, fpoly_mul(b, u, u), fpoly_scale(b, fpoly_mul(b, l.v, l.v), b.rational(b2)));
      const ExprId lg = pool.func("log", {to_expr(norm)});
      terms.push_back(pool.mul({minus_half_p, lg}));
    }
    const ExprId ratio = pool.mul({to_expr(u), pool.pow(pool.mul({bb, to_expr(l.v)}), pool.integer_i32(-1))});
    const ExprId at = pool.func("atan", {ratio});
    terms.push_back(pool.mul({pool.integer_i32(2), bb, at}));
  } else {
    const ExprId r = pool.mul({pool.from_rational(mpq_class(1, 2)), pool.func("sqrt", {pool.from_rational(disc)})});
    const ExprId ue = to_expr(u), ve = to_expr(l.v);
    for (int sign : {1, -1}) {
      const ExprId sr = sign > 0 ? r : pool.mul({pool.integer_i32(-1), r});
      const ExprId arg = pool.add({ue, pool.mul({sr, ve})});
      const ExprId lg = pool.func("log", {arg});
      const ExprId coef = pool.add({minus_half_p, sr});
      terms.push_back(pool.mul({coef, lg}));
    }
  }
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

}  // namespace quorvane
