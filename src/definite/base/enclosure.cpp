/*
 * Bounds the integral over the whole line by cutting it at −1 and 1 and turning each tail into an
 * integral over [0, 1]. The tails are built on coefficient lists by reversing, reflecting and
 * shifting, then all three pieces become expressions for the verified quadrature. The lower and
 * upper bounds are summed separately, and one failed piece fails the whole.
 */
#include "definite/base/enclosure.hpp"

#include <cmath>

#include "definite/base/real_line_helpers.hpp"
#include "numeric_bounds/verified_integral.hpp"
#include "poly/qpoly_convert.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// t^deg · P(1/t) for the given degree.
QPoly reversed(const QPoly& p, int64_t degree) {
  QPoly r(size_t(std::max<int64_t>(degree, 0) + 1), mpq_class(0));
  // Indices past the end of p leave a zero: 2 + 3x at degree 1 becomes 3 + 2t.
  for (int64_t i = 0; i <= degree; ++i)
    if (size_t(degree - i) < p.size()) r[size_t(i)] = p[size_t(degree - i)];
  return qpoly_trimmed(std::move(r));
}

std::optional<std::pair<double, double>> integral_bounds(ExprId f, ExprId x, double a, double b, ExprPool& pool) {
  BoundOptions options;
  options.order = 8;
  options.tol = 1e-10;
  options.max_subdivisions = 4096;
  options.prec = 128;
  auto r = verified_integral(f, pool, x, options, a, b);
  if (!r) return std::nullopt;
  return std::pair{r->ball.lower_f64(), r->ball.upper_f64()};
}

}  // namespace

QPoly shift_poly(const QPoly& p, size_t k) {
  QPoly r(k, mpq_class(0));
  r.insert(r.end(), p.begin(), p.end());
  return qpoly_trimmed(std::move(r));
}

ExprId rational_function_expr(const QPoly& n, const QPoly& d, ExprId x, ExprPool& pool) {
  const ExprId ne = qpoly_to_expr(n, x, pool);
  if (d.size() == 1 && d[0] == 1) return ne;
  return simplify(pool.mul({ne, pool.pow(qpoly_to_expr(d, x, pool), pool.integer_i64(-1))}), pool).value;
}

std::optional<std::pair<double, double>> real_line_enclosure(const QPoly& n0, const QPoly& d0, ExprId x,
                                                             ExprPool& pool) {
  const QPoly n = qpoly_trimmed(n0), d = qpoly_trimmed(d0);
  const int64_t p = qpoly_degree(n), q = qpoly_degree(d);
  if (q - p < 2) return std::nullopt;
  // With x = 1/t, dx brings a factor 1/t², so the tail integrand is t^(q−p−2) times the reversed N
  // over the reversed D. For 1/(x⁴ + 1), k = 2 and the piece is t²/(1 + t⁴). A gap below 2 would
  // make this exponent negative.
  const size_t k = size_t(q - p - 2);
  const int64_t pn = std::max<int64_t>(p, 0);
  const QPoly n_right = shift_poly(reversed(n, pn), k), d_right = reversed(d, q);
  // The left tail of N/D is the right tail of N(−x)/D(−x), so reflecting first lets the same
  // mapping serve.
  const QPoly n_left = shift_poly(reversed(reflect_poly(n), pn), k), d_left = reversed(reflect_poly(d), q);
  const ExprId pieces[3] = {rational_function_expr(n, d, x, pool), rational_function_expr(n_right, d_right, x, pool),
                            rational_function_expr(n_left, d_left, x, pool)};
  const double ends[3][2] = {{-1.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}};
  double lower = 0, upper = 0;
  for (int i = 0; i < 3; ++i) {
    auto b = integral_bounds(pieces[i], x, ends[i][0], ends[i][1], pool);
    if (!b) return std::nullopt;
    lower += b->first;
    upper += b->second;
  }
  if (std::isnan(lower) || std::isnan(upper) || upper < lower || std::isinf(lower) || std::isinf(upper))
    return std::nullopt;
  return std::pair{lower, upper};
}

}  // namespace quorvane
