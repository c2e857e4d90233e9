#include "integrate/rootsum/quartic.hpp"

#include "budget/budget.hpp"
#include "poly/puiseux.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {


// The sign of A + B·√P + C·√Q, P, Q ≥ 0, decided exactly: the sign of
// u = B√P + C√Q first, then, when A has the other sign, that of A² − u²,
// which is α + β·√(PQ).
int sign_with_two_roots(const mpq_class& A, const mpq_class& B, const mpq_class& P, const mpq_class& C,
                        const mpq_class& Q) {
  // B√P + C√Q = √P·(B + C·√(Q/P)).
  const int u_sign = sgn(P) == 0 ? (sgn(Q) == 0 ? 0 : sgn(C)) : sign_with_root(B, C, mpq_class(Q / P));
  const int sa = sgn(A);
  if (u_sign == 0) return sa;
  if (sa == 0 || sa == u_sign) return u_sign;
  const mpq_class alpha = A * A - B * B * P - C * C * Q;
  const mpq_class beta = -2 * B * C;
  return sa * sign_with_root(alpha, beta, mpq_class(P * Q));
}

ExprId rational(const mpq_class& v, ExprPool& pool) { return pool.from_rational(v); }

// disc₁,₂ = p² − 4q = A ± B·√P ∓ 2·√Q with A = (a² + P)/4 − 2y, B = ε·a/2.
mpq_class disc_rational_part(const QuarticSplit& s) { return (s.a * s.a + s.P) / 4 - 2 * s.y; }
mpq_class disc_root_p_part(const QuarticSplit& s) { return s.eps * s.a / 2; }

}  // namespace

int sign_with_root(const mpq_class& alpha, const mpq_class& beta, const mpq_class& R) {
  const int sa = sgn(alpha);
  const int sb = sgn(R) == 0 ? 0 : sgn(beta);
  if (sb == 0) return sa;
  if (sa == 0 || sa == sb) return sb;
  return sa * sgn(mpq_class(alpha * alpha - beta * beta * R));
}

std::array<int, 2> quartic_pair_signs(const QuarticSplit& s) {
  const mpq_class A = disc_rational_part(s), B = disc_root_p_part(s);
  return {sign_with_two_roots(A, B, s.P, mpq_class(-2), s.Q), sign_with_two_roots(A, mpq_class(-B), s.P, mpq_class(2), s.Q)};
}

std::optional<QuarticSplit> quartic_real_split(const QPoly& m) {
  if (m.size() != 5 || m[4] != 1) return std::nullopt;
  const mpq_class &a = m[3], &b = m[2], &c = m[1], &d = m[0];
  // y = q₁ + q₂ is a root of y³ − b·y² + (ac − 4d)·y − (a²d − 4bd + c²).
  const QPoly resolvent{mpq_class(-(a * a * d - 4 * b * d + c * c)), mpq_class(a * c - 4 * d), mpq_class(-b), 1};
  for (const mpq_class& y : qpoly_rational_roots(resolvent)) {
    budget_poll();
    const mpq_class P = a * a - 4 * (b - y);
    const mpq_class Q = y * y - 4 * d;
    if (sgn(P) < 0 || sgn(Q) < 0) continue;
    // (a·y − 2c)² = P·Q holds at every resolvent root; ε√(PQ) = a·y − 2c
    // makes the x coefficient of the product come out as c.
    const mpq_class t = a * y - 2 * c;
    if (t * t != P * Q) continue;
    return QuarticSplit{a, y, P, Q, sgn(t) < 0 ? -1 : 1};
  }
  return std::nullopt;
}

std::array<RootTerm, 2> quartic_pairs(const QuarticSplit& s, ExprPool& pool) {
  const ExprId half = pool.rational_i32(1, 2);
  const ExprId root_p = rational_sqrt(s.P, pool);
  const ExprId root_q = rational_sqrt(s.Q, pool);
  const mpq_class A = disc_rational_part(s);
  const mpq_class B = disc_root_p_part(s);
  const mpq_class C = -2;
  const std::array<int, 2> signs = quartic_pair_signs(s);
  std::array<RootTerm, 2> out;
  for (int k : {0, 1}) {
    const int sign = k == 0 ? 1 : -1;
    const ExprId p = simplify(pool.mul({half, pool.add({rational(s.a, pool),
                                                        pool.mul({pool.integer_i32(sign * s.eps), root_p})})}),
                              pool)
                         .value;
    const ExprId q =
        simplify(pool.mul({half, pool.add({rational(s.y, pool), pool.mul({pool.integer_i32(sign), root_q})})}), pool)
            .value;
    const mpq_class Bk = sign * B, Ck = sign * C;
    const ExprId disc = simplify(pool.add({rational(A, pool), pool.mul({rational(Bk, pool), root_p}),
                                           pool.mul({rational(Ck, pool), root_q})}),
                                 pool)
                            .value;
    out[k] = QuadraticPair{p, q, disc, signs[k]};
  }
  if (auto stop = budget_spent()) throw BudgetExhausted(*stop);
  return out;
}

}  // namespace quorvane
