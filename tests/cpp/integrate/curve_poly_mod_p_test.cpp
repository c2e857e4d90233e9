/*
 * Checks polynomial arithmetic over a prime field, with coefficients listed from the constant term
 * up and reduced to 0..p−1. Most operands are built modulo 7 by one helper and read back as
 * coefficient lists, so expected values show negatives as residues: −1 appears as 6. Inputs with
 * no valid result must come back as an empty value or a coded error.
 */
#include <gtest/gtest.h>

#include "integrate/algebraic/curves/poly_mod_p.hpp"

using namespace quorvane;

namespace {

using Coeffs = std::vector<uint64_t>;
constexpr uint64_t kP = 7;

NmodPoly fp(const Coeffs& c) { return modp_poly(kP, c); }

}  // namespace

TEST(CurvePolyModP, ReductionOfRationals) {
  // The inverse of 2 modulo 7 is 4, so −1/2 becomes −4 = 3.
  EXPECT_EQ(rational_mod_p(mpq_class(-1, 2), kP), 3u);
  EXPECT_EQ(rational_mod_p(mpq_class(3, 7), kP), std::nullopt);
  EXPECT_EQ(rational_mod_p(mpq_class(0), kP), 0u);
  auto zero = qpoly_mod_p({mpq_class(7), mpq_class(14)}, kP);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(modp_is_zero(*zero));
  // One denominator divisible by 7 rejects the whole polynomial.
  EXPECT_FALSE(qpoly_mod_p({mpq_class(1), mpq_class(1, 14)}, kP));
}

TEST(CurvePolyModP, Arithmetic) {
  EXPECT_EQ(modp_coeffs(modp_mul(fp({1, 1}), fp({6, 1}))), (Coeffs{6, 0, 1}));
  // Dividing 2x² + 3 by its leading 2 means multiplying by 4: 3·4 = 12 = 5.
  auto [m, lead] = modp_monic(fp({3, 0, 2}));
  EXPECT_EQ(modp_coeffs(m), (Coeffs{5, 0, 1}));
  EXPECT_EQ(lead, 2u);
  EXPECT_EQ(modp_monic(fp({})).second, 0u);
  auto qr = modp_divrem(fp({1, 0, 1}), fp({1, 1}));
  ASSERT_TRUE(qr);
  EXPECT_EQ(modp_coeffs(qr->first), (Coeffs{6, 1}));
  EXPECT_EQ(modp_coeffs(qr->second), (Coeffs{2}));
}

TEST(CurvePolyModP, ExtendedGcd) {
  // x − 1 divides x² − 1, so the gcd is the second operand itself, with cofactors 0 and 1.
  ModpXgcd x = modp_xgcd(fp({6, 0, 1}), fp({6, 1}));
  EXPECT_EQ(modp_coeffs(x.g), (Coeffs{6, 1}));
  EXPECT_EQ(modp_coeffs(x.s), Coeffs{});
  EXPECT_EQ(modp_coeffs(x.t), (Coeffs{1}));
  ModpXgcd z = modp_xgcd(fp({}), fp({}));
  EXPECT_TRUE(modp_is_zero(z.g) && modp_is_zero(z.s) && modp_is_zero(z.t));
  // Coprime operands: s·a + t·b = 1.
  const NmodPoly a = fp({1, 2, 0, 3}), b = fp({5, 0, 1});
  ModpXgcd c = modp_xgcd(a, b);
  EXPECT_EQ(modp_coeffs(modp_add(modp_mul(c.s, a), modp_mul(c.t, b))), (Coeffs{1}));
}

TEST(CurvePolyModP, DegenerateModuliAndDivisorsAreCodedErrors) {
  auto zero = checked_prime_modulus(0);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().code(), "E-INT-002");
  // 2^64 − 59 is prime but too large for sums of two residues.
  for (uint64_t bad : {uint64_t(1), uint64_t(9), uint64_t(18446744073709551557ull)}) {
    auto r = checked_prime_modulus(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code(), "E-INT-001");
  }
  EXPECT_EQ(checked_prime_modulus(199), 199u);
  auto r = modp_divrem(fp({1, 1}), fp({}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), "E-INT-002");
}

TEST(CurvePolyModP, SquarefreeAndValueSemantics) {
  EXPECT_TRUE(modp_squarefree(fp({1, 0, 0, 0, 0, 1})));
  EXPECT_FALSE(modp_squarefree(modp_poly(5, {1, 0, 0, 0, 0, 1})));  // (x + 1)^5 modulo 5
  EXPECT_FALSE(modp_squarefree(fp({})));
  // Copies are deep and assignment carries the modulus along.
  NmodPoly a = fp({1, 2, 3});
  NmodPoly b = a;
  b = modp_mul(b, b);
  EXPECT_EQ(modp_coeffs(a), (Coeffs{1, 2, 3}));
  NmodPoly c = modp_poly(11, {10});
  c = a;
  // The value at 1 is 6 modulo 7 and modulo 11 alike, so only the modulus check shows that 11 was
  // replaced.
  EXPECT_EQ(c.p->mod.n, kP);
  EXPECT_EQ(modp_eval(c, 1), 6u);
}
