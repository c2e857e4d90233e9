// Trager's ℚ-basis criterion over residue places with irrational
// coordinates: NonTorsion only from a proof (Mazur's bound on rational
// torsion of the component's point), one √k for all places of one kernel,
// Undecided where no exact torsion test exists, Refused for data that cannot
// be the residue divisor of a differential.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/genus_zero.hpp"
#include "integrate/algebraic/curves/genus_zero_torsion.hpp"
#include "qpoly_literal.hpp"

using namespace quorvane;
using qtest::qp;

namespace {

PlaceResidue at(const mpq_class& x, const mpq_class& y, const mpq_class& residue) { return {y, x, residue}; }
PlaceResidue infinity(uint64_t branch, const mpq_class& residue) { return {0, 0, residue, branch, 1, true}; }

// The pair over x = x₀ with residues ±res_y·y (rational part 0).
ConjugateResidue over(const std::string& x0, const std::string& res_y) {
  return {QPoly{-mpq_class(x0), 1}, {}, qp({res_y}), 1};
}

}  // namespace

struct KernelCase {
  std::string q;
  std::optional<long> k;
};

class SquarefreeKernel : public testing::TestWithParam<KernelCase> {};

TEST_P(SquarefreeKernel, QuotientIsARationalSquareAndTheSignStays) {
  const auto k = squarefree_kernel(mpq_class(GetParam().q));
  ASSERT_EQ(k.has_value(), GetParam().k.has_value());
  if (k) { EXPECT_EQ(*k, mpz_class(*GetParam().k)); }
}

INSTANTIATE_TEST_SUITE_P(Cases, SquarefreeKernel,
                         testing::Values(KernelCase{"12", 3}, KernelCase{"-8", -2}, KernelCase{"18/5", 10},
                                         KernelCase{"3/4", 3}, KernelCase{"50", 2}, KernelCase{"0", 0},
                                         KernelCase{"1", 1},
                                         KernelCase{mpz_class(mpz_class(3) << 120).get_str(), 3},
                                         // 2³⁰¹ + 1 is past the factoring cap: no kernel, not a guess.
                                         KernelCase{mpz_class((mpz_class(1) << 301) + 1).get_str(), std::nullopt}));

struct TorsionCase {
  std::vector<std::string> p;
  std::vector<PlaceResidue> combination;
  GenusOneVerdict verdict;
  uint32_t order;
};

class GenusOneTorsion : public testing::TestWithParam<TorsionCase> {};

TEST_P(GenusOneTorsion, MultiplesUpToMazursBound) {
  const TorsionResult r = genus_one_torsion(qp(GetParam().p), GetParam().combination);
  EXPECT_EQ(r.verdict, GetParam().verdict);
  if (r.verdict == GenusOneVerdict::Torsion) { EXPECT_EQ(r.order, GetParam().order); }
}

// y² = x³ + 1 has E(Q) = Z/6: (−1, 0) of order 2, (0, ±1) of order 3 (the
// flexes), (2, ±3) of order 6. y² = x³ − 2 has rank 1 with generator (3, 5).
// y² = 2x³ + 2 is y² = X³ + 8 (X = 2x, Y = 2y), where (1, 2) goes to (2, 4),
// whose double has x = −7/4, not an integer: by Nagell–Lutz not torsion.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenusOneTorsion,
    testing::Values(TorsionCase{{"1", "0", "0", "1"}, {at(-1, 0, 1)}, GenusOneVerdict::Torsion, 2},
                    TorsionCase{{"1", "0", "0", "1"}, {at(0, 1, 1)}, GenusOneVerdict::Torsion, 3},
                    TorsionCase{{"1", "0", "0", "1"}, {at(2, 3, -1)}, GenusOneVerdict::Torsion, 6},
                    // With g = (2, 3): 2g = (0, 1) and 3g = (−1, 0), so the sum is 6g = 0.
                    TorsionCase{{"1", "0", "0", "1"}, {at(2, 3, 1), at(0, 1, 1), at(-1, 0, 1)},
                                GenusOneVerdict::Torsion, 1},
                    // g + 2g = 3g = (−1, 0), of order 2.
                    TorsionCase{{"1", "0", "0", "1"}, {at(2, 3, 1), at(0, 1, 1)}, GenusOneVerdict::Torsion, 2},
                    // (1/3)·(0, 1): some multiple is 0.
                    TorsionCase{{"1", "0", "0", "1"}, {at(0, 1, mpq_class(1, 3))}, GenusOneVerdict::Torsion, 3},
                    TorsionCase{{"-2", "0", "0", "1"}, {at(3, 5, mpq_class(2, 5))}, GenusOneVerdict::NonTorsion, 0},
                    TorsionCase{{"2", "0", "0", "2"}, {at(1, 2, 1)}, GenusOneVerdict::NonTorsion, 0},
                    // (3, 5) − (3, 5): the zero point.
                    TorsionCase{{"-2", "0", "0", "1"}, {at(3, 5, 1), at(3, -5, 1)}, GenusOneVerdict::Torsion, 1},
                    // On y² = x⁴ + x + 1 the divisors of x and of x + 1 are principal:
                    // (0, ±1) and (−1, ±1) minus both places at infinity sum to 0 only
                    // if finite and infinite places reach the cubic model consistently.
                    TorsionCase{{"1", "1", "0", "0", "1"},
                                {at(0, 1, 1), at(0, -1, 1), infinity(0, -1), infinity(1, -1)},
                                GenusOneVerdict::Torsion, 1},
                    TorsionCase{{"1", "1", "0", "0", "1"},
                                {at(-1, 1, 1), at(-1, -1, 1), infinity(0, -1), infinity(1, -1)},
                                GenusOneVerdict::Torsion, 1},
                    // t = 1/x carries y² = x⁴ + 10x² − 96x − 71 to v² = −71t⁴ − 96t³ + 10t² + 1
                    // (lc −71, no square) and its places at infinity to (0, ±1): the
                    // order-8 divisor of x/√P keeps its order once (0, 1) is moved back.
                    TorsionCase{{"1", "0", "10", "-96", "-71"}, {at(0, 1, -1), at(0, -1, 1)},
                                GenusOneVerdict::Torsion, 8},
                    // x = 1 + 1/t carries y² = x⁴ + x + 1 to v² = 3t⁴ + 5t³ + 6t² + 4t + 1: the
                    // divisor of infinite order of x/√(x⁴ + x + 1) stays so.
                    TorsionCase{{"1", "4", "6", "5", "3"}, {at(0, 1, -1), at(0, -1, 1)},
                                GenusOneVerdict::NonTorsion, 0},
                    // On y² = 2x⁴ + x + 1 the divisor of x/(x − 1) is principal.
                    TorsionCase{{"1", "1", "0", "0", "2"},
                                {at(0, 1, 1), at(0, -1, 1), at(1, 2, -1), at(1, -2, -1)},
                                GenusOneVerdict::Torsion, 1},
                    // On y² = 2x⁴ + x + 1 the places at infinity are irrational, but
                    // ∞₊ + ∞₋ − (1, 2) − (1, −2) is the divisor of 1/(x − 1): principal.
                    TorsionCase{{"1", "1", "0", "0", "2"},
                                {infinity(0, 1), infinity(1, 1), at(1, 2, -1), at(1, -2, -1)},
                                GenusOneVerdict::Torsion, 1},
                    // A single irrational place at infinity is no rational class.
                    TorsionCase{{"1", "1", "0", "0", "2"},
                                {infinity(0, 1), at(0, 1, 1), at(1, 2, -2)},
                                GenusOneVerdict::Undecided, 0},
                    // A quartic model takes only degree-0 combinations.
                    TorsionCase{{"1", "1", "0", "0", "1"}, {at(0, 1, 1)}, GenusOneVerdict::Undecided, 0},
                    // Not on the curve, a singular cubic, a quartic with a non-square leading
                    // coefficient and no finite point to move to infinity, a quintic, a
                    // multiplier past the cap.
                    TorsionCase{{"1", "0", "0", "1"}, {at(1, 1, 1)}, GenusOneVerdict::Undecided, 0},
                    TorsionCase{{"0", "0", "1", "1"}, {at(-1, 0, 1)}, GenusOneVerdict::Undecided, 0},
                    TorsionCase{{"1", "0", "0", "0", "2"}, {infinity(0, 1), infinity(1, -1)},
                                GenusOneVerdict::Undecided, 0},
                    TorsionCase{{"1", "0", "0", "0", "0", "1"}, {at(0, 1, 1)}, GenusOneVerdict::Undecided, 0},
                    TorsionCase{{"-2", "0", "0", "1"}, {at(3, 5, 5000)}, GenusOneVerdict::Undecided, 0}));

struct RationalPlacesCase {
  std::string name;
  std::vector<std::string> p;
  std::vector<PlaceResidue> rational;
  std::vector<ConjugateResidue> algebraic;
  TragerVerdict verdict;
};

class TragerRationalPlaces : public testing::TestWithParam<RationalPlacesCase> {};

TEST_P(TragerRationalPlaces, Verdict) {
  const auto& c = GetParam();
  EXPECT_EQ(trager_rational_places(qp(c.p), c.rational, c.algebraic), c.verdict) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TragerRationalPlaces,
    testing::Values(
        // ∫ dx/(x·√(x³+1)) = (1/3)·log((√(x³+1) − 1)/(√(x³+1) + 1)): residue 1/y = y
        // at (0, ±1), a kernel-1 place; the component 2·(0, 1) is 3-torsion.
        RationalPlacesCase{"dx/(x·sqrt(x^3+1))", {"1", "0", "0", "1"}, {}, {over("0", "1")}, TragerVerdict::Torsion},
        // ∫ dx/((x−1)·√(x³+1)): residue y/2 at (1, ±√2); along √2 the component
        // maps to (1, 2) on y² = 2(x³ + 1), of infinite order: not elementary.
        RationalPlacesCase{"dx/((x-1)·sqrt(x^3+1))", {"1", "0", "0", "1"}, {}, {over("1", "1/2")},
                           TragerVerdict::NonTorsion},
        // ∫ dx/((x−3)·√(x³−2)): residues ±1/5 at (3, ±5), the component (2/5)·(3, 5)
        // on a curve of rank 1 generated by (3, 5): not elementary.
        RationalPlacesCase{"dx/((x-3)·sqrt(x^3-2))", {"-2", "0", "0", "1"}, {}, {over("3", "1/25")},
                           TragerVerdict::NonTorsion},
        // ∫ dx/(x·√(x³−8)) = (2/(3√8))·arctan(√(x³−8)/√8): P(0) = −8 has the kernel −2;
        // on y² = −2(x³ − 8) the point (0, −4) is a flex, 3-torsion. Read with
        // kernel 2 the point would not even lie on the twist.
        RationalPlacesCase{"dx/(x·sqrt(x^3-8))", {"-8", "0", "0", "1"}, {}, {over("0", "-1/8")},
                           TragerVerdict::Torsion},
        // Two places with kernel 2 whose twisted points are Q = (1, 2) and 2Q =
        // (−7/8, 13/16) on y² = 2x³ + 2, with multipliers −2 and 1: −2Q + 2Q = 0.
        // Only one √2 for both places gives this; flipping it at one place would
        // give −4Q, of infinite order, a false proof.
        RationalPlacesCase{"coherent sqrt(2)",
                           {"1", "0", "0", "1"},
                           {},
                           {over("1", "-1"), {qp({"7/8", "1"}), {}, qp({"16/13"}), 1}},
                           TragerVerdict::Torsion},
        // Rational places only, on y² = x³ − 2: ±(1/5) at (3, ±5), as component of 1.
        RationalPlacesCase{"rational places",
                           {"-2", "0", "0", "1"},
                           {at(3, 5, mpq_class(1, 5)), at(3, -5, mpq_class(-1, 5))},
                           {over("0", "0")},
                           TragerVerdict::NonTorsion},
        // x/√(x⁴ + 10x² − 96x − 71) = −(1/8)·log((x⁶ + 15x⁴ − 80x³ + 27x² − 528x + 781)·√P
        // − (x⁸ + 20x⁶ − 128x⁵ + 54x⁴ − 1408x³ + 3124x² + 10001)): the residues ∓1 at
        // the places at infinity y ~ ±x² make a divisor of order 8.
        RationalPlacesCase{"x/sqrt(x^4+10x^2-96x-71)",
                           {"-71", "-96", "10", "0", "1"},
                           {infinity(0, -1), infinity(1, 1)},
                           {over("0", "0")},
                           TragerVerdict::Torsion},
        // x/√(x⁴ + x + 1): the same divisor. Completing the square gives
        // w² = 8u³ − 8u + 1 with ∞₋ at (0, −1), that is Y² = X³ − 64X + 64 with
        // (0, −8), whose double (16, −56) is integral but whose quadruple is not:
        // by Nagell–Lutz the divisor is of infinite order, not elementary.
        RationalPlacesCase{"x/sqrt(x^4+x+1)",
                           {"1", "1", "0", "0", "1"},
                           {infinity(0, -1), infinity(1, 1)},
                           {over("0", "0")},
                           TragerVerdict::NonTorsion},
        // On y² = 2x⁴ + x + 1 the places at infinity are irrational; the pairs over
        // x = 2 and x = 3 with residues ±1 along 1 only contribute ∞₊ + ∞₋ with
        // opposite signs, a zero class: torsion without needing those places.
        RationalPlacesCase{"2x^4+x+1",
                           {"1", "1", "0", "0", "2"},
                           {},
                           {{qp({"-2", "1"}), qp({"1"}), {}, 1}, {qp({"-3", "1"}), qp({"-1"}), {}, 1}},
                           TragerVerdict::Torsion},
        // 1/√(x³ + 1) = (1/(x³+1))·√(x³+1) has an empty residue divisor: nothing to
        // test here (its non-elementarity is proved by the algebraic part).
        RationalPlacesCase{"1/sqrt(x^3+1)", {"1", "0", "0", "1"}, {}, {}, TragerVerdict::Undecided},
        // Genus 2: no torsion test, Undecided.
        RationalPlacesCase{"genus 2", {"1", "0", "0", "0", "0", "1"}, {}, {over("1", "1/2")},
                           TragerVerdict::Undecided},
        // Refusals: a branch point, a place of degree 2, a rational place off
        // the curve, residues that do not sum to zero.
        RationalPlacesCase{"branch point", {"1", "0", "0", "1"}, {}, {over("-1", "1")}, TragerVerdict::Refused},
        RationalPlacesCase{"degree 2", {"1", "0", "0", "1"}, {}, {{qp({"-1", "1"}), {}, qp({"1"}), 2}},
                           TragerVerdict::Refused},
        // The factor 2x − 2 is the place over x = 1 as well.
        RationalPlacesCase{"factor not monic", {"1", "0", "0", "1"}, {}, {{qp({"-2", "2"}), {}, qp({"1/2"}), 1}},
                           TragerVerdict::NonTorsion},
        RationalPlacesCase{"off the curve", {"1", "0", "0", "1"}, {at(1, 1, 1), at(1, -1, -1)}, {over("0", "1")},
                           TragerVerdict::Refused},
        RationalPlacesCase{"residue sum", {"1", "0", "0", "1"}, {at(0, 1, 1)}, {over("1", "1/2")},
                           TragerVerdict::Refused}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A cancel stops the test as the budget error, never as a verdict.
TEST(TragerRationalPlaces, CancelIsNotAVerdict) {
  request_cancel();
  bool stopped = false;
  try {
    trager_rational_places(qp({"-2", "0", "0", "1"}), {}, {over("3", "1/25")});
  } catch (const BudgetExhausted&) {
    stopped = true;
  }
  clear_cancel();
  EXPECT_TRUE(stopped);
}

namespace {

// y² and P(x) agree in the place's field, and the residues sum to zero.
void expect_conjugates_on_curve(const QPoly& P, const ConjugatePlaces& c) {
  ASSERT_EQ(c.places.size(), 4u);
  ASSERT_EQ(c.residues.size(), 4u);
  const auto m = TowerModulus::make(c.places[0].field_poly);
  ASSERT_TRUE(m.has_value());
  std::vector<mpq_class> sum(c.residues[0].size());
  for (size_t i = 0; i < 4; ++i) {
    const auto& pl = c.places[i];
    EXPECT_TRUE(tower_rem(qpoly_sub(tower_mul(pl.y, pl.y, *m), tower_eval(P, pl.x, *m)), *m).empty());
    for (size_t j = 0; j < sum.size(); ++j) sum[j] += c.residues[i][j];
  }
  for (const auto& s : sum) EXPECT_EQ(s, 0);
  // (x, ±y) pairs: places 0 and 1 share x and have opposite y, as do 2 and 3.
  EXPECT_EQ(c.places[0].x, c.places[1].x);
  EXPECT_EQ(c.places[1].y, qpoly_scale(c.places[0].y, -1));
  EXPECT_EQ(c.places[2].x, c.places[3].x);
  EXPECT_NE(c.places[0].x, c.places[2].x);
}

}  // namespace

// y² = x³ − x + 2 over x² = 2: β² = 2 + √2, the cyclic quartic field, four
// automorphisms.
TEST(TragerQuadraticPlace, ConjugatesInTheNormalQuarticField) {
  const QPoly P = qp({"2", "-1", "0", "1"});
  const auto c = quadratic_conjugate_places(P, {qp({"-2", "0", "1"}), {}, qp({"0", "1"}), 2});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->places[0].field_poly, qp({"2", "0", "-4", "0", "1"}));
  expect_conjugates_on_curve(P, *c);
}

// y² = x³ − 2 over x² − 2x − 2 = 0 (x = 1 ± √3): a non-normal quartic, so the
// places live in the octic closure. The residue (x − 1) + y/3 has trace zero;
// (x + 1) + y/3 would not, and no differential has such residues.
TEST(TragerQuadraticPlace, ConjugatesInTheOcticClosure) {
  const QPoly P = qp({"-2", "0", "0", "1"});
  EXPECT_FALSE(quadratic_conjugate_places(P, {qp({"-2", "-2", "1"}), qp({"1", "1"}), qp({"1/3"}), 2}).has_value());
  const auto c = quadratic_conjugate_places(P, {qp({"-2", "-2", "1"}), qp({"-1", "1"}), qp({"1/3"}), 2});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(qpoly_degree(c->places[0].field_poly), 8);
  EXPECT_EQ(c->residues[0].size(), 8u);
  expect_conjugates_on_curve(P, *c);
}

// y² = x³ + 2 over x² − 2x − 2: P(θ) = (θ + 2)², so √P(θ) lies in Q(θ), the
// places have degree 2 and no quartic or octic field holds them.
TEST(TragerQuadraticPlace, SplitFieldIsNoField) {
  const QPoly P = qp({"2", "0", "0", "1"});
  EXPECT_FALSE(quadratic_conjugate_places(P, {qp({"-2", "-2", "1"}), {}, qp({"1"}), 2}).has_value());
  // The residues ±1/2 there are rational: a component of the rational places
  // alone, here of infinite order, proves nothing.
  const std::vector<PlaceResidue> rational{at(-1, 1, mpq_class(1, 2)), at(-1, -1, mpq_class(-1, 2))};
  EXPECT_EQ(trager_quadratic_place(P, rational, {{qp({"-2", "-2", "1"}), {}, qp({"1"}), 2}}),
            TragerVerdict::Undecided);
}

TEST(TragerQuadraticPlace, Verdicts) {
  const QPoly P = qp({"-2", "0", "0", "1"});
  const ConjugateResidue place{qp({"-2", "-2", "1"}), {}, qp({"1"}), 2};
  // The coefficient of 1 in a trace-free basis is the same at all four
  // conjugates and their residues sum to zero, so it is zero: that component
  // is the rational places alone, here (2/5)·(3, 5) of infinite order.
  const std::vector<PlaceResidue> rational{at(3, 5, mpq_class(1, 5)), at(3, -5, mpq_class(-1, 5))};
  EXPECT_EQ(trager_quadratic_place(P, rational, {place}), TragerVerdict::NonTorsion);
  // Without them only trace-free components remain, decided by reduction over
  // the octic field: the residues ±β, ±β′ at (1 + √3, ±β), (1 − √3, ±β′),
  // β² = 8 + 6√3, make the component of β twice (1 + √3, β), whose reductions
  // at the primes of degree one have orders 6 at 11, 2 at 109 and 61 at 61:
  // not torsion.
  EXPECT_EQ(trager_quadratic_place(P, {}, {place}), TragerVerdict::NonTorsion);
  EXPECT_EQ(trager_quadratic_place(P, {}, {place, place}), TragerVerdict::Refused);
  EXPECT_EQ(trager_quadratic_place(P, {}, {{qp({"-2", "0", "0", "1"}), {}, qp({"1"}), 2}}), TragerVerdict::Refused);
  EXPECT_EQ(trager_quadratic_place(P, {at(3, 5, mpq_class(1, 5))}, {place}), TragerVerdict::Refused);
}
