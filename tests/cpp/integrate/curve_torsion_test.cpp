#include <gtest/gtest.h>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/genus.hpp"
#include "integrate/algebraic/curves/move_root.hpp"
#include "integrate/algebraic/curves/torsion.hpp"

using namespace quorvane;

namespace {

using Tag = TorsionVerdict::Tag;
constexpr TorsionVerdict kUndecided{Tag::Undecided, 1};
constexpr TorsionVerdict kNonTorsion{Tag::NonTorsion, 1};
constexpr TorsionVerdict torsion(uint32_t n) { return {Tag::Torsion, n}; }

QPoly qp(std::initializer_list<long> c) {
  QPoly out;
  for (long x : c) out.emplace_back(x);
  return out;
}

DivisorPoint dp(mpq_class x, mpq_class y, long k) { return {std::move(x), std::move(y), mpz_class(k)}; }

}  // namespace

struct VerdictCase {
  const char* name;
  QPoly p;
  std::vector<DivisorPoint> points;
  TorsionVerdict verdict;
};

class CurveTorsionVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(CurveTorsionVerdict, ByReductionAndExactCheck) {
  const VerdictCase& c = GetParam();
  auto v = torsion_order_by_reduction(c.p, c.points, {});
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Divisors, CurveTorsionVerdict,
    ::testing::Values(
        // (0, 1) − ∞ on y² = x⁵ + 1: order 5 at 3, 7, 11, 13 (5 divides f′), confirmed over Q.
        VerdictCase{"x5p1", qp({1, 0, 0, 0, 0, 1}), {dp(0, 1, 1)}, torsion(5)},
        VerdictCase{"x5p1_twice", qp({1, 0, 0, 0, 0, 1}), {dp(0, 1, 2)}, torsion(5)},
        VerdictCase{"x5p1_against_its_negative", qp({1, 0, 0, 0, 0, 1}), {dp(0, 1, 1), dp(0, -1, 1)}, torsion(1)},
        // Orders 5, 13, 81, 44: the 5-parts at 3 and 7 differ.
        VerdictCase{"x5_3x_1", qp({1, 3, 0, 0, 0, 1}), {dp(0, 1, 1)}, kNonTorsion},
        // A Weierstrass point W − ∞ (x⁵ − x has the root 0; y = 0) has order 2.
        VerdictCase{"weierstrass", qp({0, -1, 0, 0, 0, 1}), {dp(0, 0, 1)}, torsion(2)},
        VerdictCase{"two_weierstrass", qp({0, -1, 0, 0, 0, 1}), {dp(0, 0, 1), dp(1, 0, 3)}, torsion(2)},
        // A non-monic model: y² = 4x⁵ + 4 carries (0, 2), of order 5 again.
        VerdictCase{"non_monic", qp({4, 0, 0, 0, 0, 4}), {dp(0, 2, 1)}, torsion(5)},
        // Genus one: (0, 1) has order 3 on y² = x³ + 1; (3, 5) on y² = x³ − 2 has infinite order.
        VerdictCase{"cubic", qp({1, 0, 0, 1}), {dp(0, 1, 1)}, torsion(3)},
        VerdictCase{"cubic_infinite_order", qp({-2, 0, 0, 1}), {dp(3, 5, 1)}, kNonTorsion},
        // A shape the test does not serve.
        VerdictCase{"even_degree", qp({1, 0, 0, 0, 0, 0, 1}), {dp(0, 1, 1)}, kUndecided},
        // A point off the curve over Q, though on it modulo some primes.
        VerdictCase{"off_curve", qp({1, 3, 0, 0, 0, 1}), {dp(0, 2, 1)}, kUndecided}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurveTorsion, ZeroCurveIsACodedError) {
  auto v = torsion_order_by_reduction({}, {dp(0, 0, 1)}, {});
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().code(), "E-INT-001");
  auto trailing = torsion_order_by_reduction(qp({0, 0, 0}), {}, {});
  ASSERT_FALSE(trailing);
}

TEST(CurveTorsion, PlacesWithoutAnExactCheck) {
  // t² − 2 = 0, x = t, y = 0 is not on y² = x⁵ + 1; x = −1, y = 0 is.
  const QPoly p = qp({1, 0, 0, 0, 0, 1});
  const ResiduePlace weierstrass{qp({1, 1}), qp({0, 1}), {}, mpz_class(1), true};
  EXPECT_EQ(torsion_order_by_reduction(p, {}, {weierstrass}), torsion(2));
  // The class of (0, 1) given as a place of degree 1: every prime sees order 5,
  // but nothing checks it over Q, so the verdict stays open.
  const ResiduePlace point{qp({0, 1}), {}, qp({1}), mpz_class(1), true};
  EXPECT_EQ(torsion_order_by_reduction(p, {}, {point}), kUndecided);
  // Order 1 at every prime is no proof either: (0, 1) and (0, −1) as places.
  const ResiduePlace minus{qp({0, 1}), {}, qp({-1}), mpz_class(1), true};
  EXPECT_EQ(torsion_order_by_reduction(p, {}, {point, minus}), kUndecided);
  const ResiduePlace off{qp({-2, 0, 1}), qp({0, 1}), {}, mpz_class(1), true};
  EXPECT_EQ(torsion_order_by_reduction(p, {}, {off}), kUndecided);
}

TEST(CurveTorsion, HugeCoefficientsAreNotProofs) {
  // A coefficient of 2^64 skips every prime: undecided, never a verdict from no evidence.
  const QPoly p = qp({1, 0, 0, 0, 0, 1});
  DivisorPoint big = dp(0, 1, 1);
  big.coefficient = mpz_class(1) << 64;
  EXPECT_EQ(torsion_order_by_reduction(p, {big}, {}), kUndecided);
}

TEST(CurveTorsion, OrderSearchStopsAtTheBudget) {
  // Genus 3: orders near p³ at each prime, a few thousand additions.
  const QPoly p = qp({1, 3, 0, 0, 0, 0, 0, 1});
  ASSERT_EQ(torsion_order_by_reduction(p, {dp(0, 1, 1)}, {}), kNonTorsion);
  push_budget(Budget{.max_steps = 1});
  EXPECT_THROW((void)torsion_order_by_reduction(p, {dp(0, 1, 1)}, {}), BudgetExhausted);
  pop_budget();
}

TEST(CurveTorsion, PrimeValuations) {
  const std::vector<std::pair<uint64_t, uint64_t>> pairs{{3, 5}, {5, 13}, {7, 75}, {11, 44}};
  EXPECT_EQ(prime_valuations_except(pairs, 5), (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(prime_valuations_except(pairs, 2), (std::vector<uint32_t>{0, 0, 0, 2}));
  EXPECT_EQ(prime_valuations_except({{3, 0}}, 2).error().code(), "E-INT-001");
  EXPECT_EQ(prime_valuations_except(pairs, 1).error().code(), "E-INT-001");
  EXPECT_EQ(prime_valuations_except(pairs, 0).error().code(), "E-INT-001");
}

TEST(CurveMoveRoot, EvenDegreeToOddDegree) {
  // x⁶ − 1 at α = 1: P(x + 1) = 6x + 15x² + …, so X⁶·P(1 + 1/X) has degree 5.
  auto m = move_root_to_infinity(qp({-1, 0, 0, 0, 0, 0, 1}), 1, {dp(-1, 0, -2)});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->poly, qp({1, 6, 15, 20, 15, 6}));
  EXPECT_EQ(m->points, (std::vector<DivisorPoint>{dp(mpq_class(-1, 2), 0, -2)}));
  // (x − 1)²(x⁴ + 1): a double root; a point over α; α not a root.
  EXPECT_FALSE(move_root_to_infinity(qp({1, -2, 1, 0, 1, -2, 1}), 1, {}));
  EXPECT_FALSE(move_root_to_infinity(qp({-1, 0, 0, 0, 0, 0, 1}), 1, {dp(1, 0, 1)}));
  EXPECT_FALSE(move_root_to_infinity(qp({-1, 0, 0, 0, 0, 0, 1}), 2, {}));
}

TEST(CurveMoveRoot, MovedPointsStayOnTheCurve) {
  // y² = (x − 1)(x⁵ − 23) carries (2, ±3).
  const QPoly p = qp({23, -23, 0, 0, 0, -1, 1});
  auto m = move_root_to_infinity(p, 1, {dp(2, 3, 1), dp(2, -3, 2)});
  ASSERT_TRUE(m);
  EXPECT_EQ(qpoly_degree(m->poly), 5);
  ASSERT_EQ(m->points.size(), 2u);
  for (const DivisorPoint& pt : m->points) EXPECT_EQ(pt.y * pt.y, qpoly_eval(m->poly, pt.x));
  EXPECT_EQ(m->points[0], dp(1, 3, 1));  // X = 1/(2 − 1), Y = 3·X³
}

TEST(CurveMoveRoot, RationalPowers) {
  EXPECT_EQ(rational_pow(2, -3), mpq_class(1, 8));
  EXPECT_EQ(rational_pow(0, 0), 1);
  EXPECT_EQ(rational_pow(mpq_class(-2, 3), 3), mpq_class(-8, 27));
  EXPECT_EQ(rational_pow(1, INT64_MIN), 1);
  auto zero = rational_pow(0, -1);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().code(), "E-INT-002");
  auto huge = rational_pow(2, INT64_MIN);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().code(), "E-INT-001");
}

struct GenusCase {
  int64_t n;
  QPoly p;
  std::optional<uint64_t> genus;
};

class CurveGenus : public ::testing::TestWithParam<GenusCase> {};

TEST_P(CurveGenus, OfSuperellipticCurves) {
  EXPECT_EQ(superelliptic_genus(GetParam().n, GetParam().p), GetParam().genus);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, CurveGenus,
    ::testing::Values(GenusCase{2, qp({0, -1, 0, 1}), 1}, GenusCase{2, qp({1, 0, 0, 0, 0, 1}), 2},
                      GenusCase{2, qp({1, 0, 0, 0, 0, 0, 1}), 2}, GenusCase{2, qp({1, 1}), 0},
                      GenusCase{2, qp({0, 0, -1, 1}), std::nullopt},  // x²(x − 1)
                      GenusCase{3, qp({1, 0, 0, 1}), 1}, GenusCase{3, qp({1, 0, 0, 0, 1}), 3},
                      GenusCase{1, qp({1, 0, 0, 1}), std::nullopt}, GenusCase{0, qp({1, 0, 0, 1}), std::nullopt},
                      GenusCase{-2, qp({1, 0, 0, 1}), std::nullopt}, GenusCase{2, qp({7}), std::nullopt},
                      GenusCase{2, {}, std::nullopt}, GenusCase{2, qp({1, 0, 0, 1, 0, 0}), 1},
                      // (n − 1)(d − 1) past 2^63, computed without overflow.
                      GenusCase{INT64_MAX, qp({1, 0, 0, 1}), uint64_t(INT64_MAX) - 1}));

TEST(CurveGenus, Notes) {
  EXPECT_EQ(genus_note(qp({1, 0, 0, 1})), "on y² = P, deg P = 3 squarefree ⇒ genus 1");
  const std::string open =
      ", genus not determined (P is not squarefree, so ⌊(deg P − 1)/2⌋ does not describe the normalised curve)";
  EXPECT_EQ(genus_note(qp({0, 0, -1, 1})), "on y² = P, deg P = 3" + open);
  EXPECT_EQ(genus_note({}), "on y² = P, deg P = -1" + open);
}
