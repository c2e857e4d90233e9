// Y' + f·Y = g in algebraic function fields Q(x)[y]/(q): solutions found and
// checked, non-existence proved, and the refusals that must never read as
// "no solution".
#include <gtest/gtest.h>

#include <random>

#include "budget/budget.hpp"
#include "integrate/risch/rde/algebraic.hpp"
#include "integrate/risch/rde/algebraic_ansatz.hpp"
#include "integrate/risch/rde/algebraic_blocks.hpp"
#include "integrate/risch/rde/algebraic_coupled.hpp"
#include "integrate/risch/rde/algebraic_degree.hpp"
#include "integrate/risch/rde/algebraic_denominator.hpp"
#include "integrate/risch/rde/algebraic_irreducible.hpp"

using namespace quorvane;

namespace {

RatFn R(QPoly n, QPoly d = {1}) { return RatFn::make(std::move(n), std::move(d)); }
mpq_class Q(long n, long d = 1) { return mpq_class(n, d); }

AlgElem apply(const AlgField& k, const AlgElem& f, const AlgElem& y) {
  return k.add(k.derivative(y), k.mul(f, y));
}

// The field of √a + √b: y⁴ − 2(a + b)·y² + (a − b)².
AlgField compositum(const QPoly& a, const QPoly& b) {
  const QPoly s = qpoly_add(a, b), d = qpoly_sub(a, b);
  return *AlgField::make({qpoly_mul(d, d), {}, qpoly_scale(s, -2), {}, {1}});
}

struct KnownSolution {
  const char* name;
  AlgField field;
  AlgElem f, y;
  bool beyond_quick = false;  // only the complete procedure finds Y
};
void PrintTo(const KnownSolution& c, std::ostream* os) { *os << c.name; }

class AlgRdeKnown : public ::testing::TestWithParam<KnownSolution> {};

// g is built from Y, so a solution exists; f is chosen so that the
// homogeneous equation has none in K and Y is the only one. A solution the
// quick phase finds is returned even when irreducibility is unproved; one
// that needs the complete procedure then is not.
TEST_P(AlgRdeKnown, SolvesExactly) {
  const auto& c = GetParam();
  const AlgElem g = apply(c.field, c.f, c.y);
  for (bool unproved : {false, true}) {
    const auto r = solve_alg_rde(c.field, c.f, g, unproved);
    if (unproved && c.beyond_quick) {
      ASSERT_TRUE(std::holds_alternative<RdeUndecided>(r)) << c.name;
      EXPECT_EQ(std::get<RdeUndecided>(r).reason, AlgRdeError::IrreducibilityUnproved);
      continue;
    }
    const auto* s = std::get_if<AlgRdeSolved>(&r);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->y, c.field.add(c.y, {})) << c.name;
  }
}

const AlgElem kY = AlgField::generator();

INSTANTIATE_TEST_SUITE_P(
    algrde, AlgRdeKnown,
    ::testing::Values(
        // √x/x with f = 1: a denominator the quick guesses contain.
        KnownSolution{"sqrt_x_over_x", *AlgField::radical(2, {0, 1}), {R({1})}, {RatFn{}, R({1}, {0, 1})}},
        // f involves y itself: the two coefficients are coupled.
        KnownSolution{"coupled_f", *AlgField::radical(2, {1, 0, 0, 1}), kY, {R({1}), R({0, 1})}},
        KnownSolution{"cube_root", *AlgField::radical(3, {1, 0, 1}), {R({0, 1})}, {RatFn{}, RatFn{}, R({1})}},
        KnownSolution{"compositum", compositum({0, 1}, {1, 1}), {R({0, 2})}, kY},
        // x^60·y lies beyond every degree the quick phase tries: only the
        // complete procedure (degree bound δ_b − δ_A) reaches it.
        KnownSolution{"beyond_quick_degrees", *AlgField::radical(2, {1, 1}), {R({1})},
                      {RatFn{}, R(qpoly_monomial(60))}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The complete procedure alone, on equations built from a known Y with
// poles, integer residues in f and high degrees: its bounds must contain a
// solution, so it may give up but never answer "no solution".
TEST(algrde, CompleteBoundsNeverMissAKnownSolution) {
  std::mt19937 rng(7);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  auto poly = [&](long deg) {
    QPoly p;
    for (long i = 0; i <= deg; ++i) p.push_back(Q(pick(-3, 3)));
    return qpoly_trimmed(p);
  };
  auto ratfn = [&](long num_deg, long den_deg) {
    QPoly d = poly(den_deg);
    return R(poly(num_deg), d.empty() ? QPoly{1} : d);
  };
  int solved = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const size_t n = size_t(pick(1, 3));
    const QPoly a = poly(pick(1, 3));
    if (qpoly_degree(a) < 1) continue;
    const AlgField k = *AlgField::radical(n, a);
    AlgElem f(n), y(n);
    for (size_t i = 0; i < n; ++i) {
      if (pick(0, 2) == 0) f[i] = ratfn(pick(0, 2), pick(0, 2));
      y[i] = ratfn(pick(0, 3), pick(0, 2));
    }
    if (pick(0, 1)) f[0] = RatFn::add(f[0], R({Q(pick(-6, 6))}, {Q(pick(-1, 1)), 1}));
    if (pick(0, 1))
      for (RatFn& c : y) c = RatFn::mul(c, R({1}, qpoly_pow({Q(pick(-1, 1)), 1}, uint32_t(pick(1, 6)))));
    if (pick(0, 3) == 0) y[0] = RatFn::add(y[0], R(qpoly_monomial(uint64_t(pick(10, 30)))));
    f = k.add(f, {});
    y = k.add(y, {});
    const AlgElem g = apply(k, f, y);
    const bool unproved = n >= 2 && radical_irreducibility_unproved(int64_t(n), a);
    const auto r = solve_alg_rde_coupled(k, f, g, n, unproved);
    EXPECT_FALSE(std::holds_alternative<RdeNoSolution>(r)) << "trial " << trial;
    if (const auto* s = std::get_if<AlgRdeSolved>(&r)) {
      EXPECT_EQ(apply(k, f, s->y), g) << "trial " << trial;
      ++solved;
    }
  }
  EXPECT_GT(solved, 30);  // the bounds are proved, not just refused
}

TEST(algrde, ZeroRightSideGivesZero) {
  const AlgField k = *AlgField::radical(2, {0, 1});
  const auto r = solve_alg_rde(k, {R({5}, {0, 1})}, {}, false);
  ASSERT_TRUE(std::holds_alternative<AlgRdeSolved>(r));
  EXPECT_TRUE(std::get<AlgRdeSolved>(r).y.empty());
}

// With f = −60/x the homogeneous equation has the solution x^60: the
// solutions of Y' − 60/x·Y = −10x^49 are x^50 + c·x^60. The quick phase
// tries degrees up to 48 only; the residue −60 at infinity makes the bound
// 60, and the free unknown of x^60 is set to zero.
TEST(algrde, EigenvalueAtInfinityRaisesTheDegreeBound) {
  const AlgField k = *AlgField::radical(2, {1, 1});
  const AlgElem f{R({-60}, {0, 1})};
  const AlgElem y{R(qpoly_monomial(50))};
  const auto r = solve_alg_rde(k, f, apply(k, f, y), false);
  ASSERT_TRUE(std::holds_alternative<AlgRdeSolved>(r));
  EXPECT_EQ(std::get<AlgRdeSolved>(r).y, y);
}

struct NoSolutionCase {
  const char* name;
  AlgField field;
  AlgElem f, g;
};
void PrintTo(const NoSolutionCase& c, std::ostream* os) { *os << c.name; }

class AlgRdeNone : public ::testing::TestWithParam<NoSolutionCase> {};

TEST_P(AlgRdeNone, ProvedOnlyWhenIrreducibilityIsKnown) {
  const auto& c = GetParam();
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_alg_rde(c.field, c.f, c.g, false))) << c.name;
  const auto r = solve_alg_rde(c.field, c.f, c.g, true);
  ASSERT_TRUE(std::holds_alternative<RdeUndecided>(r)) << c.name;
  EXPECT_EQ(std::get<RdeUndecided>(r).reason, AlgRdeError::IrreducibilityUnproved);
}

// Y = a0 + a1·y: a0' + a0 = 0 forces a0 = 0, and a1' + (1 + 1/(n·x))·a1 = b
// has no rational solution for b = 1 or b = 1/x: at x = 0 the residue 1/n is
// no positive integer and b's pole is simple, so a1 is a polynomial, whose
// degree the term a1 bounds by that of b; a constant leaves c/(n·x) over.
// These are ∫ x^(1/2)·eˣ, ∫ x^(1/3)·eˣ and ∫ eˣ/√x (erfi and the incomplete
// gamma function), which are not elementary.
INSTANTIATE_TEST_SUITE_P(
    algrde, AlgRdeNone,
    ::testing::Values(NoSolutionCase{"sqrt_x_exp", *AlgField::radical(2, {0, 1}), {R({1})}, kY},
                      NoSolutionCase{"cbrt_x_exp", *AlgField::radical(3, {0, 1}), {R({1})}, kY},
                      NoSolutionCase{"exp_over_sqrt_x", *AlgField::radical(2, {0, 1}), {R({1})},
                                     {RatFn{}, R({1}, {0, 1})}},
                      // Y' + y·Y = 1 with y² = x³. The leading matrices at
                      // infinity are singular for every weight shift; only
                      // the valuation at the one place at infinity (x of
                      // weight 2, y of weight 3) bounds Y: there f·Y
                      // dominates Y', so W(Y) = W(1) − W(y) = −3. Y has no
                      // finite pole (the residue 3/2 at 0 is no integer), so
                      // Y is in Q[x] + Q[x]·y, where every nonzero element
                      // has W ≥ 0.
                      NoSolutionCase{"radical_weight_only", *AlgField::radical(2, {0, 0, 0, 1}), kY, {R({1})}}),
    [](const auto& info) { return std::string(info.param.name); });

// y² = x² is reducible (y = ±x): over it the ansatz proves nothing, so a
// failed search is undecided even when the caller claims irreducibility.
TEST(algrde, ReducibleRadicalIsNeverAVerdict) {
  const AlgField k = *AlgField::make({{0, 0, -1}, {}, {1}});
  const auto r = solve_alg_rde(k, {R({1})}, {R({1}, {0, 1})}, false);
  ASSERT_TRUE(std::holds_alternative<RdeUndecided>(r));
  EXPECT_EQ(std::get<RdeUndecided>(r).reason, AlgRdeError::IrreducibilityUnproved);
  // A solution in the ring is still found: (1 − 1/x)·y, from y → ±x.
  const auto s = solve_alg_rde(k, {R({1})}, kY, false);
  ASSERT_TRUE(std::holds_alternative<AlgRdeSolved>(s));
  EXPECT_EQ(apply(k, {R({1})}, std::get<AlgRdeSolved>(s).y), kY);
}

TEST(algrde, RefusalsAreUndecided) {
  auto reason = [](const AlgRdeOutcome& r) {
    EXPECT_TRUE(std::holds_alternative<RdeUndecided>(r));
    return std::holds_alternative<RdeUndecided>(r) ? std::get<RdeUndecided>(r).reason : AlgRdeError::MalformedInput;
  };
  AlgField constant;
  constant.q = {R({1})};
  EXPECT_EQ(reason(solve_alg_rde(constant, {}, {R({1})}, false)), AlgRdeError::MalformedInput);
  EXPECT_EQ(reason(solve_alg_rde(AlgField{}, {}, {R({1})}, false)), AlgRdeError::MalformedInput);
  const AlgField k = *AlgField::radical(2, {0, 1});
  RatFn broken;
  broken.num = {1};
  broken.den = {};
  EXPECT_EQ(reason(solve_alg_rde(k, {broken}, kY, false)), AlgRdeError::MalformedInput);
  EXPECT_EQ(reason(solve_alg_rde_qx_coeff(k, broken, kY, false)), AlgRdeError::MalformedInput);
  // Degree 9 in y is past the complete procedure.
  EXPECT_EQ(reason(solve_alg_rde(*AlgField::radical(9, {0, 1}), {R({1})}, kY, false)), AlgRdeError::NoCompleteBound);
  // Inputs of degree past the cap are refused before any field operation.
  EXPECT_EQ(reason(solve_alg_rde(k, {R(qpoly_monomial(2000))}, kY, false)), AlgRdeError::AnsatzSizeCap);
  // y² = x^10 + 1, f = y: the entries x^10 + 1 and 1 of the coupled matrix
  // balance only under the weight shift 5, past the shifts tried, and d = 10
  // is even, so no bound at infinity is proved.
  EXPECT_EQ(reason(solve_alg_rde(*AlgField::radical(2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), kY, {R({1})}, false)),
            AlgRdeError::NoCompleteBound);
  // f = 1/x²: a double pole of the coupled system has no integer-residue bound.
  EXPECT_EQ(reason(solve_alg_rde(*AlgField::radical(2, {1, 1}), {R({1}, {0, 0, 1})}, kY, false)),
            AlgRdeError::NoCompleteBound);
}

TEST(algrde, QxCoefficientIsEmbedded) {
  const AlgField k = *AlgField::radical(3, {1, 0, 1});
  const AlgElem y{RatFn{}, R({0, 1})};
  const RatFn f = R({0, 2});
  const auto r = solve_alg_rde_qx_coeff(k, f, apply(k, {f}, y), false);
  ASSERT_TRUE(std::holds_alternative<AlgRdeSolved>(r));
  EXPECT_EQ(std::get<AlgRdeSolved>(r).y, y);
}

// A spent budget stops the search with the budget error; it never becomes
// "no solution".
TEST(algrde, BudgetStopIsNotAVerdict) {
  const AlgField k = *AlgField::radical(2, {0, 1});
  ASSERT_TRUE(std::holds_alternative<RdeNoSolution>(solve_alg_rde(k, {R({1})}, kY, false)));
  push_budget(Budget{.max_steps = 1});
  EXPECT_THROW(solve_alg_rde(k, {R({1})}, kY, false), BudgetExhausted);
  pop_budget();
}

struct DenominatorCase {
  const char* name;
  RatFn a, b;
  std::variant<QPoly, AlgRdeError> expected;
};
void PrintTo(const DenominatorCase& c, std::ostream* os) { *os << c.name; }

class AlgRdeDenominator : public ::testing::TestWithParam<DenominatorCase> {};

TEST_P(AlgRdeDenominator, Bound) {
  const auto& c = GetParam();
  const auto e = alg_rde_denominator_bound(AlgRdeSystem{{{c.a}}, {c.b}});
  if (const auto* p = std::get_if<QPoly>(&c.expected)) {
    ASSERT_TRUE(e.has_value()) << c.name;
    EXPECT_EQ(*e, *p) << c.name;
  } else {
    ASSERT_FALSE(e.has_value()) << c.name;
    EXPECT_EQ(e.error(), std::get<AlgRdeError>(c.expected)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    algrde, AlgRdeDenominator,
    ::testing::Values(
        DenominatorCase{"polynomial", R({0, 1}), R({1}, {0, 0, 1}), QPoly{0, 1}},
        // a' + 2a/x = b: 1/x² solves the homogeneous equation.
        DenominatorCase{"residue_two", R({2}, {0, 1}), RatFn{}, QPoly{0, 0, 1}},
        DenominatorCase{"negative_residue", R({-2}, {0, 1}), R({1}, {1, 0, 1}), QPoly{1}},
        DenominatorCase{"double_pole", R({1}, {0, 0, 1}), RatFn{}, AlgRdeError::NoCompleteBound},
        // ρ = 256.5 is searched (no residue 256 or below is an integer); 257 is not.
        DenominatorCase{"rho_256_5", R({513}, {0, 2}), RatFn{}, QPoly{1}},
        DenominatorCase{"rho_257", R({257}, {0, 1}), RatFn{}, AlgRdeError::ResidueSearchCap},
        // Residue 200 at three poles: (x(x−1)(x−2))^200 has degree 600.
        DenominatorCase{"residue_part_too_large",
                        RatFn::add(RatFn::add(R({200}, {0, 1}), R({200}, {-1, 1})), R({200}, {-2, 1})), RatFn{},
                        AlgRdeError::AnsatzSizeCap}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(algrde, AnsatzSizeCapIsCheckedBeforeWork) {
  const AlgField k = *AlgField::radical(3, {0, 1});
  EXPECT_EQ(AlgAnsatz::make(k, {}, kY, {1}, 170, 3).error(), AlgRdeError::AnsatzSizeCap);  // 513 unknowns
  EXPECT_TRUE(AlgAnsatz::make(*AlgField::radical(2, {0, 1}), {}, kY, {1}, 255, 2).has_value());  // 512
  EXPECT_EQ(AlgAnsatz::make(k, {}, kY, {1}, SIZE_MAX / 2, 3).error(), AlgRdeError::AnsatzSizeCap);
  // An inconsistent ansatz is only "no solution of this shape".
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(*solve_alg_rde_ansatz(k, {R({1})}, kY, {1}, 0, 3)));
}

TEST(algrde, BuildingBlocks) {
  EXPECT_EQ(qpoly_monomial(0), QPoly{1});
  EXPECT_EQ(qpoly_monomial(3), (QPoly{0, 0, 0, 1}));
  EXPECT_EQ(ratfn_times_x_power(R({1}, {1, 1}), 2), R({0, 0, 1}, {1, 1}));
  EXPECT_EQ(ratfn_times_x_power(R({1}, {1, 1}), -1), R({1}, {0, 1, 1}));
  const AlgField k = *AlgField::radical(2, {0, 1});
  EXPECT_EQ(ansatz_basis_element(k, 0, 0, {1}), k.from_int(1));
  EXPECT_EQ(ansatz_basis_element(k, 1, 2, {0, 1}), (AlgElem{RatFn{}, R({0, 1})}));
  EXPECT_EQ(det_values_at_points({{{0, 1}, {1}}, {{}, {0, 1}}}, {Q(0), Q(1), Q(2)}),
            (std::vector<mpq_class>{Q(0), Q(1), Q(4)}));
  EXPECT_EQ(numerators_over_common_denominator({R({1}, {0, 1}), R({3}, {1, 1}), RatFn{}}, {0, 1, 1}),
            (std::vector<QPoly>{{1, 1}, {0, 3}, {}}));
  EXPECT_EQ(eigenvalue_norm_bound({{Q(1), Q(-2)}, {Q(0), Q(3)}}), Q(3));
  EXPECT_EQ(alg_field_radicand(*AlgField::radical(3, {1, 2})), (QPoly{1, 2}));
  EXPECT_FALSE(alg_field_radicand(compositum({0, 1}, {1, 1})));
}

TEST(algrde, WeightedDegreeAtInfinity) {
  EXPECT_FALSE(weighted_degree_at_infinity({}, 2, 2, 3));
  EXPECT_EQ(*weighted_degree_at_infinity({R({0, 1}), R({1}, {0, 1})}, 2, 2, 3), 2);  // max(1·2, −1·2 + 3)
  EXPECT_EQ(*weighted_degree_at_infinity({R({0, 1}), R({0, 0, 1})}, 1, 2, 3), 2);    // y^1 outside the range
}

struct SquareCase {
  QPoly p;
  bool square;
};

class AlgRdeSquare : public ::testing::TestWithParam<SquareCase> {};

TEST_P(AlgRdeSquare, AgreesWithConstruction) { EXPECT_EQ(qpoly_is_square(GetParam().p), GetParam().square); }

INSTANTIATE_TEST_SUITE_P(algrde, AlgRdeSquare,
                         ::testing::Values(SquareCase{{}, true}, SquareCase{{4}, true}, SquareCase{{2}, false},
                                           SquareCase{{-4}, false}, SquareCase{{Q(9, 4)}, true},
                                           SquareCase{{1, 2, 1}, true}, SquareCase{{1, 0, 1}, false},
                                           SquareCase{{1, 4, 4}, true}, SquareCase{{0, 0, 2}, false},
                                           SquareCase{{0, 0, 0, 1}, false}, SquareCase{{-1, 0, 0, 0, 1}, false},
                                           // (x² + x/2 − 3)² and (x³ − x + 1)²: odd coefficients inside.
                                           SquareCase{qpoly_mul({-3, Q(1, 2), 1}, {-3, Q(1, 2), 1}), true},
                                           SquareCase{qpoly_mul({1, -1, 0, 1}, {1, -1, 0, 1}), true},
                                           SquareCase{qpoly_add(qpoly_mul({1, -1, 0, 1}, {1, -1, 0, 1}), {0, 1}),
                                                      false}));

TEST(algrde, IrreducibilityFlags) {
  EXPECT_TRUE(qpoly_pair_has_square({}, {0, 1}));
  EXPECT_TRUE(qpoly_pair_has_square({0, 1}, {0, 1}));
  EXPECT_FALSE(qpoly_pair_has_square({0, 1}, {1, 1}));
  const QPoly x2x1 = {0, 0, 1, 1}, x2x12 = qpoly_mul({0, 1, 1}, {0, 1, 1});
  struct Row {
    int64_t n;
    QPoly p;
    bool unproved;
  };
  for (const Row& r : {Row{2, {}, true}, Row{2, {5}, true}, Row{1, {0, 1}, true}, Row{2, {0, 1}, false},
                       Row{2, x2x1, false}, Row{2, x2x12, true}, Row{3, x2x1, true}, Row{3, {0, 0, 1}, false},
                       Row{-2, x2x12, true}, Row{4, {0, 0, 0, 0, -4}, true}})
    EXPECT_EQ(radical_irreducibility_unproved(r.n, r.p), r.unproved) << r.n;
}

}  // namespace
