/*
 * Writes the function collected by the point additions as a quotient in x and √P that stays
 * accurate near its divisor. Each recorded line becomes either a numerator factor or, by its
 * conjugate, a polynomial above and a sum below. The polynomials, still in the model's X, are then
 * rescaled to x, split into powers at the divisor's abscissae and a rest, and cancelled against
 * each other before the product is assembled.
 */
#include "integrate/algebraic/curves/coates_expr.hpp"

#include <algorithm>
#include <utility>

#include "budget/budget.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

bool is_one(const QPoly& p) { return p.size() == 1 && p.front() == 1; }

// Y + sign·line(c·x), with Y already in x.
ExprId line_factor(ExprId Y, const QPoly& line, int sign, const mpq_class& c, ExprId x, ExprPool& pool) {
  // The line is a polynomial in the model's X, so c·x is substituted to match Y.
  const ExprId l = qpoly_to_expr(poly_scale_variable(line, c), x, pool);
  if (sign > 0) return pool.add({Y, l});
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId minus_l = pool.mul({minus_one, l});
  return pool.add({Y, minus_l});
}

// Whether, on the branch that a real evaluation takes (√P ≥ 0, so Y has the
// sign of e), Y − line vanishes over an abscissa of the divisor and Y + line
// over none: the real points where Y − line is a difference of nearly equal
// values are then near the divisor, and (Q − line²)/(Y + line) has none.
bool conjugate_is_better(const QPoly& line, const std::vector<std::pair<mpq_class, mpq_class>>& real_branch) {
  bool vanishes = false;
  for (const auto& [X0, Y0] : real_branch) {
    const mpq_class l = qpoly_eval(line, X0);
    // Y + line would vanish here and become a zero denominator factor, so one such point rules the
    // conjugate out whatever the others say.
    if (l == -Y0) return false;
    if (l == Y0) vanishes = true;
  }
  return vanishes;
}

// A product of polynomials in x as rest · Π (x − r)^m over the given roots.
struct Split {
  QPoly rest = poly_one();
  std::vector<int64_t> multiplicity;
};

// For (x − 1)²·(x + 2) and the single root 1 this gives multiplicity 2 and rest x + 2.
// Multiplicities add up over the factors, and constant factors end in rest.
Split split_at(const std::vector<QPoly>& factors, const std::vector<mpq_class>& roots) {
  Split out;
  out.multiplicity.assign(roots.size(), 0);
  for (QPoly q : factors) {
    for (size_t i = 0; i < roots.size(); ++i) {
      while (qpoly_degree(q) >= 1 && qpoly_eval(q, roots[i]) == 0) {
        budget_poll();
        q = qpoly_quo(q, linear_factor(roots[i]));
        ++out.multiplicity[i];
      }
    }
    out.rest = qpoly_mul(out.rest, q);
  }
  return out;
}

// rest and the powers (x − r)^m with m > 0.
void push_powers(const QPoly& rest, const std::vector<mpq_class>& roots, const std::vector<int64_t>& exponent,
                 ExprId x, ExprPool& pool, std::vector<ExprId>& factors) {
  if (!is_one(rest)) factors.push_back(qpoly_to_expr(rest, x, pool));
  for (size_t i = 0; i < roots.size(); ++i) {
    // The caller passes opposite exponents for numerator and denominator, so skipping the
    // non-positive ones puts each root on one side at most.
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

ExprId coates_function_expr(const CoatesDivisor& d, const QPoly& p, const std::vector<DivisorPoint>& points, ExprId x,
                            ExprPool& pool) {
  const CoatesState& s = d.state;
  std::vector<mpq_class> roots;
  std::vector<std::pair<mpq_class, mpq_class>> real_branch;
  for (const DivisorPoint& pt : points) {
    // One entry per abscissa is enough: points with the same x on the curve differ only in the
    // sign of y, and the real branch uses |y|.
    if (pt.coefficient == 0 || std::find(roots.begin(), roots.end(), pt.x) != roots.end()) continue;
    roots.push_back(pt.x);
    // Points with y = 0 are left out because Y0 and −Y0 coincide there, so Y − line and Y + line
    // would vanish together.
    if (pt.y != 0) real_branch.emplace_back(d.c * pt.x, d.e * abs(pt.y));
  }

  const ExprId radicand = qpoly_to_expr(qpoly_trimmed(p), x, pool);
  ExprId Y = pool.func("sqrt", {radicand});
  if (d.e != 1) {
    const ExprId e = pool.from_rational(d.e);
    Y = pool.mul({e, Y});
  }
  std::vector<QPoly> ups{s.vertical}, downs{s.denominator};
  std::vector<ExprId> num, den;
  for (const QPoly& line : s.lines) {
    budget_poll();
    if (conjugate_is_better(line, real_branch)) {
      // On the curve Y² = Q, so Y − line = (Q − line²)/(Y + line): the polynomial goes up and the
      // sum goes below.
      ups.push_back(qpoly_sub(d.model, qpoly_mul(line, line)));
      den.push_back(line_factor(Y, line, +1, d.c, x, pool));
    } else {
      num.push_back(line_factor(Y, line, -1, d.c, x, pool));
    }
  }
  // This must come before the split, since the factors are in X while roots holds abscissae in x.
  for (QPoly& q : ups) q = poly_scale_variable(q, d.c);
  for (QPoly& q : downs) q = poly_scale_variable(q, d.c);
  Split up = split_at(ups, roots), down = split_at(downs, roots);
  // The powers at the roots cancel by subtracting multiplicities, so only the rests need a gcd.
  const QPoly common = qpoly_gcd(up.rest, down.rest);
  if (qpoly_degree(common) >= 1) {
    up.rest = qpoly_quo(up.rest, common);
    down.rest = qpoly_quo(down.rest, common);
  }
  std::vector<int64_t> net_up, net_down;
  for (size_t i = 0; i < roots.size(); ++i) {
    // With 3 above and 1 below the net exponents are 2 and −2, and the factor appears squared in
    // the numerator only.
    net_up.push_back(up.multiplicity[i] - down.multiplicity[i]);
    net_down.push_back(-net_up.back());
  }

  std::vector<ExprId> numerator;
  push_powers(up.rest, roots, net_up, x, pool, numerator);
  numerator.insert(numerator.end(), num.begin(), num.end());
  std::vector<ExprId> denominator;
  push_powers(down.rest, roots, net_down, x, pool, denominator);
  denominator.insert(denominator.end(), den.begin(), den.end());
  const ExprId F = product(std::move(numerator), pool);
  if (denominator.empty()) return F;
  const ExprId below = product(std::move(denominator), pool);
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId inverse = pool.pow(below, minus_one);
  return pool.mul({F, inverse});
}

}  // namespace quorvane
