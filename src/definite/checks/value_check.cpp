#include "definite/checks/value_check.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "budget/budget.hpp"
#include "simplify/complex_parts.hpp"
#include "definite/base/enclosure.hpp"
#include "definite/routes/half_line.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/structural.hpp"
#include "numeric_bounds/verified_integral.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/size_estimate.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// tol: the width asked of a quadrature, 10^-10 relative to the value it is to
// hold once that exceeds 1 (a value of 10^28 is held by no ball 10^-10 wide at
// double precision, and asking for one only splits the interval to its limit).
std::optional<std::pair<double, double>> enclosure(ExprId f, ExprId x, ExprId a, ExprId b, double tol, ExprPool& pool) {
  const ExprId inf = pool.pos_infinity();
  const bool a_inf = is_infinite(a, pool), b_inf = is_infinite(b, pool);
  if (!a_inf && !b_inf) {
    auto va = eval_with_pi(a, pool), vb = eval_with_pi(b, pool);
    if (!va || !vb) return std::nullopt;
    BoundOptions options;
    options.order = 8;
    options.tol = tol;
    options.max_subdivisions = 4096;
    auto r = verified_integral(f, pool, x, options, std::min(*va, *vb), std::max(*va, *vb));
    if (!r) return std::nullopt;
    double lo = r->ball.lower_f64(), hi = r->ball.upper_f64();
    if (*va > *vb) std::tie(lo, hi) = std::pair{-hi, -lo};
    return std::pair{lo, hi};
  }
  if (auto half = half_line_integrand(f, x, a, b, pool)) {
    auto* h = std::get_if<HalfLineIntegrand>(&*half);
    if (!h) return std::nullopt;
    BoundOptions options;
    options.order = 8;
    options.tol = tol;
    options.max_subdivisions = 4096;
    auto r = verified_integral(h->g, pool, h->t, options, 0.0, 1.0);
    if (!r) return std::nullopt;
    const double lo = r->ball.lower_f64(), hi = r->ball.upper_f64();
    return h->sign > 0 ? std::pair{lo, hi} : std::pair{-hi, -lo};
  }
  auto pair = expr_to_qpoly_pair(simplify(f, pool).value, x, pool);
  if (!pair) {
    // A half line whose integrand decays exponentially or logarithmically: a
    // map onto a finite stretch where the mapped integrand may be bounded.
    for (const HalfLineMap& m : half_line_maps(f, x, a, b, pool)) {
      budget_poll();
      BoundOptions options;
      options.order = 8;
      options.tol = tol;
      options.max_subdivisions = 4096;
      auto r = verified_integral(m.g, pool, m.t, options, 0.0, m.end);
      if (!r) continue;
      const double lo = r->ball.lower_f64(), hi = r->ball.upper_f64();
      return m.sign > 0 ? std::pair{lo, hi} : std::pair{-hi, -lo};
    }
    return std::nullopt;
  }
  QPoly n = qpoly_trimmed(pair->first), d = qpoly_trimmed(pair->second);
  if (d.empty() || n.empty()) return std::nullopt;
  const QPoly g = qpoly_gcd(n, d);
  n = qpoly_quo(n, g);
  d = qpoly_quo(d, g);
  auto whole = real_line_enclosure(n, d, x, pool);
  if (!whole) return std::nullopt;
  if (a_inf && b_inf && a != inf && b == inf) return whole;
  // A half line of an even integrand: half the whole line, with orientation.
  if (!qpoly_product_fits(n, d) || qpoly_mul(reflect_poly(n), d) != qpoly_mul(n, reflect_poly(d))) return std::nullopt;
  auto is_zero = [&](ExprId e) {
    const auto* z = std::get_if<node::Integer>(&pool.node(e));
    return z && z->value.inner == 0;
  };
  int sign = 0;
  if (is_zero(a) && b_inf) sign = b == inf ? 1 : -1;
  else if (is_zero(b) && a_inf) sign = a == inf ? -1 : 1;
  if (sign == 0) return std::nullopt;
  const double lo = whole->first / 2, hi = whole->second / 2;
  return sign > 0 ? std::pair{lo, hi} : std::pair{-hi, -lo};
}

}  // namespace

DefiniteCheck check_definite_value(ExprId value, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  try {
    // A bound whose exact value takes this many bits (read from its graph,
    // each shared node once) lies past what a double resolves: folding it
    // would cost seconds and end in a value no enclosure can use.
    constexpr double kMaxBoundBits = 1 << 14;
    for (ExprId bound : {a, b})
      if (as_one_polynomial(expansion_bound(pool, bound, {}, true)).bits > kMaxBoundBits) return DefiniteCheck::Unchecked;
    // A complex integrand: the real and imaginary parts of the value, each
    // against the enclosure of its part of the integrand.
    if (mentions_imaginary_unit(f, pool)) {
      const auto parts = real_and_imaginary_parts(f, pool);
      const auto values = real_and_imaginary_parts(value, pool);
      if (!parts || !values) return DefiniteCheck::Unchecked;
      const DefiniteCheck re = check_definite_value(values->first, parts->first, x, a, b, pool);
      const DefiniteCheck im = check_definite_value(values->second, parts->second, x, a, b, pool);
      if (re == DefiniteCheck::Disagrees || im == DefiniteCheck::Disagrees) return DefiniteCheck::Disagrees;
      return re == DefiniteCheck::Enclosed && im == DefiniteCheck::Enclosed ? DefiniteCheck::Enclosed
                                                                            : DefiniteCheck::Unchecked;
    }
    auto v = real_value_with_pi(value, pool);
    if (!v) return DefiniteCheck::Unchecked;
    const double width = 1e-10 * std::max(1.0, std::fabs(*v));
    auto box = enclosure(f, x, simplify(a, pool).value, simplify(b, pool).value, width, pool);
    if (!box) return DefiniteCheck::Unchecked;
    const double tol = (std::fabs(*v) + 1) * 1e-9;
    return box->first - tol <= *v && *v <= box->second + tol ? DefiniteCheck::Enclosed : DefiniteCheck::Disagrees;
  } catch (const BudgetExhausted&) {
    return DefiniteCheck::Unchecked;
  }
}

}  // namespace quorvane
