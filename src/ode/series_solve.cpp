/*
 * Computes series solutions by recurrence in exact rationals and turns them into expressions.
 * series_solve moves the expansion point to t = 0 and expands p, q and r; the order k0 of the zero
 * of p there selects the path. With k0 = 0 it runs one recurrence from two sets of starting
 * values; otherwise frobenius finds the exponents and chooses a second solution by their
 * difference. Each candidate must pass series_residual_check before it joins the result.
 * series_solve_solution_expr is a separate later step that needs only a finished solution.
 */
#include "ode/series_solve.hpp"

#include "budget/budget.hpp"
#include "kernel/subs.hpp"
#include "ode/common.hpp"
#include "ode/series_parts.hpp"

namespace quorvane::ode {

namespace {

using Kind = SeriesSolveError::Kind;
using Result = std::expected<SeriesSolveResult, SeriesSolveError>;

// The index found is the order of the zero at t = 0. No index means only that the known
// coefficients are all 0, not that the function is.
std::optional<size_t> first_nonzero(const Coeffs& c) {
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i] != 0) return i;
  return std::nullopt;
}

// c_(n+2) from the coefficient of t^n in y'' + A·y' + B·y = 0.
Coeffs ordinary_point_coeffs(const Coeffs& a, const Coeffs& b, mpq_class c0, mpq_class c1, size_t n_coeffs) {
  // Solves for c[n + 2] with everything below it known. For y'' + y = 0 from 1, 0 this gives c[2]
  // = −1/2, then c[4] = −(−1/2)/(4·3) = 1/24.
  Coeffs c{c0, c1};
  for (size_t n = 0; n + 2 < n_coeffs; ++n) {
    budget_poll();
    mpq_class s = 0;
    for (size_t k = 0; k <= n; ++k) {
      if (k < a.size() && a[k] != 0) s += a[k] * mpq_class(n - k + 1) * c[n - k + 1];
      if (k < b.size() && b[k] != 0) s += b[k] * c[n - k];
    }
    c.push_back(-s / mpq_class((n + 2) * (n + 1)));
  }
  return c;
}

// The first m coefficients of num/den where den has order i at 0; num must
// be known exactly to index i + m − 1.
std::expected<Coeffs, SeriesSolveError> series_quotient(const Coeffs& num, bool num_zero, const Coeffs& den,
                                                         size_t m) {
  const auto i = first_nonzero(den);
  if (!i) return std::unexpected(series_error(Kind::LeadingCoefficientZero));
  if (num_zero) return Coeffs(m, mpq_class(0));
  // A numerator of lower order than the denominator would leave a pole in the quotient. As
  // frobenius passes t·q and t²·r over p, that is exactly the irregular case.
  if (auto j = first_nonzero(num); j && *j < *i) return std::unexpected(series_error(Kind::IrregularSingular));
  // Dropping i leading entries from both cancels t^i and gives series_divide the nonzero constant
  // term it requires. The min covers a numerator with fewer than i entries.
  return series_divide(Coeffs(num.begin() + std::ptrdiff_t(std::min(*i, num.size())), num.end()),
                       Coeffs(den.begin() + std::ptrdiff_t(*i), den.end()), m);
}

// The factor that t²·y'' + a0·t·y' + b0·y puts on t^s; its zeros are the possible exponents.
mpq_class indicial(const mpq_class& s, const mpq_class& a0, const mpq_class& b0) { return s * (s - 1) + a0 * s + b0; }

// Solves t²·y'' + A·t·y' + B·y = 0 for y = t^σ·Σ c_m·t^m with c_0 = 1. No σ + m with 0 < m < n may
// be a root of indicial, or the division below is by 0; this holds for the larger exponent, and
// for the smaller one when the gap is not an integer. With a = {1}, b = {0, 0, 1} and σ = 0, c_2 =
// −1/4.
Coeffs frobenius_coeffs(const Coeffs& a, const Coeffs& b, const mpq_class& sigma, size_t n) {
  Coeffs c{mpq_class(1)};
  for (size_t m = 1; m < n; ++m) {
    budget_poll();
    mpq_class s = 0;
    for (size_t k = 1; k <= m; ++k) {
      const mpq_class ak = k < a.size() ? a[k] : mpq_class(0), bk = k < b.size() ? b[k] : mpq_class(0);
      if (ak != 0 || bk != 0) s += (ak * (sigma + mpq_class(m - k)) + bk) * c[m - k];
    }
    c.push_back(-s / indicial(sigma + mpq_class(m), a[0], b[0]));
  }
  return c;
}

// Finds u in y2 = y1·ln t + t^σ·Σ u_m·t^m, where c holds the n coefficients of y1. Differentiating
// the logarithm adds the terms in c to the usual recurrence. u_0 = 0 is a free choice, since a
// multiple of y1 may be added. With a = {1}, b = {0, 0, 1} and σ = 0, c_2 = −1/4 gives s =
// 4·(−1/4) = −1 and u_2 = 1/4.
SeriesSolution equal_root_log(const Coeffs& a, const Coeffs& b, const mpq_class& sigma, const Coeffs& c, size_t n) {
  Coeffs u{mpq_class(0)};
  for (size_t m = 1; m < n; ++m) {
    budget_poll();
    const mpq_class sm = sigma + mpq_class(m);
    mpq_class s = (2 * sm - 1 + a[0]) * c[m];
    for (size_t k = 1; k <= m; ++k) {
      const mpq_class ak = k < a.size() ? a[k] : mpq_class(0), bk = k < b.size() ? b[k] : mpq_class(0);
      s += ak * c[m - k] + (ak * (sigma + mpq_class(m - k)) + bk) * u[m - k];
    }
    u.push_back(-s / indicial(sm, a[0], b[0]));
  }
  return SeriesSolution{sigma, std::move(u), SeriesLogTerm{1, sigma, c}};
}

// y2 = t^σ2·Σ u_j t^j + C·y1·ln t, each u_j (and C at the obstruction) read
// off the residual, which is affine in each of them.
std::expected<SeriesSolution, SeriesSolveError> integer_gap(const ResidualContext& ctx, size_t k0,
                                                            const mpq_class& s1, const mpq_class& s2,
                                                            const Coeffs& c, size_t n) {
  SeriesSolution y{s2, Coeffs(n, mpq_class(0)), SeriesLogTerm{0, s1, c}};
  y.coeffs[0] = 1;
  for (size_t j = 1; j < n; ++j) {
    // p starts at order k0, so the residual at index k0 + j is the first to contain u_j. The
    // unknowns must therefore be settled in rising order of j.
    const size_t i = k0 + j;
    y.coeffs[j] = 0;
    // Two evaluations, at u_j = 0 and u_j = 1, fix the straight line whose zero is wanted. With r0
    // = 3 and r1 = 5 the zero is −3/2.
    const mpq_class r0 = series_residual_coeff(ctx, y, i);
    y.coeffs[j] = 1;
    const mpq_class r1 = series_residual_coeff(ctx, y, i);
    y.coeffs[j] = 0;
    if (r1 != r0) {
      y.coeffs[j] = -r0 / (r1 - r0);
      continue;
    }
    // Here u_j has dropped out, which happens where s2 + j reaches s1. It stays 0, and the
    // coefficient of the logarithm is found in the same way from its values 0 and 1.
    const mpq_class keep = y.log->coeff;
    y.log->coeff = 0;
    const mpq_class g0 = series_residual_coeff(ctx, y, i);
    y.log->coeff = 1;
    const mpq_class g1 = series_residual_coeff(ctx, y, i);
    y.log->coeff = keep;
    if (g1 == g0)
      return std::unexpected(series_error(
          Kind::SecondSolutionDeclined,
          {"indicial obstruction at bracket index " + std::to_string(j) + " cannot be resolved by a log term"}));
    // Orders already settled stay valid, because the logarithm's series starts s1 − s2 powers
    // later. Later u_j are computed with this coefficient in place.
    y.log->coeff = -g0 / (g1 - g0);
  }
  // If the obstruction cancels by itself the coefficient comes out as 0, and the solution is a
  // plain series.
  if (y.log->coeff == 0) y.log.reset();
  return y;
}

// mpz_sqrt rounds down, so squaring back tells exact roots apart: 9/4 gives 3/2, while 8/9 gives
// none as 2·2 is not 8. Testing the two parts separately is enough because a canonical fraction is
// in lowest terms, and the result is then in lowest terms too.
std::optional<mpq_class> rational_sqrt(const mpq_class& d) {
  if (d < 0) return std::nullopt;
  mpz_class n, m;
  mpz_sqrt(n.get_mpz_t(), d.get_num().get_mpz_t());
  mpz_sqrt(m.get_mpz_t(), d.get_den().get_mpz_t());
  if (n * n != d.get_num() || m * m != d.get_den()) return std::nullopt;
  return mpq_class(n, m);
}

Result frobenius(const Coeffs& p, const Coeffs& q, bool q_zero, const Coeffs& r, bool r_zero, size_t k0, ExprId x0,
                 size_t n) {
  // The leading zeros multiply q by t and r by t², so the quotients by p are the A and B of t²·y''
  // + A·t·y' + B·y = 0.
  Coeffs tq{0}, ttr{0, 0};
  tq.insert(tq.end(), q.begin(), q.end());
  ttr.insert(ttr.end(), r.begin(), r.end());
  auto a = series_quotient(tq, q_zero, p, n + 2);
  if (!a) return std::unexpected(a.error());
  auto b = series_quotient(ttr, r_zero, p, n + 2);
  if (!b) return std::unexpected(b.error());
  const mpq_class a0 = (*a)[0], b0 = (*b)[0];
  // The discriminant of s² + (a0 − 1)·s + b0. With a0 = 1 and b0 = −1 it is 4, so the exponents
  // are 1 and −1. A negative value takes the same error as an irrational root.
  const auto root = rational_sqrt((a0 - 1) * (a0 - 1) - 4 * b0);
  if (!root) return std::unexpected(series_error(Kind::IrrationalIndicialRoots));
  // The root is not negative, so s1 is never below s2; the recurrence for y1 and the integer-gap
  // case depend on this.
  const mpq_class s1 = ((1 - a0) + *root) / 2, s2 = ((1 - a0) - *root) / 2;
  const ResidualContext ctx{p, q, r};
  // Index k0 + j settles coefficient j, so n coefficients can be checked up to this index and no
  // further.
  const size_t last = n - 1 + k0;
  SeriesSolution y1{s1, frobenius_coeffs(*a, *b, s1, n), std::nullopt};
  // y1 is checked before y2 is built, because a logarithmic y2 contains y1 and its residual is
  // complete only if y1 solves the equation.
  if (auto e = series_residual_check(ctx, y1, last)) return std::unexpected(*e);
  SeriesSolveResult out{{y1}, n, x0, true};
  const mpq_class gap = s1 - s2;
  // A non-integer gap lets the plain recurrence run for s2 as well. Equal exponents always need a
  // logarithm; a positive integer gap may need one.
  std::expected<SeriesSolution, SeriesSolveError> y2 =
      gap.get_den() != 1 ? SeriesSolution{s2, frobenius_coeffs(*a, *b, s2, n), std::nullopt}
      : gap == 0         ? equal_root_log(*a, *b, s1, y1.coeffs, n)
                         : integer_gap(ctx, k0, s1, s2, y1.coeffs, n);
  if (!y2) return out;  // a declined second solution leaves the first alone
  if (auto e = series_residual_check(ctx, *y2, last)) return std::unexpected(*e);
  out.solutions.push_back(std::move(*y2));
  return out;
}

}  // namespace

Result series_solve(const SeriesProblem& problem, ExprId x0, uint64_t order, ExprPool& pool) {
  if (order > kMaxSeriesOrder)
    return std::unexpected(
        series_error(Kind::OrderTooLarge, {std::to_string(order), std::to_string(kMaxSeriesOrder)}));
  // Both starting coefficients are always present, so orders 0 and 1 are raised to 2.
  const size_t n = std::max<size_t>(order, 2);
  const ExprId x0s = dsolve_simplify(x0, pool);
  if (!rational_value(x0s, pool))
    return std::unexpected(series_error(Kind::NotAnalytic, {"the expansion point is not a rational number"}));
  ConstantNamer names;
  for (ExprId e : {problem.x, problem.p, problem.q, problem.r, x0}) collect_symbol_names(pool, e, names.names);
  // The helper symbol is chosen after collecting the names in the problem and the expansion point,
  // so that it does not clash with one of them.
  const ExprId t = fresh_helper(names, "t_series", pool);
  SubsMap shift;
  shift.emplace(problem.x, pool.add({x0s, t}));
  auto expand = [&](ExprId e, size_t m) { return series_expand_at(subs(e, shift, pool), t, m, pool); };
  // The order k0 of p at x0 decides how many coefficients every later step
  // reads; all of them are computed, none is assumed to be 0.
  constexpr size_t kMaxLeadingOrder = 64;
  auto p = expand(problem.p, n + 8 + kMaxLeadingOrder);
  if (!p) return std::unexpected(p.error());
  if (p->identically_zero) return std::unexpected(series_error(Kind::LeadingCoefficientZero));
  const auto k0 = first_nonzero(p->coeffs);
  if (!k0)
    return std::unexpected(series_error(
        Kind::NotAnalytic, {"p vanishes to an order beyond " + std::to_string(n + 8 + kMaxLeadingOrder) + " at x₀"}));
  // The quotients need n + 2 coefficients after k0 are cancelled, so index n + 1 + k0 is the
  // highest they read, which m covers. With n = 6 and k0 = 2, m is 16.
  const size_t m = n + 8 + *k0;
  p->coeffs.resize(m);
  auto q = expand(problem.q, m);
  if (!q) return std::unexpected(q.error());
  auto r = expand(problem.r, m);
  if (!r) return std::unexpected(r.error());
  if (*k0 > 0) return frobenius(p->coeffs, q->coeffs, q->identically_zero, r->coeffs, r->identically_zero, *k0, x0s, n);
  const Coeffs a = series_divide(q->coeffs, p->coeffs, n + 2), b = series_divide(r->coeffs, p->coeffs, n + 2);
  const ResidualContext ctx{p->coeffs, q->coeffs, r->coeffs};
  SeriesSolveResult out{{}, n, x0s, false};
  // These are the starting values y = 1, y' = 0 and y = 0, y' = 1 at x0, which make the two
  // solutions independent.
  for (auto [c0, c1] : {std::pair{1, 0}, std::pair{0, 1}}) {
    SeriesSolution y{0, ordinary_point_coeffs(a, b, c0, c1, n), std::nullopt};
    if (auto e = series_residual_check(ctx, y, n - 1)) return std::unexpected(*e);
    out.solutions.push_back(std::move(y));
  }
  return out;
}

namespace {

ExprId power_of(ExprId t, const mpq_class& s, ExprPool& pool) {
  if (s == 0) return pool.integer_i32(1);
  if (s == 1) return t;
  return pool.pow(t, pool.from_rational(s));
}

// Zero coefficients are left out, and a series with none left becomes 0. The O term uses count
// even if fewer coefficients are stored.
ExprId truncated(const Coeffs& c, ExprId t, uint64_t count, bool big_o, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (size_t k = 0; k < std::min<uint64_t>(count, c.size()); ++k) {
    if (c[k] == 0) continue;
    const ExprId ck = pool.from_rational(c[k]);
    terms.push_back(k == 0 ? ck : pool.mul({ck, k == 1 ? t : pool.pow(t, pool.integer_i64(int64_t(k)))}));
  }
  if (terms.empty()) terms.push_back(pool.integer_i32(0));
  if (big_o) terms.push_back(pool.big_o(pool.pow(t, pool.integer_i64(int64_t(count)))));
  return pool.add(std::move(terms));
}

}  // namespace

ExprId series_solve_solution_expr(const SeriesSolution& s, ExprId x, ExprId x0, uint64_t order, ExprPool& pool) {
  const auto x0v = rational_value(x0, pool);
  const ExprId t = x0v && *x0v == 0 ? x : pool.add({x, pool.mul({pool.integer_i32(-1), x0})});
  // The O term sits inside the product: with exponent 1/2 and order 3, O(t^3) is multiplied by
  // t^(1/2). The logarithm's series below is cut at the same order without an O term of its own.
  const ExprId main = pool.mul({power_of(t, s.exponent, pool), truncated(s.coeffs, t, order, true, pool)});
  if (!s.log) return main;
  const ExprId l = pool.mul({power_of(t, s.log->exponent, pool), truncated(s.log->coeffs, t, order, false, pool)});
  return pool.add({pool.mul({pool.from_rational(s.log->coeff), l, pool.func("log", {t})}), main});
}

}  // namespace quorvane::ode
