/*
 * Builds an explicit function on y^2 = p(x) with a prescribed divisor, for p of odd degree.
 * coates_divisor moves the curve to a monic model and feeds in the points one unit of multiplicity
 * at a time, while the state gathers lines, verticals and denominators. coates_construction then
 * checks that nothing is left over and writes those factors as an expression in the original x. An
 * empty result covers unsuitable input, a passed limit and a divisor that does not reduce to zero
 * alike.
 */
#include "integrate/algebraic/curve_coates_construction.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/algebraic/curve_jacobian.hpp"
#include "integrate/algebraic/curve_torsion.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// Numerator and denominator are bounded separately, since a tiny value such as 1/2^k can still be
// huge to store.
bool within_height(const QPoly& p) {
  for (const mpq_class& a : p) {
    if (mpz_sizeinbase(a.get_num_mpz_t(), 2) > kMaxMumfordBits) return false;
    if (mpz_sizeinbase(a.get_den_mpz_t(), 2) > kMaxMumfordBits) return false;
  }
  return true;
}

bool within_height(const CoatesState& s) { return within_height(s.u) && within_height(s.v); }

bool is_one(const QPoly& p) { return p.size() == 1 && p.front() == 1; }

// Y − line(c·x), with Y already in x.
ExprId line_factor(ExprId Y, const QPoly& line, const mpq_class& c, ExprId x, ExprPool& pool) {
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId l = qpoly_to_expr(poly_scale_variable(line, c), x, pool);
  const ExprId minus_l = pool.mul({minus_one, l});
  return pool.add({Y, minus_l});
}

// q = rest · Π (x − r)^m over the abscissae r of the divisor.
struct SplitPoly {
  QPoly rest;
  std::vector<int64_t> multiplicity;
};

SplitPoly split_at(QPoly q, const std::vector<mpq_class>& roots) {
  SplitPoly out;
  for (const mpq_class& r : roots) {
    int64_t m = 0;
    // The degree test stops the division once q is constant. For (x − 1)^2·(x + 3) and roots {1,
    // 2} the multiplicities are {2, 0} and rest is x + 3; entries line up with `roots` by index.
    for (; qpoly_degree(q) >= 1 && qpoly_eval(q, r) == 0; ++m) {
      budget_poll();
      q = qpoly_quo(q, linear_factor(r));
    }
    out.multiplicity.push_back(m);
  }
  out.rest = std::move(q);
  return out;
}

// Π (x − r)^m over the roots where sign·m > 0, after rest; factors of F
// vanish or blow up at the divisor's points, and written as powers of x − r
// they keep their value there, which their expanded product loses to
// cancellation.
void push_factors(const QPoly& rest, const std::vector<mpq_class>& roots, const std::vector<int64_t>& exponent,
                  ExprId x, ExprPool& pool, std::vector<ExprId>& factors) {
  if (!is_one(rest)) factors.push_back(qpoly_to_expr(rest, x, pool));
  for (size_t i = 0; i < roots.size(); ++i) {
    if (exponent[i] <= 0) continue;
    const ExprId linear = qpoly_to_expr(linear_factor(roots[i]), x, pool);
    if (exponent[i] == 1) {
      factors.push_back(linear);
      continue;
    }
    const ExprId m = pool.integer_i32(int32_t(exponent[i]));
    factors.push_back(pool.pow(linear, m));
  }
}

ExprId product(std::vector<ExprId> factors, ExprPool& pool) {
  if (factors.empty()) return pool.integer_i32(1);
  if (factors.size() == 1) return factors.front();
  return pool.mul(std::move(factors));
}

}  // namespace

std::optional<CoatesDivisor> coates_divisor(const QPoly& p0, const std::vector<DivisorPoint>& points) {
  const QPoly p = qpoly_trimmed(p0);
  // An even number of coefficients means odd degree, here at least 3, and so a single point at
  // infinity. Degree 5, for example, has genus 2.
  if (p.size() < 4 || p.size() % 2 == 1) return std::nullopt;
  const int64_t d = qpoly_degree(p);
  const int64_t g = (d - 1) / 2;
  if (uint64_t(g) > kMaxTorsionGenus) return std::nullopt;
  uint64_t additions = 0;
  for (const DivisorPoint& pt : points) {
    const mpz_class m_abs = abs(pt.coefficient);
    if (!m_abs.fits_ulong_p()) return std::nullopt;
    const uint64_t m = m_abs.get_ui();
    // Compares with the allowance still left, so the running total cannot overflow and oversized
    // input is refused before any curve arithmetic.
    if (m > kMaxCoatesAdditions - additions) return std::nullopt;
    additions += m;
  }

  const mpq_class c = p.back();
  // The model uses X = c·x and Y = c^g·y. For y^2 = 2x^3 + 1, c = 2 and g = 1 give Y^2 = 8x^3 + 4
  // = X^3 + 4.
  const auto e = rational_pow(c, g);
  if (!e) return std::nullopt;
  // Q(X) = Σ p_i·c^(d−1−i)·X^i, monic.
  QPoly model(p.size(), mpq_class(1));
  mpq_class power = 1;
  // Going down from d − 1 keeps `power` equal to c^(d−1−i) without computing any power separately.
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
    // One point off the curve rejects the whole divisor, since the additions below assume curve
    // points.
    if (Y0 * Y0 != qpoly_eval(model, X0)) return std::nullopt;
    const uint64_t m = mpz_class(abs(pt.coefficient)).get_ui();
    for (uint64_t k = 0; k < m; ++k) {
      budget_poll();
      if (pt.coefficient > 0) {
        // A negative coefficient first tries to take out a copy of the same point, recognised by u
        // vanishing at X0 and v taking the value Y0 there. Failing that, the conjugate point goes
        // in and X − X0 is recorded in the denominator.
        if (!coates_add_point(s, X0, Y0)) return std::nullopt;
      } else if (qpoly_degree(s.u) >= 1 && qpoly_eval(s.u, X0) == 0 && qpoly_eval(s.v, X0) == Y0) {
        coates_remove_point(s, X0);
      } else {
        // −(X0, Y0) = (X0, −Y0) − div(X − X0).
        if (!coates_add_point(s, X0, -Y0)) return std::nullopt;
        s.denominator = qpoly_mul(s.denominator, linear_factor(X0));
      }
      // Coordinates can grow with every step, so the size is tested after each one and not just at
      // the end.
      if (!within_height(s)) return std::nullopt;
    }
  }
  // The pointer refers to the local `model`; it is cleared before the state leaves, as it would
  // dangle otherwise.
  s.curve = nullptr;
  return CoatesDivisor{c, *e, std::move(s), std::move(model)};
}

std::optional<ExprId> coates_construction(const QPoly& p, const std::vector<DivisorPoint>& points, ExprId x,
                                          ExprPool& pool) {
  const auto divisor = coates_divisor(p, points);
  if (!divisor) return std::nullopt;
  const CoatesState& s = divisor->state;
  // A constant u means that all points have cancelled, so the recorded factors form the wanted
  // function; otherwise there is a remaining divisor and no answer.
  if (s.u.size() != 1) return std::nullopt;

  const QPoly P = qpoly_trimmed(p);
  const ExprId radicand = qpoly_to_expr(P, x, pool);
  ExprId Y = pool.func("sqrt", {radicand});
  if (divisor->e != 1) {
    const ExprId e = pool.from_rational(divisor->e);
    Y = pool.mul({e, Y});
  }
  std::vector<mpq_class> roots;
  // Conjugate points share an abscissa, which is listed once so that each root has a single
  // exponent.
  for (const DivisorPoint& pt : points)
    if (pt.coefficient != 0 && std::find(roots.begin(), roots.end(), pt.x) == roots.end()) roots.push_back(pt.x);
  // Substituting c·x turns X − c·x0 into c·(x − x0): the zeros move back to the points' own
  // abscissae and the constant c stays in `rest`.
  const SplitPoly vertical = split_at(poly_scale_variable(s.vertical, divisor->c), roots);
  const SplitPoly den = split_at(poly_scale_variable(s.denominator, divisor->c), roots);
  std::vector<int64_t> up, down;
  for (size_t i = 0; i < roots.size(); ++i) {
    // Only the net power is written: multiplicities 3 above and 1 below give 2 in the numerator
    // and −2, hence nothing, in the denominator.
    up.push_back(vertical.multiplicity[i] - den.multiplicity[i]);
    down.push_back(-up.back());
  }
  std::vector<ExprId> factors;
  push_factors(vertical.rest, roots, up, x, pool, factors);
  for (const QPoly& line : s.lines) {
    budget_poll();
    factors.push_back(line_factor(Y, line, divisor->c, x, pool));
  }
  const ExprId F = product(std::move(factors), pool);
  std::vector<ExprId> den_factors;
  push_factors(den.rest, roots, down, x, pool, den_factors);
  if (den_factors.empty()) return F;
  const ExprId den_expr = product(std::move(den_factors), pool);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inverse = pool.pow(den_expr, minus_one);
  return pool.mul({F, inverse});
}

}  // namespace quorvane
