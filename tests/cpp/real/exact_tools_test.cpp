// The exact tools under the positivity engine and the CAD: continued-fraction
// rounding, the exact L·D·Lᵀ test of semidefiniteness, the simplex method, and
// signs at algebraic points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "real/algebraic.hpp"
#include "real/lp.hpp"
#include "real/sos_linalg.hpp"
#include "real/sos_round.hpp"

namespace quorvane::real {
namespace {

// Expected values are continued-fraction convergents. For 1/√2 they run 0, 1, 2/3, 5/7, 12/17,
// 29/41, 70/99, so bound 64 stops at 29/41.
TEST(RationalizeF64, ConvergentsWithinTheBound) {
  struct Case {
    double x;
    // Largest denominator allowed, not an error bound: 0.5 under bound 1 gives 0 because 1/2 needs
    // denominator 2.
    int64_t bound;
    mpq_class want;
  };
  // Negative inputs mirror positive ones: −2.5 under bound 1 gives −2, whereas expanding from the
  // floor would give −3.
  const Case cases[] = {{0.5, 1, 0},         {0.5, 4, mpq_class(1, 2)},  {0.75, 1, 1},
                        {-2.5, 1, -2},       {-2.5, 4, mpq_class(-5, 2)}, {2.6, 1, 3},
                        {1.0 / 3, 1, 0},     {1.0 / 3, 4, mpq_class(1, 3)}, {0.1, 16, mpq_class(1, 10)},
                        {3.14159265, 1000, mpq_class(355, 113)},          {-0.0, 10, 0},
                        {2.00000000000001, 65536, 2}, {1.99999999999999, 1, 2}, {1e-14, 4, 0},
                        {0.7071067811865476, 64, mpq_class(29, 41)},
                        {0.7071067811865476, 4096, mpq_class(2378, 3363)}};
  for (const Case& c : cases) {
    auto r = rationalize_f64(c.x, c.bound);
    ASSERT_TRUE(r.has_value()) << c.x;
    EXPECT_EQ(*r, c.want) << c.x << " " << c.bound;
  }
  // Refusal is not limited to NaN and infinity; this finite value is too large.
  EXPECT_FALSE(rationalize_f64(2e15, 100).has_value());
  EXPECT_FALSE(rationalize_f64(std::nan(""), 10).has_value());
  EXPECT_FALSE(rationalize_f64(std::numeric_limits<double>::infinity(), 10).has_value());
}

TEST(SolveAffine, ParticularAndNullspace) {
  using M = QMatrix;
  auto s = solve_affine(M{{1, 1}}, {1});
  ASSERT_TRUE(s.has_value());
  // The free unknown y is set to 0 in the particular solution and to 1 in its nullspace vector.
  EXPECT_EQ(s->particular, (QVector{1, 0}));
  ASSERT_EQ(s->nullspace.size(), 1u);
  EXPECT_EQ(s->nullspace[0], (QVector{-1, 1}));
  // The second row doubles the first but 3 ≠ 2·1, so no solution exists.
  EXPECT_FALSE(solve_affine(M{{1, 1}, {2, 2}}, {1, 3}).has_value());
  auto empty = solve_affine(M{}, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->particular.empty() && empty->nullspace.empty());
}

// Each pair (d, v) contributes d·v·vᵀ, and the contributions sum to the matrix.
TEST(LdlPsd, PivotsAndRefusals) {
  using M = QMatrix;
  auto f = ldl_psd(M{{2, 0}, {0, 3}});
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->size(), 2u);  // the larger diagonal entry first
  EXPECT_EQ((*f)[0].first, 3);
  EXPECT_EQ((*f)[0].second, (QVector{0, 1}));
  EXPECT_EQ((*f)[1].first, 2);
  auto g = ldl_psd(M{{1, 1}, {1, 2}});
  ASSERT_TRUE(g.has_value() && g->size() == 2u);
  // Pivoting on 2 gives v = (1/2, 1) and leaves 1 − 2·(1/2)² = 1/2 as the second pivot.
  EXPECT_EQ((*g)[0].first, 2);
  EXPECT_EQ((*g)[0].second, (QVector{mpq_class(1, 2), 1}));
  EXPECT_EQ((*g)[1].first, mpq_class(1, 2));
  // Zero pivots yield no pair, so the list length is the rank.
  EXPECT_EQ(ldl_psd(M{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}})->size(), 1u);
  // After pivot 1 the remainder is 1 − 2² = −3, hence the refusal.
  EXPECT_FALSE(ldl_psd(M{{1, 2}, {2, 1}}).has_value());
  // A zero diagonal with a nonzero entry beside it is indefinite: (1, −1) gives −2.
  EXPECT_FALSE(ldl_psd(M{{0, 1}, {1, 0}}).has_value());
  EXPECT_TRUE(ldl_psd(M{{0, 0}, {0, 0}})->empty());
}

TEST(LinearProgram, OptimumInfeasibleUnbounded) {
  // min x + y with x + 2y = 4, x - y >= -1: y is pushed to its bound 5/3.
  LinearProgram lp = LinearProgram::with_vars(2);
  lp.cost = {1, 1};
  lp.rows.push_back({{1, 2}, LpRelation::Eq, 4});
  lp.rows.push_back({{1, -1}, LpRelation::Ge, -1});
  // Substituting x = 4 − 2y turns the cost into 4 − y and the inequality into y ≤ 5/3.
  auto x = lp.solve();
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ((*x)[0], mpq_class(2, 3));
  EXPECT_EQ((*x)[1], mpq_class(5, 3));
  LinearProgram bad = LinearProgram::with_vars(1);
  // Infeasible only because variables are implicitly nonnegative.
  bad.rows.push_back({{1}, LpRelation::Eq, -1});
  EXPECT_EQ(bad.solve().error(), LpError::Infeasible);
  LinearProgram open = LinearProgram::with_vars(1);
  open.cost = {-1};
  open.rows.push_back({{1}, LpRelation::Ge, 0});
  EXPECT_EQ(open.solve().error(), LpError::Unbounded);
}

TEST(Algebraic, ExactSignsAtSqrtTwo) {
  // √2 in (1, 3/2): x − 3/2 < 0, x² − 2 = 0, 10000x − 14142 > 0 (√2 = 1.41421…).
  RealAlg a{QPoly{-2, 0, 1}, 1, mpq_class(3, 2)};
  // Coefficients ascend, so this is x − 3/2.
  EXPECT_EQ(sign_at(a, QPoly{mpq_class(-3, 2), 1}), -1);
  EXPECT_EQ(sign_at(a, QPoly{-2, 0, 1}), 0);
  EXPECT_EQ(sign_at(a, QPoly{-14142, 10000}), 1);
  // 10000·√2 is about 14142.14, so one unit more in the constant flips the sign.
  EXPECT_EQ(sign_at(a, QPoly{-14143, 10000}), -1);
}

}  // namespace
}  // namespace quorvane::real
