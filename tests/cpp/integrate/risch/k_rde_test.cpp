// Risch differential equations over K(x) for a number field K.
#include <gtest/gtest.h>

#include <random>

#include "integrate/risch/rde/k_rational.hpp"

using namespace quorvane;

namespace {

NumberField field(QPoly m) { return *make_number_field(std::move(m)); }

// y' + f·y == g over K, cleared of denominators.
bool satisfies(const NumberField& k, const KPoly& f, const KPoly& gn, const KPoly& gd, const KPoly& yn,
               const KPoly& yd) {
  const KPoly dy = k.poly_sub(k.poly_mul(k.poly_derivative(yn), yd), k.poly_mul(yn, k.poly_derivative(yd)));
  const KPoly lhs = k.poly_mul(k.poly_add(dy, k.poly_mul(k.poly_mul(f, yn), yd)), gd);
  return kpoly_eq(lhs, k.poly_mul(gn, k.poly_mul(yd, yd)));
}

TEST(KRationalRde, KnownCasesAndMalformedInput) {
  const NumberField qi = field({1, 0, 1});
  const KPoly one{{1}}, x{{}, {1}};
  auto r = solve_rational_rde_k(qi, {}, one, one);
  ASSERT_TRUE(std::holds_alternative<KRdeSolved>(r));
  EXPECT_TRUE(kpoly_eq(std::get<KRdeSolved>(r).numerator, x));
  // g = 0 with a zero denominator is the zero solution; a nonzero g over zero is malformed, not "no solution".
  r = solve_rational_rde_k(qi, {}, {}, {});
  ASSERT_TRUE(std::holds_alternative<KRdeSolved>(r));
  EXPECT_TRUE(std::get<KRdeSolved>(r).numerator.empty());
  r = solve_rational_rde_k(qi, {}, one, {});
  ASSERT_TRUE(std::holds_alternative<RdeUndecided>(r));
  EXPECT_EQ(std::get<RdeUndecided>(r).reason, AlgRdeError::MalformedInput);
  // y' = 1/x: no rational solution. y' = x^600: solved beyond the rational solver's cap.
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_rational_rde_k(qi, {}, one, x)));
  KPoly x600(601);
  x600.back() = {1};
  r = solve_rational_rde_k(qi, {}, x600, one);
  ASSERT_TRUE(std::holds_alternative<KRdeSolved>(r));
  EXPECT_EQ(kpoly_degree(std::get<KRdeSolved>(r).numerator), 601);
}

TEST(KRationalRde, PlantedSolutionsAreAlwaysFound) {
  std::mt19937_64 rng(99);
  const NumberField fields[] = {field({1, 0, 1}), field({-2, 0, 1}), field({-2, 0, 0, 1})};
  auto elem = [&](size_t deg) {
    QPoly e(deg);
    for (auto& c : e) c = long(rng() % 7) - 3;
    return qpoly_trimmed(e);
  };
  auto poly = [&](const NumberField& k, size_t len) {
    KPoly p(len);
    for (auto& c : p) c = elem(k.m.size() - 1);
    if (!p.empty()) p.back() = k.add(p.back(), k.from_int(1));
    return kpoly_trim(p);
  };
  for (int i = 0; i < 60; ++i) {
    const NumberField& k = fields[i % 3];
    const KPoly f = poly(k, size_t(i % 3));
    const KPoly yn = poly(k, size_t(i % 4 + 1));
    KPoly yd = poly(k, size_t(i % 3 + 1));
    if (yd.empty()) yd = {k.from_int(1)};
    const KPoly gd = k.poly_mul(yd, yd);
    const KPoly gn = k.poly_add(
        k.poly_sub(k.poly_mul(k.poly_derivative(yn), yd), k.poly_mul(yn, k.poly_derivative(yd))),
        k.poly_mul(k.poly_mul(f, yn), yd));
    const auto r = solve_rational_rde_k(k, f, gn, gd);
    ASSERT_TRUE(std::holds_alternative<KRdeSolved>(r)) << i;
    const auto& s = std::get<KRdeSolved>(r);
    EXPECT_TRUE(satisfies(k, f, gn, gd, s.numerator, s.denominator)) << i;
  }
}

TEST(KParametricRde, ConstantsAndTheWTerm) {
  const NumberField qi = field({1, 0, 1});
  const KPoly one{{1}}, x{{}, {1}};
  auto constant = [](const ParamRdeOutcome& r) -> std::optional<KElem> {
    if (const auto* c = std::get_if<ParamRdeConstant>(&r)) return qpoly_trimmed(c->c);
    return std::nullopt;
  };
  // w = 1/x, a = (k+1)/x: c = 1 with y = 0.
  EXPECT_EQ(constant(solve_parametric_rde_k(qi, {{3}}, x, one, x, 2)), KElem{1});
  // a = 0: c = 0 whatever w is.
  EXPECT_EQ(constant(solve_parametric_rde_k(qi, {}, one, {}, {}, 5)), KElem{});
  EXPECT_TRUE(std::holds_alternative<ParamRdeNotApplicable>(solve_parametric_rde_k(qi, one, x, one, x, -1)));
  // a = 1/x, w = x³ + 1/x, k = 0: c = 1 and y = −x⁴/4; the degree of y comes from w alone.
  EXPECT_EQ(constant(solve_parametric_rde_k(qi, one, x, KPoly{{1}, {}, {}, {}, {1}}, x, 0)), KElem{1});
  // y' + c/x = x has y = x²/2, c = 0; y' + c·x = 1/x has no solution.
  EXPECT_EQ(constant(solve_parametric_rde_k(qi, KPoly{{}, {1}}, one, one, x, 0)), KElem{});
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_parametric_rde_k(qi, one, x, x, one, 0)));
  const auto bad = solve_parametric_rde_k(qi, one, {}, one, x, 0);
  ASSERT_TRUE(std::holds_alternative<RdeUndecided>(bad));
  EXPECT_EQ(std::get<RdeUndecided>(bad).reason, AlgRdeError::MalformedInput);
}

TEST(KLinearSystem, ZeroDivisorPivotIsUndecided) {
  const NumberField qi = field({1, 0, 1});
  // i·a = 1, a + b = 0: a = −i, b = i.
  auto s = solve_linear_system_k(qi, {{{0, 1}, {}}, {{1}, {1}}}, {{1}, {}}, 2);
  ASSERT_TRUE(std::holds_alternative<std::vector<KElem>>(s));
  EXPECT_EQ(std::get<std::vector<KElem>>(s), (std::vector<KElem>{{0, -1}, {0, 1}}));
  EXPECT_TRUE(std::holds_alternative<RdeNoSolution>(solve_linear_system_k(qi, {{{1}}, {{2}}}, {{1}, {1}}, 1)));
  const NumberField split = field({-1, 0, 1});  // t² − 1: t − 1 is a zero divisor
  EXPECT_TRUE(std::holds_alternative<RdeUndecided>(solve_linear_system_k(split, {{{-1, 1}}}, {{1}}, 1)));
}

}  // namespace
