/*
 * Builds an expansion for large n of the sum of f(k) from k = a to n, then tests it against sums
 * added up in doubles. Its terms are the antiderivative at n, f(n)/2, the Bernoulli corrections,
 * and a constant if the remainder agrees at 512 and 1024. terms and columns stay parallel, each
 * column holding its term's values at the check points, until both are sorted by size and cut to
 * the prefix length that count_consistent_terms returns. Refused input comes back as an error,
 * while a spent budget is thrown.
 */
#include "calculus/euler_maclaurin.hpp"

#include "base/decimal_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "integrate/driver/driver.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane {

namespace {

// The sums at the check points run from a; a lower bound further below than
// this is refused before any work (the sums could never finish).
constexpr int64_t kMaxSummedTerms = 4'000'000;

ExprId simp(ExprId e, ExprPool& pool) { return simplify(e, pool).value; }

ExprId at_n(ExprId e, ExprId k, ExprId n, ExprPool& pool) {
  SubsMap m;
  m.insert_or_assign(k, n);
  return subs(e, m, pool);
}

std::string exponent_text(double v) { return scientific_text(v, 3); }

ExprId decimal13(double x, ExprPool& pool) {
  if (!std::isfinite(x) || x == 0) return pool.integer_i32(0);
  // The exact value of the double times 10^13, to the nearest integer with
  // halves away from zero.
  mpq_class v(x);
  v *= mpq_class(mpz_class("10000000000000"));
  const mpq_class mag = abs(v) + mpq_class(1, 2);
  mpz_class r;
  // Rounds the magnitude, and the sign is restored after. 0.1 scales to just above 10^12, gives r
  // = 10^12, and out reduces to 1/10.
  mpz_fdiv_q(r.get_mpz_t(), mag.get_num_mpz_t(), mag.get_den_mpz_t());
  if (sgn(v) < 0) r = -r;
  mpq_class out(r, mpz_class("10000000000000"));
  out.canonicalize();
  return pool.from_rational(out);
}

}  // namespace

// Solves C(j+1,0) B_0 + ... + C(j+1,j) B_j = 0 for B_j, which gives B_1 = -1/2. For j = 2 the sum
// s is 1 + 3 * (-1/2) = -1/2, so B_2 = 1/6.
std::vector<mpq_class> bernoulli_numbers(unsigned m) {
  std::vector<mpq_class> b{1};
  for (unsigned j = 1; j <= m; ++j) {
    mpq_class s = 0, binom = 1;
    for (unsigned i = 0; i < j; ++i) {
      if (i > 0) {
        // Steps from C(j+1, i-1) to C(j+1, i). The ratio may be unreduced, as 4/2 for j = 4 and i
        // = 2, hence the canonicalize.
        binom *= mpq_class(j + 1 - i + 1, i);
        binom.canonicalize();
      }
      s += binom * b[i];
    }
    b.push_back(-s / mpq_class(j + 1));
  }
  return b;
}

std::expected<AsymptoticReport, AsymptoticError> euler_maclaurin(ExprId summand, ExprId k, int64_t a, ExprId n,
                                                                 uint64_t corrections, ExprPool& pool) {
  using K = AsymptoticError::Kind;
  if (corrections > 8 || k == n) return std::unexpected(AsymptoticError{K::TermsZero, {}});
  if (a < 1024 - kMaxSummedTerms) return std::unexpected(AsymptoticError{K::GateRejected, {}});
  AsymptoticReport rep;
  rep.method = "euler-maclaurin";
  rep.var = n;
  IntegrationResult F = integrate(summand, k, pool);
  auto* anti = std::get_if<DerivedExpr>(&F);
  if (!anti) {
    // A budget stop inside the integrator is the budget error, not a verdict.
    if (is_budget_failure(std::get<IntegrationError>(F))) {
      // Cancellation is looked for first. If budget_charge still succeeds, nothing is thrown and
      // the failure is reported as ScaleUnsupported like any other.
      if (is_cancelled()) throw BudgetExhausted(BudgetError{BudgetError::Cancelled{}});
      if (auto b = budget_charge(); !b) throw BudgetExhausted(b.error());
    }
    return std::unexpected(AsymptoticError{K::ScaleUnsupported, {}});
  }
  rep.derivation.push_back("\u222bf dk = " + plain_text(pool, anti->value) + ", evaluated at n");
  // The antiderivative's value at a is not subtracted: it does not depend on n, so it ends up in
  // the fitted constant. For f = 1/k and a = 1 the terms are log n, 1/(2n) and -1/(12 n^2), with a
  // constant of about 0.5772.
  std::vector<ExprId> terms{simp(at_n(anti->value, k, n, pool), pool)};
  terms.push_back(simp(pool.mul({pool.rational_i32(1, 2), at_n(summand, k, n, pool)}), pool));
  rep.derivation.push_back("boundary term f(n)/2");
  const std::vector<mpq_class> B = bernoulli_numbers(static_cast<unsigned>(2 * corrections + 1));
  ExprId d = summand;
  unsigned order = 0;
  mpz_class fact = 1;
  for (unsigned j = 1; j <= corrections; ++j) {
    // d and order carry over between corrections, so j = 2 differentiates twice more to reach the
    // third derivative.
    while (order < 2 * j - 1) {
      auto r = diff(d, k, pool);
      if (!r) return std::unexpected(AsymptoticError{K::Diff, r.error().message()});
      d = simp(r->value, pool);
      ++order;
    }
    // Keeps fact at (2j)!, 2 and then 24, so the coefficients c run 1/12, -1/720.
    fact *= (2 * j - 1) * (2 * j);
    if (sgn(B[2 * j]) != 0) {
      const mpq_class c = B[2 * j] / mpq_class(fact);
      terms.push_back(simp(pool.mul({pool.from_rational(c), at_n(d, k, n, pool)}), pool));
      rep.derivation.push_back(fmt::format("Bernoulli correction j = {} (B_{} term)", j, 2 * j));
    }
  }

  const std::vector<double> pts{64, 128, 256, 512, 1024};
  std::vector<double> sums;
  {
    double s = 0;
    int64_t next = a;
    for (double N : pts) {
      // next is not reset, so each check sum continues the one before and no k is evaluated twice.
      for (; next <= int64_t(N); ++next) {
        if ((next & 1023) == 0) budget_poll();
        F64Bindings b;
        b.emplace(k, double(next));
        auto v = try_eval_f64(summand, b, pool);
        if (!v || !std::isfinite(*v)) return std::unexpected(AsymptoticError{K::GateRejected, {}});
        s += *v;
      }
      if (!std::isfinite(s)) return std::unexpected(AsymptoticError{K::GateRejected, {}});
      sums.push_back(s);
    }
  }
  std::vector<std::vector<double>> columns;
  for (ExprId t : terms) {
    std::vector<double> col;
    for (double N : pts) {
      F64Bindings b;
      b.emplace(n, N);
      auto v = try_eval_f64(t, b, pool);
      if (!v || !std::isfinite(*v)) return std::unexpected(AsymptoticError{K::GateRejected, {}});
      col.push_back(*v);
    }
    columns.push_back(std::move(col));
  }
  auto fit = [&](size_t j) {
    double c = sums[j];
    for (const auto& col : columns) c -= col[j];
    return c;
  };
  const double c512 = fit(3), c1024 = fit(4);
  // Allows a drift of 1%: fits of 6.2 and 6.9 differ by 0.7 against a tolerance of 0.069, so no
  // constant would be claimed.
  const double delta = std::fabs(c1024 - c512), tau = 0.01 * std::max(std::fabs(c1024), std::fabs(c512));
  std::optional<ExprId> constant;
  if (delta <= tau) {
    rep.derivation.push_back(fmt::format(
        "additive constant fitted numerically at n = {}: {} (it moved by {} from the fit at n = {}, so it is a constant)",
        1024, shortest_decimal(c1024), exponent_text(delta), 512));
    constant = decimal13(c1024, pool);
    terms.push_back(*constant);
    columns.push_back(std::vector<double>(pts.size(), c1024));
  } else {
    rep.derivation.push_back(fmt::format(
        "no additive constant is claimed: the fit moved from {} at n = {} to {} at n = {}, so it is not a constant "
        "\u2014 most likely a term of the expansion that `corrections` was too small to produce",
        shortest_decimal(c512), 512, shortest_decimal(c1024), 1024));
  }
  // A fitted constant matches the sum at 1024 by construction, so that point is no test of it;
  // columns and sums both drop it and keep 64 to 512.
  for (auto& col : columns) col.pop_back();
  sums.pop_back();
  std::vector<size_t> order_idx(terms.size());
  std::iota(order_idx.begin(), order_idx.end(), 0);
  // Largest first at n = 512, because the cut below keeps a prefix and so drops the smallest
  // terms.
  std::stable_sort(order_idx.begin(), order_idx.end(),
                   [&](size_t x, size_t y) { return std::fabs(columns[x][3]) > std::fabs(columns[y][3]); });
  std::vector<ExprId> sorted_terms;
  std::vector<std::vector<double>> sorted_cols;
  for (size_t i : order_idx) {
    sorted_terms.push_back(terms[i]);
    sorted_cols.push_back(columns[i]);
  }
  const size_t count = count_consistent_terms(sums, sorted_cols, 4.0);
  if (count == 0) return std::unexpected(AsymptoticError{K::GateRejected, {}});
  sorted_terms.resize(count);
  sorted_cols.resize(count);
  rep.verification = verification_rows({64, 128, 256, 512}, sums, sorted_cols, count);
  rep.terms = sorted_terms;
  // The cut may have removed the constant, so it is looked up among the kept terms before the
  // report says one was fitted.
  const bool constant_kept = constant && std::find(sorted_terms.begin(), sorted_terms.end(), *constant) != sorted_terms.end();
  rep.hypotheses = {
      hypothesis_checked("the summand has a symbolic antiderivative and is finite at every check point"),
      hypothesis_assumed("the summand is smooth on [a, \u221e) and its high derivatives decay, so the Euler\u2013Maclaurin "
                         "remainder is asymptotically negligible"),
      constant_kept ? hypothesis_assumed("the additive constant was fitted numerically from the exact sum, not derived; it "
                                         "was refit at a second, larger point and agreed")
                    : hypothesis_checked("no numerically fitted additive constant is part of this expansion"),
  };
  return rep;
}

}  // namespace quorvane
