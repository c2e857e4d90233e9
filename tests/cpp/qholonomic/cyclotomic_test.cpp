// Φ_d-adic valuations and residues in Q(ζ_d), decided by exact division.
#include <gtest/gtest.h>

#include "qholonomic/cyclotomic.hpp"
#include "qholonomic/qpoly3.hpp"

namespace quorvane::qholonomic {
namespace {

QPoly P(std::initializer_list<int> c) {
  QPoly p;
  for (int x : c) p.emplace_back(x);
  return qpoly_trimmed(p);
}

TEST(Cyclotomic, SmallOrders) {
  EXPECT_EQ(cyclotomic_polynomial(0), P({-1, 1}));
  EXPECT_EQ(cyclotomic_polynomial(1), P({-1, 1}));
  EXPECT_EQ(cyclotomic_polynomial(4), P({1, 0, 1}));
  EXPECT_EQ(cyclotomic_polynomial(6), P({1, -1, 1}));
  EXPECT_EQ(cyclotomic_polynomial(12), P({1, 0, -1, 0, 1}));
  EXPECT_EQ(qpoly_degree(cyclotomic_polynomial(512)), 256);
}

TEST(Cyclotomic, ValuationsAndResidues) {
  const QPoly phi4 = cyclotomic_polynomial(4);
  const QPoly cube = qpoly_mul(qpoly_pow(phi4, 3), P({-1, 1}));
  EXPECT_EQ(phi_adic_valuation(phi4, cube, P({1})), 3);
  EXPECT_EQ(phi_adic_valuation(phi4, P({1}), phi4), -1);
  EXPECT_EQ(phi_adic_valuation(phi4, P({2, 0, 1}), P({1})), 0);
  EXPECT_FALSE(phi_adic_valuation(phi4, QPoly{}, P({1})).has_value());
  EXPECT_EQ(reduce_mod_phi(phi4, P({-1, 0, 1}), P({1})), P({-2}));
  EXPECT_EQ(reduce_mod_phi(phi4, P({1, 0, 1}), P({0, 1})), QPoly{});
  EXPECT_FALSE(reduce_mod_phi(phi4, P({0, 1}), P({1, 0, 1})).has_value());
  EXPECT_EQ(reduce_mod_phi(phi4, P({1, 1}), P({-1, 1})), P({0, -1}));
  EXPECT_EQ(cyclotomic_inverse(phi4, P({0, 1})), P({0, -1}));
  EXPECT_FALSE(cyclotomic_inverse(phi4, QPoly{}).has_value());
}

TEST(QField, ShiftsAndEvaluation) {
  // 1/(K - 1) has a pole at k = 0; (X - q) vanishes at n = 1.
  const QFrac k = QFrac::monomial(0, 1, 0), x = QFrac::monomial(1, 0, 0), q = QFrac::monomial(0, 0, 1);
  const QFrac f = *QFrac::integer(1).div(k - QFrac::integer(1));
  EXPECT_FALSE(f.eval(5, 0).has_value());
  EXPECT_TRUE((x - q).eval(1, 3)->is_zero());
  // K -> qK then back is the identity, even through negative q exponents.
  EXPECT_TRUE((f.shift_k(1).shift_k(-1) - f).is_zero());
  EXPECT_TRUE((k.shift_k(1) - q * k).is_zero());
  EXPECT_TRUE(QFrac::monomial(0, 0, 0).is_one());
  // exponents past the cap are refused rather than wrapped
  EXPECT_THROW(QFrac::monomial(0, 0, int64_t(1) << 35), QOverflow);
}

}  // namespace
}  // namespace quorvane::qholonomic
