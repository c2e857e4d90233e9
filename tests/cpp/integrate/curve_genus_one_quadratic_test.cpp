#include <gtest/gtest.h>

#include "integrate/algebraic/curves/genus_one_quadratic.hpp"

using namespace quorvane;

namespace {

QuadraticNumber eval(const QPoly& f, const QuadraticNumber& t) {
  QuadraticNumber v;
  for (auto c = f.rbegin(); c != f.rend(); ++c) v = v * t + QuadraticNumber(*c);
  return v;
}

struct PlacesCase {
  const char* name;
  QPoly p, factor;
  std::optional<long> k, d;  // absent: no places over Q(√d) with k > 0
};

class QuadraticPlacesTest : public ::testing::TestWithParam<PlacesCase> {};

}  // namespace

// The twist k is the least positive one (1 over a rational x, where y = ±ρ·√d itself) that makes P(θ)/k a square in Q(√d); every place lies on
// Y² = k·P and the residues of the four places sum to zero, conjugate places carrying conjugate residues.
TEST_P(QuadraticPlacesTest, TwistAndPlaces) {
  const PlacesCase& c = GetParam();
  const ConjugateResidue record{c.factor, {}, QPoly{mpq_class(1, 3), mpq_class(1)}, uint64_t(c.factor.size() - 1)};
  const auto out = quadratic_places(c.p, record);
  ASSERT_EQ(out.has_value(), c.k.has_value()) << c.name;
  if (!out) return;
  EXPECT_EQ(out->k, *c.k) << c.name;
  EXPECT_EQ(out->d, *c.d) << c.name;
  // Two places over a rational x, four over the roots of a quadratic.
  ASSERT_EQ(out->places.size(), 2 * (c.factor.size() - 1));
  QuadraticNumber total;
  for (const QuadraticPlace& pl : out->places) {
    EXPECT_EQ(eval(c.factor, pl.x), QuadraticNumber(0)) << c.name;
    EXPECT_EQ(pl.y * pl.y, QuadraticNumber(mpq_class(*c.k)) * eval(c.p, pl.x)) << c.name;
    total = total + pl.residue;
  }
  EXPECT_EQ(total, QuadraticNumber(0)) << c.name;
  EXPECT_EQ(out->places[1].residue, out->places[0].residue.conjugate()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    CurveGenusOneQuadratic, QuadraticPlacesTest,
    ::testing::Values(
        // P(±i) = 2: √2 is outside Q(i).
        PlacesCase{"x4p1_over_i", {1, 0, 0, 0, 1}, {1, 0, 1}, 2, -1},
        // √P(θ) = ±(θ + 2) inside Q(√3) at the roots of x² − 2x − 2.
        PlacesCase{"x3p2_inside", {2, 0, 0, 1}, {-2, -2, 1}, 1, 3},
        // P(θ) = 3 at the roots of x² + x + 1: 3 = −1·(√−3)², but only k = 3 is positive.
        PlacesCase{"x3p2_over_cube_roots_of_unity", {2, 0, 0, 1}, {1, 1, 1}, 3, -3},
        // P(θ) = −(θ² + 3θ + 2)² at the roots of x² + 6x + 6: only negative twists.
        PlacesCase{"x3p2_imaginary", {2, 0, 0, 1}, {6, 6, 1}, std::nullopt, std::nullopt},
        // P(1) = −4: y = ±2i over x = 1.
        PlacesCase{"x3m4xm1_imaginary_over_1", {-1, -4, 0, 1}, {-1, 1}, 1, -1},
        // P(3) = 14 > 0: the places over x = 3 have a real y, another route's.
        PlacesCase{"x3m4xm1_real_over_3", {-1, -4, 0, 1}, {-3, 1}, std::nullopt, std::nullopt},
        // A reducible factor is no quadratic field.
        PlacesCase{"reducible", {2, 0, 0, 1}, {-1, 0, 1}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurveGenusOneQuadratic, RationalPartHasNoPlaces) {
  const ConjugateResidue record{{1, 0, 1}, {1}, {1}, 2};
  EXPECT_FALSE(quadratic_places({1, 0, 0, 0, 1}, record));
}
