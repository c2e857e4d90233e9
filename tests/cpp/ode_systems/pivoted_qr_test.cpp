#include <gtest/gtest.h>

#include "ode_systems/pivoted_qr.hpp"

using namespace quorvane;

namespace {

TEST(PivotedQr, SolvesOverdeterminedSystemsAndTellsTheRank) {
  // Three consistent equations in two unknowns: x = 1, y = -2.
  const LeastSquares full = pivoted_least_squares({1, 1, 1, -1, 2, 1}, {-1, 3, 0}, 3, 2, 1e-12);
  EXPECT_EQ(full.rank, 2u);
  EXPECT_NEAR(full.x[0], 1, 1e-14);
  EXPECT_NEAR(full.x[1], -2, 1e-14);
  // The second column is twice the first: rank 1, the minimal pivoted answer.
  const LeastSquares deficient = pivoted_least_squares({1, 2, 2, 4, 3, 6}, {2, 4, 6}, 3, 2, 1e-12);
  EXPECT_EQ(deficient.rank, 1u);
  EXPECT_NEAR(deficient.x[0] + 2 * deficient.x[1], 2, 1e-13);
  // A zero matrix has rank 0 and the zero answer.
  const LeastSquares zero = pivoted_least_squares({0, 0, 0, 0}, {1, 1}, 2, 2, 1e-12);
  EXPECT_EQ(zero.rank, 0u);
  EXPECT_EQ(zero.x, std::vector<double>({0, 0}));
}

}  // namespace
