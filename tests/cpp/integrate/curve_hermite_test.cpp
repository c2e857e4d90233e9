// Integral bases and Hermite reduction on radical curves y^n = P(x).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "budget/budget.hpp"
#include "integrate/algebraic/curves/hermite.hpp"
#include "integrate/algebraic/curves/integral_basis.hpp"

using namespace quorvane;

namespace {

mpq_class q(long n, long d = 1) { return mpq_class(n, d); }
RatFn rf(QPoly num, QPoly den = {1}) { return RatFn::make(std::move(num), std::move(den)); }

AlgField curve(uint64_t n, const QPoly& P) { return *AlgField::radical(n, P); }

// The element Σ c_k·y^k of the field, reduced, for comparisons.
AlgElem element(const AlgField& F, const std::vector<RatFn>& c) {
  AlgElem out = F.from_int(0);
  for (size_t k = 0; k < c.size(); ++k) {
    AlgElem term(k, RatFn{});
    term.push_back(c[k]);
    out = F.add(out, term);
  }
  return out;
}

TEST(places_basis, RadicalCurveBases) {
  struct Case {
    uint64_t n;
    QPoly P;
    std::vector<QPoly> denominators;  // d_i of w_i = y^i/d_i
  };
  for (const auto& c : std::vector<Case>{{2, {1, 0, 0, 1}, {{1}, {1}}},
                                         {2, {1, 0, 0, 0, 1}, {{1}, {1}}},
                                         {3, {0, 0, -1, 1}, {{1}, {1}, {0, 1}}},  // x²(x − 1): y²/x
                                         {2, {0, 0, 0, 1}, {{1}, {0, 1}}},        // x³: y/x
                                         {4, {0, 0, 0, 2}, {{1}, {1}, {0, 1}, {0, 0, 1}}}}) {
    const auto basis = integral_basis(c.n, c.P);
    ASSERT_TRUE(basis);
    ASSERT_EQ(basis->size(), c.n);
    for (uint64_t i = 0; i < c.n; ++i) {
      AlgElem want(i, RatFn{});
      want.push_back(rf({1}, c.denominators[i]));
      EXPECT_EQ((*basis)[i], want) << "n = " << c.n << ", i = " << i;
    }
  }
  for (uint64_t n : {0u, 1u}) EXPECT_EQ(integral_basis(n, {1, 1}).error().code(), "E-INT-001");
  EXPECT_EQ(integral_basis(2, {}).error().code(), "E-INT-001");
}

TEST(places_basis, IntegralityAndTrace) {
  // y/x on y² = x³ squares to x (integral); on y² = x to 1/x (not).
  EXPECT_TRUE(is_integral(curve(2, {0, 0, 0, 1}), {RatFn{}, rf({1}, {0, 1})}));
  EXPECT_FALSE(is_integral(curve(2, {0, 1}), {RatFn{}, rf({1}, {0, 1})}));
  const AlgField F = curve(3, {1, 0, 1});
  EXPECT_EQ(alg_field_trace(F, AlgField::generator()), RatFn{});
  EXPECT_EQ(alg_field_trace(F, F.from_int(1)), RatFn::from_int(3));
  // Tr(y³/x) on y³ = x² + 1 is 3·(x² + 1)/x.
  EXPECT_EQ(alg_field_trace(F, F.mul(F.from_ratfn(rf({1}, {0, 1})), *F.pow(AlgField::generator(), 3))),
            rf({3, 0, 3}, {0, 1}));
}

struct HermiteCase {
  std::string name;
  uint64_t n;
  QPoly P;
  std::vector<RatFn> f;
  friend void PrintTo(const HermiteCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<HermiteCase> hermite_cases() {
  const AlgField c3 = curve(2, {1, 0, 0, 1});
  return {
      // d/dx[(x³ + 1)^(3/2)/(x − 2)²]: each step adds P to the denominator,
      // so only the multiplicity of (x − 2) measures progress.
      {"derivative_of_P_y_over_square", 2, {1, 0, 0, 1}, c3.derivative({RatFn{}, rf({1, 0, 0, 1}, {4, -4, 1})})},
      {"y_over_cube", 2, {1, 0, 0, 1}, {RatFn{}, rf({1}, {-8, 12, -6, 1})}},
      {"derivative_of_y_over_square", 2, {1, 0, 0, 1}, c3.derivative({RatFn{}, rf({1}, {4, -4, 1})})},
      {"rational_and_radical_parts", 2, {1, 0, 0, 0, 1}, {rf({1, 1}, {0, 0, 1}), rf({0, 1}, {1, 2, 1})}},
      // A triple pole at the branch point 0 of y² = x³ + x.
      {"pole_at_branch_point", 2, {0, 1, 0, 1}, {rf({1}, {0, 1}), rf({1}, {0, 0, 0, 1})}},
      {"simple_poles_only", 2, {1, 0, 0, 1}, {rf({1}, {0, 1}), rf({1}, {-1, 0, 1})}},
      // y³ = x²(x − 1): basis {1, y, y²/x}.
      {"cube_root_curve", 3, {0, 0, -1, 1},
       curve(3, {0, 0, -1, 1}).derivative({RatFn{}, rf({1}, {9, -6, 1}), rf({1}, {0, -3, 1})})},
      {"zero", 2, {1, 0, 0, 1}, {}},
  };
}

class places_hermite : public ::testing::TestWithParam<HermiteCase> {};

TEST_P(places_hermite, SplitIsExactWithSimplePoles) {
  const HermiteCase& c = GetParam();
  const auto r = hermite_reduce_curve(c.n, c.P, c.f);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->g.size(), c.n);
  ASSERT_EQ(r->h.size(), c.n);
  const AlgField F = curve(c.n, c.P);
  EXPECT_EQ(F.add(F.derivative(r->g), r->h), element(F, c.f));
  for (const RatFn& h : r->h) {
    EXPECT_LE(qpoly_degree(qpoly_gcd(h.den, qpoly_derivative(h.den))), 0) << "repeated factor in the remainder";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, places_hermite, ::testing::ValuesIn(hermite_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(places_hermite_exact, ExactDerivativeReducesToItsAlgebraicPart) {
  const AlgField F = curve(2, {1, 0, 0, 1});
  const std::vector<RatFn> g{RatFn{}, rf({1}, {4, -4, 1})};  // y/(x − 2)²
  const auto r = hermite_reduce_curve(2, {1, 0, 0, 1}, F.derivative(g));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->g, g);
  EXPECT_EQ(r->h, (std::vector<RatFn>{RatFn{}, RatFn{}}));

  // (x³ + 1)^(3/2)/(x − 2)² = P·y/(x − 2)²: the reduction takes its whole
  // polar part at x = 2, leaving a y-coefficient of g − P/(x − 2)² regular there.
  const std::vector<RatFn> G{RatFn{}, rf({1, 0, 0, 1}, {4, -4, 1})};
  const auto s = hermite_reduce_curve(2, {1, 0, 0, 1}, F.derivative(G));
  ASSERT_TRUE(s);
  const RatFn rest = RatFn::sub(G[1], s->g[1]);
  EXPECT_NE(qpoly_eval(rest.den, q(2)), 0);
}

TEST(places_hermite_exact, Refusals) {
  const std::vector<RatFn> f{RatFn{}, rf({1}, {0, 0, 1})};
  for (uint64_t n : {0u, 1u, 65u}) EXPECT_EQ(hermite_reduce_curve(n, {1, 1}, f).error().code(), "E-INT-001");
  EXPECT_EQ(hermite_reduce_curve(2, {}, f).error().code(), "E-INT-001");
  // Not reduced modulo y² − P: a coefficient of y² is refused.
  EXPECT_EQ(hermite_reduce_curve(2, {1, 0, 0, 1}, {RatFn{}, RatFn{}, rf({1})}).error().code(), "E-INT-001");
  // A pole of multiplicity 600: past the degree cap, refused before any step.
  EXPECT_EQ(hermite_reduce_curve(2, {1, 0, 0, 1}, {RatFn{}, rf({1}, qpoly_pow({-2, 1}, 600))}).error().code(),
            "E-INT-001");
}

TEST(places_hermite_exact, CancelStopsTheReductionAndLeavesNoTrace) {
  const AlgField F = curve(2, {1, 0, 0, 1});
  const std::vector<RatFn> f = F.derivative({RatFn{}, rf({1, 0, 0, 1}, {4, -4, 1})});
  const auto plain = hermite_reduce_curve(2, {1, 0, 0, 1}, f);
  ASSERT_TRUE(plain);
  request_cancel();
  EXPECT_THROW((void)hermite_reduce_curve(2, {1, 0, 0, 1}, f), BudgetExhausted);
  clear_cancel();
  const auto again = hermite_reduce_curve(2, {1, 0, 0, 1}, f);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->g, plain->g);
  EXPECT_EQ(again->h, plain->h);
}

}  // namespace
