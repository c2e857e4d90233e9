/*
 * Checks the lattice reduction against a slow reference procedure written out here in exact
 * rational arithmetic. Seeded random bases and knapsack-shaped bases go through both, and the
 * resulting rows must be equal, not merely span the same lattice. A last test covers refused
 * input, the rounding boundary and cancellation, which works through a shared flag that has to be
 * cleared again.
 */
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.hpp"
#include "lattice/lll.hpp"

using namespace quorvane;

namespace {

// The textbook procedure: Gram–Schmidt recomputed from scratch before every
// decision. The reduction keeps its data up to date instead; both must agree
// row for row, also on dependent and zero rows.
std::vector<LatticeRow> reference_lll(std::vector<LatticeRow> b, const mpq_class& delta) {
  // At least one row is required, because the width is read from b[0].
  const size_t n = b.size(), m = b[0].size();
  std::vector<mpq_class> B(n);
  std::vector<std::vector<mpq_class>> mu(n, std::vector<mpq_class>(n));
  auto gram_schmidt = [&] {
    std::vector<std::vector<mpq_class>> star(n, std::vector<mpq_class>(m));
    for (size_t i = 0; i < n; ++i) {
      std::vector<mpq_class> v(b[i].begin(), b[i].end());
      for (size_t j = 0; j < i; ++j) {
        mu[i][j] = 0;
        // A dependent earlier row has a zero orthogonal part; its coefficient stays 0, since
        // dividing by B[j] is impossible.
        if (B[j] == 0) continue;
        mpq_class dot = 0;
        for (size_t t = 0; t < m; ++t) dot += b[i][t] * star[j][t];
        mu[i][j] = dot / B[j];
        for (size_t t = 0; t < m; ++t) v[t] -= mu[i][j] * star[j][t];
      }
      star[i] = v;
      B[i] = 0;
      for (const auto& x : v) B[i] += x * x;
    }
  };
  size_t k = 1;
  while (k < n) {
    for (;;) {
      gram_schmidt();
      size_t j = k;
      // Scans j from k − 1 down for a coefficient larger than 1/2 in size. If there is none, the
      // last decrement wraps j to size_t(-1), which the next test reads as finished.
      while (j-- > 0 && !(B[j] != 0 && abs(2 * mu[k][j]) > 1)) {
      }
      if (j == size_t(-1)) break;
      // Rounds |μ| to the nearest integer as floor((2·num + den) / (2·den)): 3/2 gives floor(8/4)
      // = 2. The sign is restored afterwards.
      mpz_class num = 2 * abs(mu[k][j].get_num()) + mu[k][j].get_den(), q;
      mpz_fdiv_q(q.get_mpz_t(), num.get_mpz_t(), mpz_class(2 * mu[k][j].get_den()).get_mpz_t());
      if (mu[k][j] < 0) q = -q;
      for (size_t t = 0; t < m; ++t) b[k][t] -= q * b[j][t];
    }
    gram_schmidt();
    // The Lovász condition. A zero B[k] behind a nonzero B[k − 1] fails it while δ > 1/4, because
    // μ² is at most 1/4 by now, so dependent rows move to the front.
    if (B[k - 1] == 0 || B[k] >= (delta - mu[k][k - 1] * mu[k][k - 1]) * B[k - 1]) {
      ++k;
    } else {
      std::swap(b[k], b[k - 1]);
      // The swap may break the condition for the pair before, so k steps back, but not below 1
      // because row k − 1 is read.
      k = std::max<size_t>(k - 1, 1);
    }
  }
  return b;
}

TEST(Lll, AgreesWithRecomputedGramSchmidtOnRandomBases) {
  std::mt19937_64 rng(132);
  for (int trial = 0; trial < 150; ++trial) {
    // Two to six rows in one to five columns: a basis with more rows than columns is dependent
    // even without the rows forced below.
    const size_t n = 2 + rng() % 5, m = 1 + rng() % 5;
    std::vector<LatticeRow> rows(n, LatticeRow(m));
    for (auto& row : rows)
      for (auto& x : row) x = long(rng() % 41) - 20;
    if (trial % 5 == 0) rows[rng() % n] = LatticeRow(m, 0);                // a zero row
    if (trial % 7 == 0) rows[rng() % n] = rows[rng() % n];                 // a repeated row
    const mpq_class delta = trial % 3 == 0 ? mpq_class(99, 100) : mpq_class(3, 4);
    auto got = lll_reduce_rows(rows, delta);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, reference_lll(rows, delta)) << "trial " << trial;
  }
}

TEST(Lll, AgreesOnKnapsackLattices) {
  std::mt19937_64 rng(40);
  for (int trial = 0; trial < 4; ++trial) {
    const size_t n = 8;
    std::vector<LatticeRow> rows(n, LatticeRow(n + 1, 0));
    for (size_t i = 0; i < n; ++i) {
      rows[i][i] = 1;
      // The shift leaves 30-bit weights in the last column, next to an identity block.
      rows[i][n] = long(rng() >> 34);
    }
    EXPECT_EQ(*lll_reduce_rows_default(rows), reference_lll(rows, mpq_class(3, 4))) << "trial " << trial;
  }
}

TEST(Lll, RefusalsCarryTheirData) {
  EXPECT_EQ(lll_reduce_rows({}, mpq_class(3, 4)).error().coded().code, "E-LAT-001");
  auto mismatch = lll_reduce_rows({{1, 2}, {3}}, mpq_class(3, 4));
  EXPECT_EQ(mismatch.error().message(), "row 1 has length 1; expected ambient dimension 2");
  // Both ends of the interval 1/4 < δ < 1 are excluded.
  for (const mpq_class& d : {mpq_class(1, 4), mpq_class(1), mpq_class(-1)})
    EXPECT_EQ(lll_reduce_rows({{1, 0}, {0, 1}}, d).error().coded().code, "E-LAT-003");
  EXPECT_TRUE(lll_reduce_rows({{1, 0}, {0, 1}}, mpq_class(99, 100)));
  // μ = 3/2 subtracts twice the earlier row; μ = 1/2 is left alone.
  EXPECT_EQ(*lll_reduce_rows_default({{2, 0}, {3, 5}}), (std::vector<LatticeRow>{{2, 0}, {-1, 5}}));
  EXPECT_EQ(*lll_reduce_rows_default({{2, 0}, {1, 5}}), (std::vector<LatticeRow>{{2, 0}, {1, 5}}));
  // The cancel flag stops the reduction at its next step.
  request_cancel();
  try {
    (void)lll_reduce_rows_default({{1, 1}, {1, 0}});
    ADD_FAILURE() << "not stopped";
  } catch (const BudgetExhausted& e) {
    EXPECT_EQ(e.error.code(), "E-BUDGET-003");
  }
  // Withdraws the request so that it cannot stop reductions in later tests.
  clear_cancel();
}

}  // namespace
