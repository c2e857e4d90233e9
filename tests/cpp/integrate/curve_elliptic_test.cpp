#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/elliptic.hpp"

using namespace quorvane;

namespace {

CurvePoint pt(long x, long y) { return AffinePoint{mpq_class(x), mpq_class(y)}; }
const EllipticCurve kX3m1{-1, 0};  // Y² = X³ − X
const EllipticCurve kX3p1{0, 1};   // Y² = X³ + 1
const EllipticCurve kX3m2{0, -2};  // Y² = X³ − 2

CurvePoint mul(const EllipticCurve& e, uint64_t k, const CurvePoint& p) {
  auto r = ec_mul(e, k, p);
  EXPECT_TRUE(r);
  return r ? *r : CurvePoint{};
}

// [k]P by k − 1 single additions.
CurvePoint repeated_sum(const EllipticCurve& e, uint64_t k, const CurvePoint& p) {
  CurvePoint acc;
  for (uint64_t i = 0; i < k; ++i) acc = ec_add(e, acc, p);
  return acc;
}

}  // namespace

TEST(CurveElliptic, GroupLaw) {
  const CurvePoint p = pt(2, 3);
  EXPECT_EQ(ec_add(kX3p1, p, ec_neg(p)), std::nullopt);
  EXPECT_EQ(ec_add(kX3p1, p, std::nullopt), p);
  EXPECT_EQ(ec_add(kX3m1, pt(1, 0), pt(1, 0)), std::nullopt);
  EXPECT_EQ(ec_add(kX3m1, pt(1, 0), pt(-1, 0)), pt(0, 0));
  // Multiples of (3, 5) stay on Y² = X³ − 2, and double-and-add agrees with repeated addition.
  for (uint64_t k : {0u, 1u, 2u, 5u, 11u}) {
    const CurvePoint m = mul(kX3m2, k, pt(3, 5));
    EXPECT_TRUE(ec_on_curve(kX3m2, m)) << k;
    EXPECT_EQ(m, repeated_sum(kX3m2, k, pt(3, 5))) << k;
  }
  EXPECT_EQ(mul(kX3p1, 7, std::nullopt), std::nullopt);
  EXPECT_FALSE(ec_on_curve(kX3p1, pt(2, 2)));
  EXPECT_EQ(ec_discriminant(0, 0), 0);
  EXPECT_EQ(ec_discriminant(-1, 0), 64);
}

struct OrderCase {
  EllipticCurve curve;
  CurvePoint point;
  std::optional<uint32_t> order;
};

class CurveEllipticOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CurveEllipticOrder, TorsionOrderUpToTwelve) {
  const OrderCase& c = GetParam();
  EXPECT_EQ(ec_torsion_order(c.curve, c.point), c.order);
  if (c.order) { EXPECT_EQ(mul(c.curve, *c.order, c.point), std::nullopt); }
}

INSTANTIATE_TEST_SUITE_P(
    Points, CurveEllipticOrder,
    ::testing::Values(OrderCase{kX3p1, std::nullopt, 1}, OrderCase{kX3p1, pt(2, 3), 6}, OrderCase{kX3p1, pt(0, 1), 3},
                      OrderCase{kX3p1, pt(-1, 0), 2}, OrderCase{kX3m1, pt(0, 0), 2}, OrderCase{kX3m1, pt(1, 0), 2},
                      OrderCase{kX3m1, pt(-1, 0), 2},
                      // Y² = X³ − 43X + 166: (3, 8) has order 7.
                      OrderCase{{-43, 166}, pt(3, 8), 7}, OrderCase{kX3m2, pt(3, 5), std::nullopt}));

TEST(CurveElliptic, LargeMultiplesAreCappedNotComputed) {
  // A torsion point takes k modulo its order: [2^64 − 1]P for P of order 6.
  EXPECT_EQ(mul(kX3p1, UINT64_MAX, pt(2, 3)), mul(kX3p1, UINT64_MAX % 6, pt(2, 3)));
  // A point of infinite order: coordinates of [k]P grow with k², refused.
  auto big = ec_mul(kX3m2, UINT64_MAX, pt(3, 5));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-INT-001");
}

TEST(CurveElliptic, MillerFunctions) {
  const EllipticCurve& e = kX3m2;
  const CurvePoint p = pt(3, 5);
  const CurvePoint p2 = ec_add(e, p, p);
  const CurvePoint p3 = ec_add(e, p2, p);
  auto run = [&](const std::vector<WeightedPoint>& d) {
    auto r = miller_function(e, d);
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  };
  auto empty = run({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->numerator.empty() && empty->denominator.empty());
  EXPECT_FALSE(run({{p, 1}}));
  auto vertical = run({{p, 1}, {ec_neg(p), 1}});
  ASSERT_TRUE(vertical);
  EXPECT_EQ(vertical->numerator, (std::vector<MillerFactor>{{3, std::nullopt}}));
  EXPECT_TRUE(vertical->denominator.empty());
  // The chord through P and 2P: the vertical through 3P cancels.
  auto chord = run({{p, 1}, {p2, 1}, {ec_neg(p3), 1}});
  ASSERT_TRUE(chord);
  const mpq_class lambda = (p2->y - p->y) / (p2->x - p->x);
  EXPECT_EQ(chord->numerator, (std::vector<MillerFactor>{{lambda, mpq_class(p->y - lambda * p->x)}}));
  EXPECT_TRUE(chord->denominator.empty());
  // 2(P) − (2P): the tangent over the vertical through 2P.
  auto tangent = run({{p, 2}, {p2, -1}});
  ASSERT_TRUE(tangent);
  const mpq_class slope = mpq_class(27, 10);
  EXPECT_EQ(tangent->numerator, (std::vector<MillerFactor>{{slope, mpq_class(5 - slope * 3)}}));
  EXPECT_EQ(tangent->denominator, (std::vector<MillerFactor>{{p2->x, std::nullopt}}));
  // A principal divisor of larger multiplicities: 6(Q) on Y² = X³ + 1, Q of order 6.
  EXPECT_TRUE(run({{pt(2, 3), 6}}));
  EXPECT_FALSE(run({{pt(2, 3), 5}}));
}

TEST(CurveElliptic, MillerFunctionSizesAreCheckedBeforeWork) {
  // −INT64_MIN does not fit an int64: counted without overflow and refused.
  for (int64_t m : {INT64_MIN, INT64_MAX, int64_t(kMaxMillerSteps) + 1}) {
    auto r = miller_function(kX3p1, {{pt(2, 3), m}});
    ASSERT_FALSE(r) << m;
    EXPECT_EQ(r.error().code(), "E-INT-001");
  }
  auto split = miller_function(kX3p1, {{pt(2, 3), int64_t(kMaxMillerSteps)}, {pt(0, 1), 1}});
  ASSERT_FALSE(split);
  // A point of infinite order: the running sum's coordinates pass the cap long before the step count.
  auto big = miller_function(kX3m2, {{pt(3, 5), int64_t(kMaxMillerSteps)}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-INT-001");
}

TEST(CurveElliptic, MillerStepsStopAtTheBudget) {
  const std::vector<WeightedPoint> d{{pt(2, 3), 200000}};
  ASSERT_TRUE(miller_function(kX3p1, d));
  push_budget(Budget{.max_steps = 10});
  EXPECT_THROW((void)miller_function(kX3p1, d), BudgetExhausted);
  pop_budget();
}

TEST(CurveElliptic, CancelCommonFactors) {
  const MillerFactor a{1, mpq_class(2)}, b{3, std::nullopt}, c{1, mpq_class(3)};
  std::vector<MillerFactor> num{a, b}, den{b, a};
  cancel_common_factors(num, den);
  EXPECT_TRUE(num.empty() && den.empty());
  num = {a, c, a};
  den = {a, b};
  cancel_common_factors(num, den);
  EXPECT_EQ(num, (std::vector<MillerFactor>{c, a}));
  EXPECT_EQ(den, (std::vector<MillerFactor>{b}));
  // A line and a vertical with the same stored rational do not cancel.
  num = {{3, mpq_class(0)}};
  den = {b};
  cancel_common_factors(num, den);
  EXPECT_EQ(num.size(), 1u);
}

// Over Q(i): (i, 1 − i) lies on Y² = X³ − X and has order 4 (2P = (0, 0)); 4·(P) − 4·(O) is principal,
// 3·(P) − 3·(O) is not, and the chord and tangent law agrees with double-and-add there too.
TEST(CurveElliptic, PointsOverAQuadraticField) {
  const QuadraticNumber i(0, 1, -1);
  const QuadraticPoint p = BasicAffinePoint<QuadraticNumber>{i, QuadraticNumber(1) - i};
  ASSERT_TRUE(ec_on_curve(kX3m1, p));
  const QuadraticPoint origin_pair = BasicAffinePoint<QuadraticNumber>{QuadraticNumber(0), QuadraticNumber(0)};
  EXPECT_EQ(ec_add(kX3m1, p, p), origin_pair);
  EXPECT_EQ(ec_torsion_order(kX3m1, p), 4u);
  const auto m = ec_mul(kX3m1, 3, p);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, ec_neg(p));
  const auto four = miller_function(kX3m1, std::vector<BasicWeightedPoint<QuadraticNumber>>{{p, 4}});
  ASSERT_TRUE(four);
  EXPECT_TRUE(four->has_value());
  const auto three = miller_function(kX3m1, std::vector<BasicWeightedPoint<QuadraticNumber>>{{p, 3}});
  ASSERT_TRUE(three);
  EXPECT_FALSE(three->has_value());
}
