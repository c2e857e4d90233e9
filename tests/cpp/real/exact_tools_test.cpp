// The exact tools under the positivity engine and the CAD: continued-fraction
// rounding, the exact L·D·Lᵀ test of semidefiniteness, the simplex method, and
// signs at algebraic points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "real/algebraic.hpp"
#include "real/lp.hpp"
#include "real/sos_float.hpp"
#include "real/sos_psd.hpp"

namespace quorvane::real {
namespace {

TEST(FloatToRational, ConvergentsWithinTheBound) {
  EXPECT_EQ(*float_to_rational_cf(0.5, 2), mpq_class(1, 2));
  EXPECT_EQ(*float_to_rational_cf(-0.75, 100), mpq_class(-3, 4));
  EXPECT_EQ(*float_to_rational_cf(0.1, 5), mpq_class(0));
  EXPECT_EQ(*float_to_rational_cf(0.1, 10), mpq_class(1, 10));
  EXPECT_EQ(*float_to_rational_cf(0.5, 1), mpq_class(0));
  EXPECT_FALSE(float_to_rational_cf(1e16, 100).has_value());
  EXPECT_FALSE(float_to_rational_cf(0.3, 0).has_value());
  EXPECT_FALSE(float_to_rational_cf(std::nan(""), 10).has_value());
  EXPECT_FALSE(float_to_rational_cf(std::numeric_limits<double>::infinity(), 10).has_value());
  EXPECT_EQ(*float_to_rational_cf(-0.0, 10), mpq_class(0));
}

TEST(LdlPsd, AcceptsSemidefiniteRefusesIndefinite) {
  using M = std::vector<std::vector<mpq_class>>;
  // The all-ones matrix is PSD of rank one; a zero pivot with a non-zero row is not.
  auto f = ldl_psd(M{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->second.size(), 1u);
  EXPECT_FALSE(ldl_psd(M{{0, 1}, {1, 0}}).has_value());
  EXPECT_FALSE(ldl_psd(M{{1, 2}, {2, 1}}).has_value());
  EXPECT_TRUE(ldl_psd(M{{2, 1}, {1, 2}}).has_value());
}

TEST(LinearProgram, OptimumInfeasibleUnbounded) {
  // min x + y with x + 2y = 4, x - y >= -1: y is pushed to its bound 5/3.
  LinearProgram lp = LinearProgram::with_vars(2);
  lp.cost = {1, 1};
  lp.rows.push_back({{1, 2}, LpRelation::Eq, 4});
  lp.rows.push_back({{1, -1}, LpRelation::Ge, -1});
  auto x = lp.solve();
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ((*x)[0], mpq_class(2, 3));
  EXPECT_EQ((*x)[1], mpq_class(5, 3));
  LinearProgram bad = LinearProgram::with_vars(1);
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
  EXPECT_EQ(sign_at(a, QPoly{mpq_class(-3, 2), 1}), -1);
  EXPECT_EQ(sign_at(a, QPoly{-2, 0, 1}), 0);
  EXPECT_EQ(sign_at(a, QPoly{-14142, 10000}), 1);
  EXPECT_EQ(sign_at(a, QPoly{-14143, 10000}), -1);
}

}  // namespace
}  // namespace quorvane::real
