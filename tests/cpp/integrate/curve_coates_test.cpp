#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/internal_error.hpp"
#include "integrate/algebraic/curves/coates_construction.hpp"
#include "integrate/algebraic/curves/coates_log.hpp"
#include "integrate/algebraic/curves/jacobian_torsion.hpp"
#include "integrate/algebraic/curves/laurent.hpp"
#include "integrate/risch/fields/numeric_checks.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly_convert.hpp"

using namespace quorvane;

namespace {

QPoly qp(std::initializer_list<long> c) {
  QPoly out;
  for (long x : c) out.emplace_back(x);
  return out;
}

DivisorPoint pt(long x, long y, long k) { return {mpq_class(x), mpq_class(y), mpz_class(k)}; }

// A + B·Y on the model, over a polynomial denominator.
struct ModelFunction {
  QPoly a, b, den;
};

// vertical · Π (Y − line) / denominator, multiplied out modulo Y² = Q.
ModelFunction function_of(const CoatesDivisor& d) {
  ModelFunction f{d.state.vertical, {}, d.state.denominator};
  for (const QPoly& line : d.state.lines) {
    // (a + bY)(−line + Y) = (b·Q − a·line) + (a − b·line)·Y
    QPoly a = qpoly_sub(qpoly_mul(f.b, d.model), qpoly_mul(f.a, line));
    QPoly b = qpoly_sub(f.a, qpoly_mul(f.b, line));
    f.a = std::move(a);
    f.b = std::move(b);
  }
  return f;
}

// The order of A + B·Y at the place (X0, Y0), Y0 ≠ 0, where X − X0 is a
// local parameter and Y = Y0·(Q(X)/Q(X0))^(1/2).
int64_t order_at(const ModelFunction& f, const QPoly& Q, const mpq_class& X0, const mpq_class& Y0) {
  constexpr int64_t kTerms = 64;
  LaurentSeries q = poly_series_at_point(Q, X0);
  for (auto& [i, c] : q) c /= Y0 * Y0;
  auto root = series_rational_power(q, mpq_class(1, 2), kTerms);
  EXPECT_TRUE(root);
  for (auto& [i, c] : *root) c *= Y0;
  const LaurentSeries value =
      series_add(poly_series_at_point(f.a, X0), series_mul(poly_series_at_point(f.b, X0), *root, kTerms));
  const auto v = series_valuation(value);
  EXPECT_TRUE(v && *v < kTerms - 8) << "the function vanishes to the truncation order";
  return *v - *series_valuation(poly_series_at_point(f.den, X0));
}

// The finite part of the divisor of the function is Σ k·(point) on the model:
// its norm A² − B²·Q over den² is a constant times Π (X − X0)^(Σ k over X0),
// and at every place that is not a Weierstrass point its order is the
// coefficient given there (0 for the opposite place).
void expect_divisor(const CoatesDivisor& d, const std::vector<DivisorPoint>& model_points) {
  ASSERT_EQ(d.state.u, poly_one()) << "the sum did not reduce to the identity";
  const ModelFunction f = function_of(d);
  std::map<mpq_class, int64_t> over_x;
  for (const DivisorPoint& p : model_points) over_x[p.x] += p.coefficient.get_si();
  QPoly zeros = poly_one(), poles = poly_one();
  for (const auto& [x0, e] : over_x) {
    if (e > 0) zeros = qpoly_mul(zeros, qpoly_pow(linear_factor(x0), uint32_t(e)));
    if (e < 0) poles = qpoly_mul(poles, qpoly_pow(linear_factor(x0), uint32_t(-e)));
  }
  const QPoly norm = qpoly_sub(qpoly_mul(f.a, f.a), qpoly_mul(qpoly_mul(f.b, f.b), d.model));
  const QPoly lhs = qpoly_mul(norm, poles);
  const QPoly rhs = qpoly_mul(zeros, qpoly_mul(f.den, f.den));
  ASSERT_FALSE(lhs.empty());
  EXPECT_EQ(qpoly_monic(lhs), qpoly_monic(rhs)) << "zeros or poles away from the divisor";
  for (const DivisorPoint& p : model_points) {
    if (p.y == 0) continue;
    mpz_class opposite = 0;
    for (const DivisorPoint& o : model_points)
      if (o.x == p.x && o.y == -p.y) opposite += o.coefficient;
    EXPECT_EQ(order_at(f, d.model, p.x, p.y), p.coefficient.get_si()) << p.x << ", " << p.y;
    EXPECT_EQ(order_at(f, d.model, p.x, -p.y), opposite.get_si()) << p.x << ", " << -p.y;
  }
}

struct DivisorCase {
  const char* name;
  QPoly p;
  std::vector<DivisorPoint> points;  // on y² = P; principal
};

// Each divisor is that of y − a(x) or of a quotient of such functions, with
// P = a² − R so that y − a vanishes over the roots of R.
const QPoly kX5p1 = qp({1, 0, 0, 0, 0, 1});
// a = x² + 1, R = −x⁵.
const QPoly kP1 = qp({1, 0, 2, 0, 1, 1});
// a = x + 2, R = −(x − 1)²(x + 1)³.
const QPoly kP2 = qp({5, 5, -1, -2, 1, 1});
// a = 2x² − 1, R = −3x(x − 2)⁴: leading coefficient 3.
const QPoly kP3 = qp({1, 48, -100, 72, -20, 3});
// a = x³ + x − 1, R = −x⁷: genus 3.
const QPoly kP4 = qp({1, -2, 1, -2, 2, 0, 1, 1});

class CoatesDivisors : public ::testing::TestWithParam<DivisorCase> {};

TEST_P(CoatesDivisors, FunctionHasTheGivenDivisor) {
  const DivisorCase& c = GetParam();
  const auto d = coates_divisor(c.p, c.points);
  ASSERT_TRUE(d);
  std::vector<DivisorPoint> model_points;
  for (const DivisorPoint& p : c.points) model_points.push_back({d->c * p.x, d->e * p.y, p.coefficient});
  expect_divisor(*d, model_points);

  // The expression in x is the same function: Y = e·√P, X = c·x.
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const auto F = coates_construction(c.p, c.points, x, pool);
  ASSERT_TRUE(F);
  const ModelFunction f = function_of(*d);
  for (double t : {0.3, 1.7, 2.9}) {
    const double P = qpoly_eval(c.p, mpq_class(t)).get_d();
    if (P <= 0) continue;
    const double X = d->c.get_d() * t, Y = d->e.get_d() * std::sqrt(P);
    const auto at = [X](const QPoly& q) { return qpoly_eval(q, mpq_class(X)).get_d(); };
    const double expected = (at(f.a) + at(f.b) * Y) / at(f.den);
    const auto value = eval_f64_elementary(*F, x, pool, t);
    ASSERT_TRUE(value) << t;
    EXPECT_NEAR(*value, expected, 1e-9 * (1 + std::abs(expected))) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Principal, CoatesDivisors,
    ::testing::Values(
        // (0, 1) − ∞ has order 5: y − 1 vanishes to order 5 there.
        DivisorCase{"x5p1_order_five", kX5p1, {pt(0, 1, 5)}},
        DivisorCase{"x5p1_minus_opposite", kX5p1, {pt(0, 1, 5), pt(0, -1, -5)}},
        // 5·((0, 1) − (0, −1)): a point, then its opposite subtracted by adding the point again.
        DivisorCase{"p1_difference", kP1, {pt(0, 1, 5), pt(0, -1, -5)}},
        DivisorCase{"p2_two_points", kP2, {pt(1, 3, 2), pt(-1, 1, 3)}},
        DivisorCase{"p2_quotient", kP2, {pt(1, 3, 2), pt(-1, 1, 3), pt(1, -3, -2), pt(-1, -1, -3)}},
        DivisorCase{"p3_not_monic", kP3, {pt(0, -1, 1), pt(2, 7, 4)}},
        DivisorCase{"p4_genus_three", kP4, {pt(0, -1, 7)}},
        // A Weierstrass point twice is div(x + 1), here with div(y − 1) added in between.
        DivisorCase{"weierstrass_pair", kX5p1, {pt(-1, 0, 1), pt(0, 1, 5), pt(-1, 0, 1)}},
        DivisorCase{"weierstrass_negative", kX5p1, {pt(-1, 0, -2)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoatesConstruction, WeierstrassPointTwiceIsTheVerticalLine) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const auto d = coates_divisor(kX5p1, {pt(-1, 0, 2)});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state.u, poly_one());
  EXPECT_EQ(d->state.vertical, qp({1, 1}));
  EXPECT_TRUE(d->state.lines.empty());
  const auto F = coates_construction(kX5p1, {pt(-1, 0, 2)}, x, pool);
  ASSERT_TRUE(F);
  EXPECT_EQ(*F, qpoly_to_expr(qp({1, 1}), x, pool));
}

TEST(CoatesConstruction, Refusals) {
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const DivisorPoint huge{mpq_class(0), mpq_class(1), mpz_class("18446744073709551616")};
  const std::vector<std::pair<const char*, std::optional<ExprId>>> cases = {
      {"even degree", coates_construction(qp({1, 0, 0, 0, 0, 0, 1}), {pt(0, 1, 2)}, x, pool)},
      {"degree one", coates_construction(qp({1, 1}), {pt(0, 1, 2)}, x, pool)},
      {"zero", coates_construction({}, {pt(0, 1, 2)}, x, pool)},
      {"off the curve", coates_construction(kX5p1, {pt(1, 1, 5)}, x, pool)},
      {"coefficient 2^64", coates_construction(kX5p1, {huge}, x, pool)},
      {"past the addition cap", coates_construction(kX5p1, {pt(0, 1, 5 * 52)}, x, pool)},
      // (0, 1) − ∞ has order 5: three times it is not principal.
      {"not principal", coates_construction(kX5p1, {pt(0, 1, 3)}, x, pool)},
  };
  for (const auto& [name, F] : cases) EXPECT_FALSE(F) << name;
  // Below the cap the same kind of divisor is built.
  EXPECT_TRUE(coates_construction(kX5p1, {pt(0, 1, 5 * 51)}, x, pool));
}

TEST(CoatesConstruction, HelperPolynomials) {
  EXPECT_EQ(linear_factor(mpq_class(3, 2)), (QPoly{mpq_class(-3, 2), mpq_class(1)}));
  EXPECT_EQ(poly_scale_variable(qp({1, 1, 1}), mpq_class(2)), qp({1, 2, 4}));
  EXPECT_EQ(poly_scale_variable(qp({1, 1, 0}), mpq_class(0)), qp({1}));
}

PlaceResidue at(long x, long y, mpq_class residue, bool infinity = false) {
  PlaceResidue r;
  r.x = x;
  r.y = y;
  r.residue = std::move(residue);
  r.at_infinity = infinity;
  return r;
}

// (x² + 5)/(2x·√P1) = B·√P1 is d/dx of ½·log((y − x² − 1)/(y + x² + 1));
// residues ±5/2 over x = 0, and (0, 1) − (0, −1) has order 5.
class CoatesLog : public ::testing::Test {
 protected:
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  std::vector<RatFn> integrand{RatFn{}, RatFn::make(qp({5, 0, 1}), qpoly_mul(qp({0, 2}), kP1))};
  std::vector<PlaceResidue> entries{at(0, 1, mpq_class(5, 2)), at(0, -1, mpq_class(-5, 2))};
  std::vector<RewriteStep> steps;
};

TEST_F(CoatesLog, TorsionDivisorGivesTheCheckedLogarithm) {
  const auto F = genus2_coates_torsion_log(kP1, entries, 5, integrand, x, pool, steps);
  ASSERT_TRUE(F);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].rule, "genus2_coates_torsion_log");
  EXPECT_EQ(steps[0].after, *F);
  // A residue at infinity is no point of the divisor.
  entries.push_back(at(0, 0, mpq_class(0), true));
  EXPECT_EQ(genus2_coates_torsion_log(kP1, entries, 5, integrand, x, pool, steps), F);
}

TEST_F(CoatesLog, DeclinesAppendNothing) {
  const std::vector<RatFn> doubled{RatFn{}, RatFn::make(qp({5, 0, 1}), qpoly_mul(qp({0, 1}), kP1))};
  const std::vector<PlaceResidue> at_infinity_only{at(0, 0, 1, true), at(0, 0, -1, true)};
  const std::vector<PlaceResidue> zero_residues{at(0, 1, 0), at(0, -1, 0)};
  struct Case {
    const char* name;
    QPoly p;
    std::vector<PlaceResidue> entries;
    uint32_t N;
    std::vector<RatFn> integrand;
  };
  const std::vector<Case> cases = {
      {"even degree", qp({1, 0, 2, 0, 1, 1, 1}), entries, 5, integrand},
      {"only infinity", kP1, at_infinity_only, 5, integrand},
      {"zero residues", kP1, zero_residues, 5, integrand},
      {"order not a multiple", kP1, entries, 3, integrand},
      {"numeric check fails", kP1, entries, 5, doubled},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(genus2_coates_torsion_log(c.p, c.entries, c.N, c.integrand, x, pool, steps)) << c.name;
    EXPECT_TRUE(steps.empty()) << c.name;
  }
}

TEST_F(CoatesLog, HalvesWithOrderThreeGiveOneSixth) {
  // a = x³ + x² + 1, P = a² − x⁶: y − a vanishes to order 6 at (0, 1), so
  // (0, 1) − (0, −1) has order 3. Residues ½ and −½ give the coefficients 1
  // and −1, the points are taken 3 and −3 times, and k = 1/6:
  // (x² + 3)/(6x·√P) is d/dx of (1/6)·log F.
  const QPoly p = qp({1, 0, 2, 2, 1, 2});
  const std::vector<PlaceResidue> halves{at(0, 1, mpq_class(1, 2)), at(0, -1, mpq_class(-1, 2))};
  ASSERT_EQ(jacobian_torsion_order(2, p, halves, {}), (TorsionVerdict{TorsionVerdict::Tag::Torsion, 3}));
  const std::vector<RatFn> sixth{RatFn{}, RatFn::make(qp({3, 0, 1}), qpoly_mul(qp({0, 6}), p))};
  const auto F = genus2_coates_torsion_log(p, halves, 3, sixth, x, pool, steps);
  ASSERT_TRUE(F);
  EXPECT_EQ(steps.size(), 1u);
  // A wrong order is refused by the construction, not answered: 5·((0, 1) − (0, −1)) is not principal here,
  // and on y² = x⁵ + 1, where the order is 5, three times the divisor is not.
  EXPECT_FALSE(genus2_coates_torsion_log(p, halves, 5, sixth, x, pool, steps));
  EXPECT_FALSE(genus2_coates_torsion_log(kX5p1, halves, 3, sixth, x, pool, steps));
  EXPECT_EQ(steps.size(), 1u);
}

TEST_F(CoatesLog, ZeroOrderIsAnInternalError) {
  EXPECT_THROW(genus2_coates_torsion_log(kP1, entries, 0, integrand, x, pool, steps), InternalError);
}

}  // namespace
