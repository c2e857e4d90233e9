// The numeric pieces of homotopy continuation that Python sees only through
// whole solves: hulls and mixed volumes (the origin added to every support),
// the polyhedral start cells, γ, and the complex linear solver.
#include <gtest/gtest.h>

#include <cmath>

#include "solver/homotopy_plan.hpp"
#include "solver/homotopy_shape.hpp"
#include "solver/polyhedral.hpp"
#include "solver/polyhedral_cells.hpp"

using namespace quorvane::solver;
using quorvane::ideal::Exponents;
using quorvane::ideal::GbPoly;

namespace {

using Term = std::pair<Exponents, mpq_class>;

GbPoly P(std::initializer_list<Term> terms) {
  GbPoly p = GbPoly::zero(2);
  for (const auto& [e, c] : terms) p = GbPoly::add(p, GbPoly::from_term(e, c));
  return p;
}

double modulus(Cx z) { return std::hypot(z.re, z.im); }

TEST(Polyhedral, HullDropsCollinearAndRepeatedPoints) {
  EXPECT_EQ(convex_hull_2d({{0, 0}, {1, 1}, {2, 2}, {3, 3}}), (std::vector<Point2>{{0, 0}, {3, 3}}));
  EXPECT_EQ(convex_hull_2d({{1, 1}, {1, 1}}), (std::vector<Point2>{{1, 1}}));
  EXPECT_EQ(convex_hull_2d({{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}}),
            (std::vector<Point2>{{0, 0}, {2, 0}, {2, 2}, {0, 2}}));
  EXPECT_TRUE(convex_hull_2d({}).empty());
}

TEST(Polyhedral, MixedVolumeCountsRootsOnTheAxes) {
  const GbPoly linear1 = P({{{1, 0}, 2}, {{0, 1}, 3}, {{0, 0}, 1}});
  const GbPoly linear2 = P({{{1, 0}, 1}, {{0, 1}, -1}, {{0, 0}, 5}});
  struct Case {
    GbPoly f1, f2;
    uint64_t mv;
    bool preferred;
  };
  const Case cases[] = {
      {linear1, linear2, 1, false},
      // x·y + x + 1 and x·y + y + 2: the hexagon P + Q has twice-area 6.
      {P({{{1, 1}, 1}, {{1, 0}, 1}, {{0, 0}, 1}}), P({{{1, 1}, 1}, {{0, 1}, 1}, {{0, 0}, 2}}), 2, true},
      // x·y + x and x·y + y + 2 keep the root (0, −2): the bound is still 2.
      {P({{{1, 1}, 1}, {{1, 0}, 1}}), P({{{1, 1}, 1}, {{0, 1}, 1}, {{0, 0}, 2}}), 2, true},
      {P({{{0, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 1}}), P({{{0, 0}, 1}, {{0, 1}, 1}, {{0, 2}, 1}}), 4, false},
      // x·y = 0 and x + y + 1 = 0 meet in (0, −1) and (−1, 0).
      {P({{{1, 1}, 1}}), P({{{1, 0}, 1}, {{0, 1}, 1}, {{0, 0}, 1}}), 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mixed_volume({c.f1, c.f2}), c.mv);
    EXPECT_EQ(polyhedral_preferred({c.f1, c.f2}), c.preferred);
  }
  EXPECT_FALSE(mixed_volume({linear1}).has_value());
  EXPECT_FALSE(mixed_volume({linear1, linear2, linear1}).has_value());
}

// Every cell lists |det| distinct points that solve its binomials, and the
// cells together hold exactly the mixed volume.
TEST(Polyhedral, StartCellsHoldTheMixedVolume) {
  const std::pair<GbPoly, GbPoly> systems[] = {
      {P({{{1, 1}, 1}, {{1, 0}, 1}}), P({{{1, 1}, 1}, {{0, 1}, 1}, {{0, 0}, 2}})},
      // Edge directions with a common factor: the points must not repeat.
      {P({{{4, 2}, 3}, {{0, 0}, -1}, {{1, 0}, 1}}), P({{{0, 4}, 1}, {{2, 0}, -2}, {{0, 0}, 1}})},
      {P({{{3, 2}, 1}, {{1, 0}, 2}, {{0, 0}, -3}}), P({{{1, 1}, 1}, {{0, 0}, -1}})},
  };
  for (const auto& [f1, f2] : systems) {
    const uint64_t mv = *mixed_volume({f1, f2});
    auto start = polyhedral_start(f1, f2, mv, 31415926535897ULL);
    ASSERT_TRUE(start.has_value());
    uint64_t total = 0;
    for (const auto& cell : start->cells) {
      const CellHomotopy h(start->system, cell);
      const auto& pts = cell.start_points;
      for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_LT(norm_inf(h.residual(pts[i], 0)), 1e-9 * h.term_scale(pts[i], 0));
        for (size_t j = 0; j < i; ++j)
          EXPECT_GT(norm_inf({pts[i][0] - pts[j][0], pts[i][1] - pts[j][1]}), 1e-6);
      }
      total += cell.start_points.size();
    }
    EXPECT_EQ(total, mv);
  }
}

TEST(Homotopy, GammaIsFixedBySeed) {
  const Cx g = homotopy_gamma(31415926535897ULL);
  EXPECT_EQ(g.re, homotopy_gamma(std::nullopt).re);
  EXPECT_EQ(g.im, homotopy_gamma(std::nullopt).im);
  EXPECT_NEAR(modulus(g), 1.0, 1e-15);
  EXPECT_NE(g.re, homotopy_gamma(7).re);
}

TEST(Homotopy, LinearSolveAndSingularity) {
  CxMat a = {{{0, 0}, {2, 0}}, {{1, 1}, {0, 0}}};
  CxVec b = {{4, 0}, {2, 0}};
  ASSERT_TRUE(homotopy_linear_solve(a, b));
  EXPECT_NEAR(b[0].re, 1.0, 1e-15);
  EXPECT_NEAR(b[0].im, -1.0, 1e-15);
  EXPECT_NEAR(b[1].re, 2.0, 1e-15);
  CxMat s = {{{1, 0}, {2, 0}}, {{2, 0}, {4, 0}}};
  CxVec c = {{1, 0}, {1, 0}};
  EXPECT_FALSE(homotopy_linear_solve(s, c));
  CxMat n = {{{NAN, 0}}};
  CxVec d = {{1, 0}};
  EXPECT_FALSE(homotopy_linear_solve(n, d));
}

// x − g(y) and h(y) in lex: the shape form, whatever order the basis lists
// them in; a term mixing x with y, a second eliminant or a missing slot is
// no shape form, and the unit ideal has the eliminant 1.
TEST(HomotopyShape, ReadsOnlyTheShapeForm) {
  const GbPoly x_minus_g = P({{{1, 0}, 2}, {{0, 2}, -1}, {{0, 0}, 3}});  // 2x − y² + 3
  const GbPoly h = P({{{0, 3}, 1}, {{0, 0}, -2}});                        // y³ − 2
  for (const auto& basis : {std::vector{x_minus_g, h}, std::vector{h, x_minus_g}}) {
    const auto shape = shape_form(basis, 2, 2);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->back[0], (std::vector<mpq_class>{mpq_class(-3, 2), 0, mpq_class(1, 2)}));
    EXPECT_EQ(shape->back[1], (std::vector<mpq_class>{0, 1}));
    EXPECT_EQ(shape->eliminant.terms.size(), 2u);
  }
  const GbPoly mixed = P({{{1, 0}, 2}, {{1, 1}, 1}, {{0, 0}, -1}});  // 2x + x·y − 1
  EXPECT_FALSE(shape_form({mixed, h}, 2, 2).has_value());
  EXPECT_FALSE(shape_form({h, h}, 2, 2).has_value());
  EXPECT_FALSE(shape_form({h}, 2, 2).has_value());
  const auto unit = shape_form({P({{{0, 0}, 5}})}, 2, 2);
  ASSERT_TRUE(unit.has_value());
  EXPECT_EQ(unit->eliminant.terms.size(), 1u);
  EXPECT_EQ(unit->eliminant.terms.begin()->first, (Exponents{0}));
}

}  // namespace
