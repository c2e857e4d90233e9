/*
 * Sums weighted points on the monic model of an odd-degree curve and turns the result into a
 * function when the sum is the identity. The first stage bounds the work, rescales curve and
 * points, and feeds the points one at a time into a single running state that also collects the
 * functions divided out. The second stage accepts that state only if its u is constant, then hands
 * it over to be written as an expression.
 */
#include "integrate/algebraic/curves/coates_construction.hpp"

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/coates_expr.hpp"
#include "integrate/algebraic/curves/jacobian.hpp"
#include "integrate/algebraic/curves/torsion.hpp"

namespace quorvane {

namespace {

bool within_height(const QPoly& p) {
  for (const mpq_class& a : p) {
    if (mpz_sizeinbase(a.get_num_mpz_t(), 2) > kMaxMumfordBits) return false;
    if (mpz_sizeinbase(a.get_den_mpz_t(), 2) > kMaxMumfordBits) return false;
  }
  return true;
}

bool within_height(const CoatesState& s) { return within_height(s.u) && within_height(s.v); }

}  // namespace

std::optional<CoatesDivisor> coates_divisor(const QPoly& p0, const std::vector<DivisorPoint>& points) {
  const QPoly p = qpoly_trimmed(p0);
  // A trimmed polynomial has degree size − 1, so an even size of at least 4 means odd degree 3 or
  // more, and zero is refused too.
  if (p.size() < 4 || p.size() % 2 == 1) return std::nullopt;
  const int64_t d = qpoly_degree(p);
  const int64_t g = (d - 1) / 2;
  if (uint64_t(g) > kMaxTorsionGenus) return std::nullopt;
  uint64_t additions = 0;
  for (const DivisorPoint& pt : points) {
    const mpz_class m_abs = abs(pt.coefficient);
    if (!m_abs.fits_ulong_p()) return std::nullopt;
    const uint64_t m = m_abs.get_ui();
    // Subtracting from the cap cannot wrap, because additions never exceeds it; adding m first
    // could.
    if (m > kMaxCoatesAdditions - additions) return std::nullopt;
    additions += m;
  }

  const mpq_class c = p.back();
  const auto e = rational_pow(c, g);
  if (!e) return std::nullopt;
  // Q(X) = Σ p_i·c^(d−1−i)·X^i, monic.
  QPoly model(p.size(), mpq_class(1));
  // The leading 1 stays as initialised. For P = 2x³ + x + 3, c = 2 and the lower coefficients
  // become 0, 1·2 and 3·4, so Q = X³ + 2X + 12, which is 4P at X = 2x.
  mpq_class power = 1;
  for (int64_t i = d - 1; i >= 0; --i) {
    model[size_t(i)] = p[size_t(i)] * power;
    power *= c;
  }
  CoatesState s;
  s.curve = &model;
  s.genus = g;

  for (const DivisorPoint& pt : points) {
    if (pt.coefficient == 0) continue;
    const mpq_class X0 = c * pt.x;
    const mpq_class Y0 = *e * pt.y;
    if (Y0 * Y0 != qpoly_eval(model, X0)) return std::nullopt;
    const uint64_t m = mpz_class(abs(pt.coefficient)).get_ui();
    for (uint64_t k = 0; k < m; ++k) {
      budget_poll();
      if (pt.coefficient > 0) {
        if (!coates_add_point(s, X0, Y0)) return std::nullopt;
      } else if (qpoly_degree(s.u) >= 1 && qpoly_eval(s.u, X0) == 0 && qpoly_eval(s.v, X0) == Y0) {
        coates_remove_point(s, X0);
      } else {
        // −(X0, Y0) = (X0, −Y0) − div(X − X0).
        if (!coates_add_point(s, X0, -Y0)) return std::nullopt;
        s.denominator = qpoly_mul(s.denominator, linear_factor(X0));
      }
      if (!within_height(s)) return std::nullopt;
    }
  }
  // The pointer refers to the local model, which is moved from next and then destroyed; a kept
  // pointer would dangle.
  s.curve = nullptr;
  return CoatesDivisor{c, *e, std::move(s), std::move(model)};
}

std::optional<ExprId> coates_construction(const QPoly& p, const std::vector<DivisorPoint>& points, ExprId x,
                                          ExprPool& pool) {
  const auto divisor = coates_divisor(p, points);
  if (!divisor) return std::nullopt;
  const CoatesState& s = divisor->state;
  // A non-constant u leaves points over, so the function collected so far does not have the
  // requested divisor.
  if (s.u.size() != 1) return std::nullopt;

  return coates_function_expr(*divisor, p, points, x, pool);
}

}  // namespace quorvane
