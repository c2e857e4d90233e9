#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrate/algebraic/curves/genus_one.hpp"
#include "integrate/algebraic/curves/weierstrass.hpp"
#include "kernel/pool.hpp"
#include "poly/qpoly.hpp"

using namespace quorvane;

namespace {

QPoly poly(std::vector<long> c) {
  QPoly p;
  for (long a : c) p.emplace_back(a);
  return p;
}

mpq_class j_of(const EllipticCurve& e) {
  const mpq_class a3 = 4 * e.a * e.a * e.a;
  return 1728 * a3 / (a3 + 27 * e.b * e.b);
}

// The j-invariant of y² = αx⁴ + βx³ + γx² + δx + ε from the classical
// invariants I and J of the binary quartic: independent of any model.
mpq_class j_of_quartic(const QPoly& p0) {
  QPoly p = p0;
  p.resize(5);
  const mpq_class &e = p[0], &d = p[1], &c = p[2], &b = p[3], &a = p[4];
  const mpq_class I = 12 * a * e - 3 * b * d + c * c;
  const mpq_class J = 72 * a * c * e + 9 * b * c * d - 27 * a * d * d - 27 * e * b * b - 2 * c * c * c;
  const mpq_class i3 = 4 * I * I * I;
  return 1728 * i3 / (i3 - J * J);
}

// Places (x, ±y) of y² = P with x = e/d, d ≤ 6, |e| ≤ 30, P(x) a nonzero square.
std::vector<PlaceResidue> rational_places(const QPoly& p) {
  std::vector<PlaceResidue> out;
  for (long d = 1; d <= 6; ++d) {
    for (long e = -30; e <= 30; ++e) {
      mpq_class x(e, d);
      x.canonicalize();
      if (x.get_den() != d) continue;
      const mpq_class v = qpoly_eval(p, x);
      if (v <= 0 || !mpz_perfect_square_p(v.get_num_mpz_t()) || !mpz_perfect_square_p(v.get_den_mpz_t())) continue;
      const mpq_class y(sqrt(v.get_num()), sqrt(v.get_den()));
      for (const mpq_class& s : {y, mpq_class(-y)}) out.push_back(PlaceResidue{s, x, mpq_class(1)});
    }
  }
  return out;
}

struct ModelCase {
  const char* name;
  std::vector<long> p;
  size_t min_places;
};

}  // namespace

TEST(Genus1Weierstrass, SearchesAndBuilders) {
  EXPECT_EQ(rational_root(poly({-8, 0, 0, 1})), mpq_class(2));
  EXPECT_EQ(rational_root(poly({0, 1, 0, 0, 1})), mpq_class(0));
  EXPECT_EQ(rational_root(poly({5})), std::nullopt);
  EXPECT_EQ(rational_root(QPoly{}), std::nullopt);
  EXPECT_EQ(rational_root(poly({-2, 0, 1})), std::nullopt);

  EXPECT_EQ(small_rational_point(poly({1, 0, 0, 0, 1})), (RationalPair{0, 1}));
  EXPECT_EQ(small_rational_point(poly({1, 0, 0, 1})), std::nullopt);
  // x = −1 is the first abscissa of the search with a square value, 1 + 3 = 4.
  EXPECT_EQ(small_rational_point(poly({3, 0, 0, 0, 1})), (RationalPair{-1, 2}));

  const auto m = cubic_to_weierstrass(poly({0, -1, 0, 1}));
  ASSERT_TRUE(m);
  EXPECT_EQ(std::vector<mpq_class>({m->a, m->b, m->c3, m->c2}), std::vector<mpq_class>({-1, 0, 1, 0}));
  EXPECT_EQ(cubic_to_weierstrass(poly({0, 0, 0, 1})), std::nullopt);
  EXPECT_EQ(cubic_to_weierstrass(poly({1, 0, 1})), std::nullopt);

  EXPECT_EQ(quartic_root_to_cubic(poly({-2, 2, 0, -1, 1}), 1), poly({1, 3, 3, 3}));
  EXPECT_EQ(quartic_root_to_cubic(poly({-2, 2, 0, -1, 1}), 2), std::nullopt);

  const auto k = quartic_point_to_cubic(poly({1, 0, 0, 0, 1}), 0, 1);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->k, poly({0, 8, 0, -8}));
  const auto km = cubic_to_weierstrass(k->k);
  ASSERT_TRUE(km);
  EXPECT_EQ(km->curve().a, -64);
  EXPECT_EQ(km->curve().b, 0);
  EXPECT_EQ(quartic_point_to_cubic(poly({1, 0, 0, 0, 1}), 0, 2), std::nullopt);
}

const ModelCase kModels[] = {
    {"cubic x³ + 1", {1, 0, 0, 1}, 4},
    {"cubic 4x³ − 3x² + 1, c₂ ≠ 0 and c₃ ≠ 1", {1, 0, -3, 4}, 4},
    {"quartic with the root 0", {0, 3, 0, 0, 1}, 8},
    {"quartic with the root 1", {-2, 2, 0, -1, 1}, 2},
    {"quartic without a rational root", {-71, -96, 10, 0, 1}, 4},
    {"quartic x⁴ + 1", {1, 0, 0, 0, 1}, 0},
};

// The model has the curve's j-invariant, every rational place lands on it,
// and the back-map returns the place.
TEST(Genus1Weierstrass, ModelsMapPlacesAndBack) {
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.name);
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const QPoly p = poly(c.p);
    const ExprId pe = pool.integer_i32(0);
    const auto model = genus_one_model(p, x, pe, pool);
    ASSERT_TRUE(model);
    EXPECT_EQ(j_of(model->curve), j_of_quartic(p));
    size_t returned = 0;
    for (const PlaceResidue& pl : rational_places(p)) {
      const auto image = model->place(pl);
      ASSERT_TRUE(image) << pl.x << ", " << pl.y;
      ASSERT_TRUE(ec_on_curve(model->curve, *image));
      if (!*image) continue;
      const auto back = model->back(**image);
      if (!back) continue;
      EXPECT_EQ(*back, (RationalPair{pl.x, pl.y}));
      ++returned;
    }
    EXPECT_GE(returned, c.min_places);
  }
}

// The places at infinity of a quartic with a square leading coefficient are
// rational and land on the model; with an irrational √(leading coefficient)
// they have no rational image.
TEST(Genus1Weierstrass, PlacesAtInfinityOfQuartics) {
  for (const auto& c : {std::vector<long>{0, 3, 0, 0, 1}, std::vector<long>{-71, -96, 10, 0, 1}}) {
    ExprPool pool;
    const ExprId x = pool.symbol("x", Domain::Real);
    const QPoly p = poly(c);
    const auto model = genus_one_model(p, x, pool.integer_i32(0), pool);
    ASSERT_TRUE(model);
    for (uint64_t branch : {0u, 1u}) {
      PlaceResidue pl{0, 0, 1, branch, 1, true};
      const auto image = model->place(pl);
      ASSERT_TRUE(image);
      EXPECT_TRUE(*image);
      EXPECT_TRUE(ec_on_curve(model->curve, *image));
    }
  }
  ExprPool pool;
  const ExprId x = pool.symbol("x", Domain::Real);
  const auto model = genus_one_model(poly({-2, 0, 0, 0, 2}), x, pool.integer_i32(0), pool);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->place(PlaceResidue{0, 0, 1, 0, 1, true}), std::nullopt);
}

// Sample points lie where P > 0, on both sides of the origin when P is
// positive there, and away from the poles of the integrand.
TEST(Genus1Weierstrass, SamplePointsWhereTheRadicandIsPositive) {
  const QPoly p = poly({-71, -96, 10, 0, 1});
  const std::vector<RatFn> integrand{RatFn{}, RatFn::make(poly({0, 1}), p)};
  const auto pts = genus_one_sample_points(p, integrand, {-4.0});
  size_t negative = 0, positive = 0;
  for (double t : pts) {
    EXPECT_GT(qpoly_eval(p, mpq_class(t)), 0) << t;
    EXPECT_GT(std::abs(t + 4.0), 1e-3);
    (t < 0 ? negative : positive) += 1;
  }
  EXPECT_GE(negative, 3u);
  EXPECT_GE(positive, 3u);
  // Positive only on a short interval far from the origin: (10, 11).
  const QPoly narrow = qpoly_mul(poly({-10, 1}), poly({11, -1}));
  const QPoly quartic = qpoly_mul(narrow, poly({1, 0, 1}));
  const auto inner = genus_one_sample_points(quartic, {RatFn{}, RatFn::from_int(1)}, {});
  EXPECT_GE(inner.size(), size_t(kGenusOneCheckPoints));
  for (double t : inner) EXPECT_GT(qpoly_eval(quartic, mpq_class(t)), 0) << t;
}
