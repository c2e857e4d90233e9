/*
 * Checks the arithmetic of divisor classes on y² = f(x), over F_p and over Q, against group orders
 * the test works out for itself. Small helpers count the points of the curve by brute force over
 * F_p and F_p² and turn the counts into #J(F_p), which must then kill randomly drawn classes. The
 * other tests pin down known orders and multiples, the refusal of bad curves and points, the size
 * cap over Q and the stop at a step budget.
 */
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/jacobian.hpp"

using namespace quorvane;

namespace {

using Coeffs = std::vector<uint64_t>;

// For valid curves only; refusals are tested on fp_curve directly.
FpCurve fp_curve_of(uint64_t p, const Coeffs& f) {
  auto c = fp_curve(modp_poly(p, f));
  EXPECT_TRUE(c);
  return std::move(*c);
}

FpDivisor fp_point(const FpCurve& c, uint64_t x, uint64_t y) {
  auto d = mumford_point(c, x, y);
  EXPECT_TRUE(d);
  return std::move(*d);
}

// The reduced pair (u, v) is unique to its class, so equal coefficients mean equal classes.
bool same(const FpDivisor& a, const FpDivisor& b) {
  return modp_coeffs(a.u) == modp_coeffs(b.u) && modp_coeffs(a.v) == modp_coeffs(b.v);
}

// Horner's rule from the leading coefficient down, with f stored lowest degree first. For x⁵ + 3x
// + 1 at x = 2 modulo 7, acc runs 1, 2, 4, 1, 5, 4.
uint64_t eval(const Coeffs& f, uint64_t x, uint64_t p) {
  uint64_t acc = 0;
  for (size_t i = f.size(); i-- > 0;) acc = (acc * x + f[i]) % p;
  return acc;
}

// a must already be reduced below p, since it is compared with a residue.
bool is_square_mod(uint64_t a, uint64_t p) {
  for (uint64_t y = 0; y < p; ++y)
    if (y * y % p == a) return true;
  return false;
}

// The field with p² elements as pairs a + b·t, t² = r for a non-residue r:
// enough to count the points of a curve over F_p² in the test itself.
struct Fp2 {
  uint64_t p, r;
  using E = std::pair<uint64_t, uint64_t>;
  // (a + b·t)(c + d·t) = (ac + r·bd) + (ad + bc)·t, because t² = r.
  E mul(E a, E b) const {
    return {(a.first * b.first + r * (a.second * b.second % p)) % p, (a.first * b.second + a.second * b.first) % p};
  }
  E pow(E a, uint64_t e) const {
    E out{1, 0};
    for (; e; e >>= 1, a = mul(a, a))
      if (e & 1) out = mul(out, a);
    return out;
  }
  // 1 + χ(f(x)) summed over x, plus the point at infinity.
  uint64_t count(const Coeffs& f) const {
    uint64_t n = 1;
    for (uint64_t a = 0; a < p; ++a)
      for (uint64_t b = 0; b < p; ++b) {
        E v{0, 0};
        // Horner's rule again; the coefficients lie in F_p, so each is added to the first
        // component alone.
        for (size_t i = f.size(); i-- > 0;) v = mul(v, {a, b}), v.first = (v.first + f[i]) % p;
        // A zero value gives the single point y = 0. A nonzero one is a square, with two roots y,
        // exactly when its power (p² − 1)/2 is 1 (Euler's criterion); for p = 7 the exponent is
        // 24.
        if (v == E{0, 0}) n += 1;
        else if (pow(v, (p * p - 1) / 2) == E{1, 0}) n += 2;
      }
    return n;
  }
};

// #C(F_p) for the projective curve y² = f, f of odd degree.
uint64_t count_fp(const Coeffs& f, uint64_t p) {
  uint64_t n = 1;
  for (uint64_t x = 0; x < p; ++x)
    for (uint64_t y = 0; y < p; ++y) n += (y * y % p == eval(f, x, p));
  return n;
}

// #J(F_p) from point counts: #E(F_p) in genus 1, (N1² + N2)/2 − p in genus 2.
uint64_t jacobian_order(const Coeffs& f, uint64_t p) {
  const uint64_t n1 = count_fp(f, p);
  // Four coefficients mean a cubic, genus 1; everything else is treated as genus 2.
  if (f.size() == 4) return n1;
  // The search starts at 2 because 1 is a square, and it ends for odd p, where half the nonzero
  // residues are non-squares. Modulo 7, 2 = 3² is passed over and r = 3.
  uint64_t r = 2;
  while (is_square_mod(r, p)) ++r;
  const uint64_t n2 = Fp2{p, r}.count(f);
  // For x⁵ + 3x + 1 modulo 3, N1 = 4 and N2 = 10 give 26/2 − 3 = 10, a multiple of the order 5
  // expected for (0, 1) below.
  return (n1 * n1 + n2) / 2 - p;
}

std::vector<std::pair<uint64_t, uint64_t>> affine_points(const Coeffs& f, uint64_t p) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (uint64_t x = 0; x < p; ++x)
    for (uint64_t y = 0; y < p; ++y)
      if (y * y % p == eval(f, x, p)) out.emplace_back(x, y);
  return out;
}

}  // namespace

struct GroupCase {
  Coeffs f;
  uint64_t p;
};

class CurveJacobianGroup : public ::testing::TestWithParam<GroupCase> {};

// #J(F_p), counted independently from the points of the curve, kills every
// class; sums of one and two points are checked, with the group axioms on the way.
TEST_P(CurveJacobianGroup, OrderFromPointCountsKillsRandomClasses) {
  const auto& [f, p] = GetParam();
  const FpCurve c = fp_curve_of(p, f);
  const uint64_t order = jacobian_order(f, p);
  const auto pts = affine_points(f, p);
  ASSERT_GE(pts.size(), 2u);
  // A seed fixed by the case makes each run repeat the same generator output.
  std::mt19937 rng(uint32_t(p * 131 + f.size()));
  std::uniform_int_distribution<size_t> pick(0, pts.size() - 1);
  // The three points are drawn independently, so equal or opposite ones can meet and exercise
  // doubling and cancellation too.
  for (int trial = 0; trial < 12; ++trial) {
    const auto [x1, y1] = pts[pick(rng)];
    const auto [x2, y2] = pts[pick(rng)];
    const auto [x3, y3] = pts[pick(rng)];
    const FpDivisor a = fp_point(c, x1, y1), b = fp_point(c, x2, y2), e = fp_point(c, x3, y3);
    const FpDivisor ab = cantor_add(c, a, b);
    EXPECT_TRUE(same(ab, cantor_add(c, b, a)));
    EXPECT_TRUE(same(cantor_add(c, ab, e), cantor_add(c, a, cantor_add(c, b, e))));
    EXPECT_TRUE(is_identity(cantor_add(c, ab, mumford_neg(c, ab))));
    EXPECT_TRUE(same(cantor_add(c, ab, fp_identity(c)), ab));
    EXPECT_TRUE(is_identity(mumford_mul(c, order, ab))) << "p = " << p << ", #J = " << order;
    EXPECT_TRUE(is_identity(mumford_mul(c, order, a)));
    // Double and add against repeated addition.
    FpDivisor sum = fp_identity(c);
    // At the top of each turn sum is k times ab, starting from the identity for k = 0.
    for (uint64_t k = 0; k < 7; ++k) {
      EXPECT_TRUE(same(mumford_mul(c, k, ab), sum)) << k;
      sum = cantor_add(c, sum, ab);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SmallPrimes, CurveJacobianGroup,
                         ::testing::Values(GroupCase{{1, 3, 0, 0, 0, 1}, 3}, GroupCase{{1, 3, 0, 0, 0, 1}, 7},
                                           GroupCase{{1, 3, 0, 0, 0, 1}, 11}, GroupCase{{1, 0, 0, 0, 0, 1}, 13},
                                           GroupCase{{2, 5, 0, 1, 4, 1}, 17}, GroupCase{{1, 0, 0, 1}, 7},
                                           GroupCase{{6, 1, 0, 1}, 19}));

TEST(CurveJacobian, OrdersOfTheClassOfAPoint) {
  // (0, 1) − ∞ on y² = x⁵ + 3x + 1 modulo 3, 5, 7, 11.
  const Coeffs f{1, 3, 0, 0, 0, 1};
  const std::pair<uint64_t, uint64_t> expected[] = {{3, 5}, {5, 13}, {7, 81}, {11, 44}};
  for (const auto& [p, order] : expected) {
    const FpCurve c = fp_curve_of(p, f);
    const FpDivisor d = fp_point(c, 0, 1);
    // k is the least positive multiple that reaches the identity; the loop ends because the group
    // is finite.
    FpDivisor m = d;
    uint64_t k = 1;
    while (!is_identity(m)) m = cantor_add(c, m, d), ++k;
    EXPECT_EQ(k, order) << p;
    // By Lagrange's theorem the order of an element divides the order of the group.
    EXPECT_EQ(jacobian_order(f, p) % order, 0u) << p;
  }
}

TEST(CurveJacobian, ClassOfOrderFiveOnXFifthPlusOne) {
  // Modulo 7: 2·((0, 1) − ∞) = (X², 1).
  const FpCurve c = fp_curve_of(7, {1, 0, 0, 0, 0, 1});
  // v² ≡ f modulo u holds for the result: 1 ≡ X⁵ + 1 modulo X².
  const FpDivisor d2 = cantor_add(c, fp_point(c, 0, 1), fp_point(c, 0, 1));
  EXPECT_EQ(modp_coeffs(d2.u), (Coeffs{0, 0, 1}));
  EXPECT_EQ(modp_coeffs(d2.v), (Coeffs{1}));
  // Over Q: multiples 2 to 4 are (X², 1), (X², −1), (X, −1), and 5 is the identity.
  auto q = q_curve({1, 0, 0, 0, 0, 1});
  ASSERT_TRUE(q);
  auto d = mumford_point(*q, 0, 1);
  ASSERT_TRUE(d);
  const QPoly x2{0, 0, 1}, x1{0, 1};
  // The last pair, u = 1 with v = 0 as an empty polynomial, is the identity.
  const std::vector<std::pair<QPoly, QPoly>> multiples{{x2, {1}}, {x2, {-1}}, {x1, {-1}}, {{1}, {}}};
  QDivisor m = *d;
  for (const auto& [u, v] : multiples) {
    m = cantor_add(*q, m, *d);
    EXPECT_EQ(m.u, u);
    EXPECT_EQ(m.v, v);
  }
  auto five = mumford_mul(*q, 5, *d);
  ASSERT_TRUE(five);
  EXPECT_TRUE(is_identity(*five));
  auto one = mumford_mul(*q, 1, *d);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->u, d->u);
  EXPECT_TRUE(is_identity(*mumford_mul(*q, 0, *d)));
  EXPECT_TRUE(is_identity(cantor_add(*q, *d, mumford_neg(*q, *d))));
}

TEST(CurveJacobian, WeierstrassPointsHaveOrderTwo) {
  const FpCurve c = fp_curve_of(7, {1, 0, 0, 0, 0, 1});  // (−1, 0) = (6, 0)
  // A point with y = 0 is its own negative, so doubling it gives the identity although the class
  // itself is not trivial.
  const FpDivisor w = fp_point(c, 6, 0);
  EXPECT_TRUE(modp_is_zero(w.v));
  EXPECT_FALSE(is_identity(w));
  EXPECT_TRUE(is_identity(cantor_add(c, w, w)));
}

TEST(CurveJacobian, MultiplesOverQAreCappedInSize) {
  // (1, 3) on y² = x⁵ + 3x + 5 has infinite order: the coefficients of its
  // multiples grow with k², so a huge k is refused, not computed.
  auto q = q_curve({5, 3, 0, 0, 0, 1});
  ASSERT_TRUE(q);
  auto d = mumford_point(*q, 1, 3);
  ASSERT_TRUE(d);
  auto big = mumford_mul(*q, mpz_class(1) << 200, *d);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), "E-INT-001");
}

TEST(CurveJacobian, CurvesAndPointsAreCheckedWhereTheyAreMade) {
  // In order: the zero polynomial, an even degree, a leading coefficient other than 1, and x²(x³ +
  // 1) with the double root 0.
  for (const Coeffs& f : {Coeffs{}, Coeffs{1, 0, 0, 0, 1}, Coeffs{1, 0, 0, 0, 0, 2}, Coeffs{0, 0, 1, 0, 0, 1}}) {
    auto c = fp_curve(modp_poly(7, f));
    ASSERT_FALSE(c) << f.size();
    EXPECT_EQ(c.error().code(), "E-INT-001");
  }
  EXPECT_FALSE(q_curve({}));
  EXPECT_FALSE(q_curve({1, 0, 0, 0, 0, 2}));
  EXPECT_FALSE(q_curve({0, 0, 1, 0, 0, 1}));
  const FpCurve c = fp_curve_of(7, {1, 0, 0, 0, 0, 1});
  // Off the curve: 2² = 4, but f(0) = 1.
  EXPECT_FALSE(mumford_point(c, 0, 2));
  auto q = q_curve({1, 0, 0, 0, 0, 1});
  ASSERT_TRUE(q);
  EXPECT_FALSE(mumford_point(*q, 1, 1));
}

TEST(CurveJacobian, ScalarMultiplicationStopsAtTheBudget) {
  const FpCurve c = fp_curve_of(199, {1, 3, 0, 0, 0, 1});
  const FpDivisor d = fp_point(c, 0, 1);
  auto steps = [&] {
    FpDivisor m = d;
    for (int i = 0; i < 20000; ++i) m = cantor_add(c, m, d);
  };
  // Run once without the small budget, so that the throw below can be put down to the budget
  // alone.
  steps();
  push_budget(Budget{.max_steps = 1});
  EXPECT_THROW(steps(), BudgetExhausted);
  // EXPECT_THROW does not end the test when it fails, so the budget is popped either way and does
  // not leak into later tests.
  pop_budget();
}
