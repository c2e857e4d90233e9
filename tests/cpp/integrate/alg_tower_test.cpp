// Arithmetic in Q[t]/(c) and its quadratic extensions: inverses, norms and
// primitive elements satisfy the identities that define them, a zero divisor
// is a coded refusal, and the quartic residue fields of degree-2 places get
// their automorphisms exactly when they are normal (C4, V4) and their octic
// closure when they are not (D4).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integrate/algebraic/curves/alg_tower.hpp"
#include "integrate/algebraic/curves/alg_tower_galois.hpp"
#include "qpoly_literal.hpp"

using namespace quorvane;
using qtest::qp;

namespace {

TowerModulus modulus(const QPoly& m) {
  auto r = TowerModulus::make(m);
  EXPECT_TRUE(r.has_value());
  return *r;
}

bool zero_mod(const QPoly& p, const TowerModulus& m) { return tower_rem(p, m).empty(); }

}  // namespace

TEST(AlgTower, ZeroModulusAndZeroDivisorsAreCodedRefusals) {
  const auto zero = TowerModulus::make(qp({"0", "0"}));
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().code(), "E-INT-002");
  // t² − 1 = (t − 1)(t + 1): t − 1 is a zero divisor, 0 has no inverse either.
  const TowerModulus m = modulus(qp({"-1", "0", "1"}));
  for (const QPoly& x : {qp({"-1", "1"}), qp({"0"}), qp({"-1", "0", "1"})}) {
    const auto inv = tower_inv(x, m);
    ASSERT_FALSE(inv.has_value());
    EXPECT_EQ(inv.error().code(), "E-INT-002");
  }
}

struct InverseCase {
  std::vector<std::string> m, x;
};

class TowerInverse : public testing::TestWithParam<InverseCase> {};

TEST_P(TowerInverse, ProductWithTheInverseIsOne) {
  const TowerModulus m = modulus(qp(GetParam().m));
  const QPoly x = qp(GetParam().x);
  const auto inv = tower_inv(x, m);
  ASSERT_TRUE(inv.has_value());
  EXPECT_LT(qpoly_degree(*inv), m.degree());
  EXPECT_EQ(tower_mul(x, *inv, m), poly_one());
}

INSTANTIATE_TEST_SUITE_P(Cases, TowerInverse,
                         testing::Values(InverseCase{{"-2", "0", "1"}, {"1", "1"}},            // 1/(1+√2) = √2 − 1
                                         InverseCase{{"-2", "0", "0", "1"}, {"1", "-3", "2/5"}},  // in Q(∛2)
                                         InverseCase{{"1", "0", "1"}, {"0", "3"}},             // 1/(3i)
                                         InverseCase{{"-2", "0", "0", "0", "1"}, {"7"}}));      // a constant

// The norm is the product of the conjugates: for Q(√2), N(a + b√2) = a² − 2b²;
// for Q(∛2), N(t) = 2; and it is multiplicative.
TEST(AlgTower, NormsMatchTheConjugateProducts) {
  const TowerModulus sqrt2 = modulus(qp({"-2", "0", "1"}));
  EXPECT_EQ(tower_norm(qp({"3", "5"}), sqrt2), mpq_class(9 - 50));
  EXPECT_EQ(tower_norm(qp({"1/2", "-1/3"}), sqrt2), mpq_class(1, 4) - mpq_class(2, 9));
  const TowerModulus cbrt2 = modulus(qp({"-2", "0", "0", "1"}));
  EXPECT_EQ(tower_norm(qp({"0", "1"}), cbrt2), mpq_class(2));
  EXPECT_EQ(tower_norm(qp({"0"}), cbrt2), mpq_class(0));
  const QPoly a = qp({"1", "1", "1"}), b = qp({"-4", "0", "3/2"});
  EXPECT_EQ(tower_norm(tower_mul(a, b, cbrt2), cbrt2), tower_norm(a, cbrt2) * tower_norm(b, cbrt2));
}

TEST(AlgTower, EvaluationIsReducedHorner) {
  const QPoly m = qp({"-2", "0", "0", "1"});
  const TowerModulus tm = modulus(m);
  EXPECT_TRUE(tower_eval({}, qp({"0", "1"}), tm).empty());
  EXPECT_EQ(tower_eval(qp({"5/3"}), qp({"0", "1"}), tm), qp({"5/3"}));
  EXPECT_TRUE(tower_eval(m, qp({"0", "1"}), tm).empty());
  // (θ + 1)² with θ³ = 2 is θ² + 2θ + 1, already reduced.
  EXPECT_EQ(tower_eval(qp({"0", "0", "1"}), qp({"1", "1"}), tm), qp({"1", "2", "1"}));
  // θ⁴ = 2θ.
  EXPECT_EQ(tower_eval(qp({"0", "0", "0", "0", "1"}), qp({"0", "1"}), tm), qp({"0", "2"}));
}

TEST(AlgTower, SolveRefusesDependentColumnsEvenForAZeroRightHandSide) {
  EXPECT_FALSE(tower_solve({{1, 0}, {0, 0}}, {0, 0}).has_value());
  const auto x = tower_solve({{1, 1}, {1, -1}}, {3, 1});
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(*x, (std::vector<mpq_class>{2, 1}));
}

TEST(AlgTower, PrimitiveElementOfTheFourthRootOfTwo) {
  const auto p = quadratic_tower_primitive(modulus(qp({"-2", "0", "1"})), qp({"0", "1"}));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->min_poly, qp({"-2", "0", "0", "0", "1"}));
  EXPECT_EQ(p->y_image, qp({"0", "1"}));
  EXPECT_EQ(p->t_image, qp({"0", "0", "1"}));
}

// d = 2 is a square in Q(√2): only independence is tested, so θ = y + 2t
// (θ = ±√2 + 2√2) comes back with the reducible (θ² − 2)(θ² − 18).
TEST(AlgTower, PrimitiveElementOverASquareIsReducible) {
  const auto p = quadratic_tower_primitive(modulus(qp({"-2", "0", "1"})), qp({"2"}));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->min_poly, qp({"36", "0", "-20", "0", "1"}));
  EXPECT_EQ(p->t_image, qp({"0", "13/12", "0", "-1/24"}));
  EXPECT_EQ(p->y_image, qp({"0", "-7/6", "0", "1/12"}));
}

TEST(AlgTower, PrimitiveElementNeedsABaseOfDegreeTwoWithinTheCap) {
  EXPECT_FALSE(quadratic_tower_primitive(modulus(qp({"-2", "1"})), qp({"3"})).has_value());
  EXPECT_FALSE(quadratic_tower_primitive(modulus(qp({"5"})), qp({"3"})).has_value());
  QPoly big(kMaxTowerBaseDegree + 2, mpq_class(0));
  big.front() = -2;
  big.back() = 1;
  EXPECT_FALSE(quadratic_tower_primitive(modulus(big), qp({"0", "1"})).has_value());
}

struct PrimitiveCase {
  std::vector<std::string> c, d;
};

class TowerPrimitiveRelations : public testing::TestWithParam<PrimitiveCase> {};

// Whatever multiplier is chosen, the images satisfy the tower's relations:
// c(t) = 0 and y² = d(t) in Q[θ]/(min_poly), and min_poly is monic of degree 2n.
TEST_P(TowerPrimitiveRelations, ImagesSatisfyTheDefiningEquations) {
  const QPoly c = qp(GetParam().c), d = qp(GetParam().d);
  const auto p = quadratic_tower_primitive(modulus(c), d);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(qpoly_degree(p->min_poly), 2 * qpoly_degree(c));
  EXPECT_EQ(p->min_poly.back(), 1);
  const TowerModulus m = modulus(p->min_poly);
  EXPECT_TRUE(tower_eval(c, p->t_image, m).empty());
  EXPECT_TRUE(zero_mod(qpoly_sub(tower_mul(p->y_image, p->y_image, m), tower_eval(d, p->t_image, m)), m));
}

INSTANTIATE_TEST_SUITE_P(Cases, TowerPrimitiveRelations,
                         testing::Values(PrimitiveCase{{"-1", "-1", "0", "1"}, {"2", "1"}},
                                         PrimitiveCase{{"1", "0", "1"}, {"1", "-1"}},
                                         PrimitiveCase{{"-3", "0", "1"}, {"5/2", "0"}},
                                         PrimitiveCase{{"3", "1", "1"}, {"0", "1"}}));

struct DenestCase {
  int a, b, c;
  std::optional<std::pair<int, int>> pq;
};

class Denest : public testing::TestWithParam<DenestCase> {};

TEST_P(Denest, RationalSquareRootsInAQuadraticField) {
  const auto& k = GetParam();
  const auto r = rational_denest(k.a, k.b, k.c);
  ASSERT_EQ(r.has_value(), k.pq.has_value());
  if (!r) return;
  EXPECT_EQ(r->first, k.pq->first);
  EXPECT_EQ(r->second, k.pq->second);
}

INSTANTIATE_TEST_SUITE_P(Cases, Denest,
                         testing::Values(DenestCase{7, 4, 3, std::pair{2, 1}},   // (2 + √3)²
                                         DenestCase{3, 2, 2, std::pair{1, 1}},   // the second sign
                                         DenestCase{5, 2, 6, std::nullopt},
                                         DenestCase{4, 0, 5, std::pair{2, 0}},
                                         DenestCase{20, 0, 5, std::pair{0, 2}},
                                         DenestCase{3, 0, 0, std::nullopt}));   // c = 0 refused, not a division

// Q(α, β), α² = a, β² = e₀ + e₁α, by the group of its Galois closure, which
// for such a quadratic tower lies in D4 (S4 and A4 cannot occur). The known
// criteria for the even quartics x⁴ + b·x² + c that appear: V4 when c is a
// square, C4 when c·(b² − 4c) is, D4 otherwise.
//   a = 2, e = 2 + √2:  θ⁴ − 4θ² + 2, c(b² − 4c) = 2·8 = 16 a square: C4.
//   a = 2, e = 3:       Q(√2, √3), θ = √3 + √2, θ⁴ − 10θ² + 1: V4.
//   a = 2, e = √2:      θ⁴ − 2, c = −2 and c(b² − 4c) = −16 not squares: D4.
//   a = 2, e = 1 + √2:  θ⁴ − 2θ² − 1, c = −1 and c(b² − 4c) = −8 not squares: D4.
struct GaloisCase {
  std::vector<std::string> r, e;
  bool normal;
};

class QuarticGalois : public testing::TestWithParam<GaloisCase> {};

TEST_P(QuarticGalois, NormalFieldsGetFourAutomorphismsOthersTheOcticClosure) {
  const QPoly r = qp(GetParam().r), e = qp(GetParam().e);
  const mpq_class a = -r[0], e0 = qpoly_coeff(e, 0), e1 = qpoly_coeff(e, 1);
  const auto g = galois_quartic_tower(r, e);
  ASSERT_EQ(g.has_value(), GetParam().normal);
  if (g) {
    const TowerModulus m = modulus(g->min_poly);
    // Each σ is a root of M and moves (α, β) to (α, β), (α, −β), (−α, β′), (−α, −β′).
    const std::vector<std::pair<int, int>> signs{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (size_t i = 0; i < 4; ++i) {
      const QPoly& s = g->automorphisms[i];
      EXPECT_TRUE(tower_eval(g->min_poly, s, m).empty());
      const QPoly alpha = tower_eval(g->alpha, s, m), beta = tower_eval(g->beta, s, m);
      EXPECT_EQ(alpha, qpoly_scale(g->alpha, signs[i].first));
      const QPoly rhs = qpoly_add(QPoly{e0}, qpoly_scale(alpha, e1));
      EXPECT_TRUE(zero_mod(qpoly_sub(tower_mul(beta, beta, m), rhs), m));
      if (i == 1) { EXPECT_EQ(beta, qpoly_scale(g->beta, -1)); }
    }
    return;
  }
  const auto o = galois_closure_octic(r, e);
  ASSERT_TRUE(o.has_value());
  ASSERT_EQ(qpoly_degree(o->min_poly), 8);
  const TowerModulus m = modulus(o->min_poly);
  EXPECT_TRUE(zero_mod(qpoly_sub(tower_mul(o->alpha, o->alpha, m), QPoly{a}), m));
  EXPECT_TRUE(zero_mod(
      qpoly_sub(tower_mul(o->beta, o->beta, m), qpoly_add(QPoly{e0}, qpoly_scale(o->alpha, e1))), m));
  EXPECT_TRUE(zero_mod(
      qpoly_sub(tower_mul(o->beta_conj, o->beta_conj, m), qpoly_add(QPoly{e0}, qpoly_scale(o->alpha, -e1))),
      m));
  // β·β′ = √N with N = e₀² − a·e₁²: one embedding for both roots.
  const QPoly prod = tower_mul(o->beta, o->beta_conj, m);
  EXPECT_TRUE(zero_mod(qpoly_sub(tower_mul(prod, prod, m), QPoly{e0 * e0 - a * e1 * e1}), m));
}

INSTANTIATE_TEST_SUITE_P(Cases, QuarticGalois,
                         testing::Values(GaloisCase{{"-2", "0", "1"}, {"2", "1"}, true},
                                         GaloisCase{{"-2", "0", "1"}, {"3"}, true},
                                         GaloisCase{{"-2", "0", "1"}, {"0", "1"}, false},
                                         GaloisCase{{"-2", "0", "1"}, {"1", "1"}, false}));

TEST(AlgTowerGalois, CyclicQuarticOfTheSquareRootOfTwoPlusRootTwo) {
  const auto g = galois_quartic_tower(qp({"-2", "0", "1"}), qp({"2", "1"}));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->min_poly, qp({"2", "0", "-4", "0", "1"}));
  EXPECT_EQ(g->alpha, qp({"-2", "0", "1"}));
  EXPECT_EQ(g->beta, qp({"0", "1"}));
  EXPECT_EQ(g->automorphisms[0], qp({"0", "1"}));
  EXPECT_EQ(g->automorphisms[1], qp({"0", "-1"}));
  EXPECT_EQ(g->automorphisms[2], qp({"0", "3", "0", "-1"}));
  EXPECT_EQ(g->automorphisms[3], qp({"0", "-3", "0", "1"}));
}

TEST(AlgTowerGalois, OcticClosureOfTheFourthRootOfTwo) {
  const auto o = galois_closure_octic(qp({"-2", "0", "1"}), qp({"0", "1"}));
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->min_poly, qp({"4", "0", "80", "0", "20", "0", "8", "0", "1"}));
}

TEST(AlgTowerGalois, OnlyBasesOfTheFormTSquaredMinusA) {
  for (const QPoly& r : {qp({"-2", "1", "1"}), qp({"-2", "0", "0", "1"}), qp({"-2", "0", "3"})}) {
    EXPECT_FALSE(galois_quartic_tower(r, qp({"2", "1"})).has_value());
    EXPECT_FALSE(galois_closure_octic(r, qp({"2", "1"})).has_value());
  }
}
