// The steps the substitution strategies share: the single radical of an
// integrand, the sample grid and its boxes, and the certification of candidates.
#include <gtest/gtest.h>

#include <optional>

#include "integrate/algebraic/parametrize/certify.hpp"
#include "integrate/algebraic/parametrize/grid.hpp"
#include "integrate/algebraic/parametrize/shared.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class ParametrizeShared : public qtest::PoolFixture {
 protected:
  ExprId half = p.rational_i32(1, 2);
  ExprId sq(ExprId e) { return f("sqrt", e); }
  ExprId pw(ExprId b, ExprId k) { return p.pow(b, k); }
  ExprId inv(ExprId e) { return p.pow(e, n(-1)); }
  ExprId x2 = p.pow(x, n(2));
  ExprId one_minus_x2 = p.add({n(1), p.mul({n(-1), x2})});
};

TEST_F(ParametrizeShared, SingleRadical) {
  const ExprId x2p1 = p.add({x2, n(1)});
  const ExprId xm1 = p.add({x, n(-1)});
  struct Case {
    ExprId f;
    std::optional<Radical> want;
  };
  const Case cases[] = {
      {p.mul({x, sq(x2p1)}), Radical{2, x2p1}},
      // sqrt(u) and u^(1/2) are one radical; a power of it is the same radical.
      {p.mul({sq(x), pw(x, p.rational_i32(3, 2))}), Radical{2, x}},
      {p.mul({sq(x), pw(x, p.rational_i32(1, 4))}), std::nullopt},
      {sq(n(2)), std::nullopt},
      // A radical inside another call is not the integrand's radical.
      {f("exp", sq(x)), std::nullopt},
      {p.mul({pw(n(2), half), sq(x)}), Radical{2, x}},
      {f("cbrt", xm1), Radical{3, xm1}},
      {p.add({sq(x), sq(xm1)}), std::nullopt},
      {p.mul({x, x}), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = single_radical(c.f, x, p);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST_F(ParametrizeShared, Grid) {
  const auto& grid = substitution_sample_grid();
  ASSERT_EQ(grid.size(), 165u);
  EXPECT_NEAR(grid.back(), 5.9884, 1e-9);
}

TEST_F(ParametrizeShared, CertifyAcceptsRightCandidatesAndRejectsWrongOnes) {
  const ExprId f_asin = inv(sq(one_minus_x2));
  const ExprId asin_x = f("asin", x);
  EXPECT_TRUE(certify_candidate(asin_x, f_asin, one_minus_x2, x, p));
  EXPECT_FALSE(certify_candidate(p.mul({n(2), asin_x}), f_asin, one_minus_x2, x, p));
  // A placeholder left behind is refused before any evaluation.
  const ExprId t = placeholder(p, "$euler_t$");
  EXPECT_FALSE(certify_candidate(p.add({asin_x, p.mul({n(0), t})}), f_asin, one_minus_x2, x, p));
  EXPECT_TRUE(contains_placeholder(p.add({asin_x, p.symbol("$param_s$", Domain::Real)}), p));
  EXPECT_FALSE(contains_placeholder(p.add({asin_x, p.symbol("$eu", Domain::Real)}), p));
  // Radicand positive only where the grids have one point: nothing to sample, so refused.
  const ExprId narrow = p.add({x, p.rational_i32(-59999, 100)});
  EXPECT_FALSE(certify_candidate(p.mul({p.rational_i32(2, 3), pw(narrow, p.rational_i32(3, 2))}), sq(narrow), narrow, x, p));
  // Real only far out: the second grid finds the two runs.
  const ExprId far = p.add({x2, n(-100)});
  const ExprId F_far = p.mul({half, p.add({p.mul({x, sq(far)}), p.mul({n(-50), f("log", p.pow(p.add({x, sq(far)}), n(2)))})})});
  EXPECT_TRUE(certify_candidate(F_far, sq(far), far, x, p));
}

TEST_F(ParametrizeShared, CertifyRefusesJumpsAndHoles) {
  const ExprId x2p1 = p.add({x2, n(1)});
  const ExprId f_atan = p.mul({inv(x2p1), sq(x2p1), inv(sq(x2p1))});
  // −atan(1/x) has the derivative 1/(1 + x²) on both sides of 0 but jumps by π there.
  EXPECT_TRUE(certify_candidate(f("atan", x), f_atan, x2p1, x, p));
  EXPECT_FALSE(certify_candidate(p.mul({n(-1), f("atan", inv(x))}), f_atan, x2p1, x, p));
  // (√(4 − x²) − 2)/x is 0/0 at x = 0, where the integrand is finite.
  const ExprId r = p.add({n(4), p.mul({n(-1), x2})});
  const ExprId f_asin = inv(sq(r));
  const ExprId hole = p.mul({n(-2), f("atan", p.mul({p.add({sq(r), n(-2)}), inv(x)}))});
  const ExprId whole = p.mul({n(2), f("atan", p.mul({x, inv(p.add({sq(r), n(2)}))}))});
  EXPECT_FALSE(certify_candidate(hole, f_asin, r, x, p));
  EXPECT_TRUE(certify_candidate(whole, f_asin, r, x, p));
}

TEST_F(ParametrizeShared, CertifyReadsPiAsPi) {
  // asin x + atan(1/(x − c)) + atan(x − c) has the derivative 1/√(1 − x²) but
  // jumps by π at c: a right answer on (−1, 1) for c = π, a wrong one for
  // c = 5π − 15 ≈ 0.708. pi is π there, never a sampled parameter (at 1.3172
  // and 0.7413 the jumps would move to 0.74 and −8.4).
  const ExprId pi = p.symbol("pi", Domain::Positive);
  const ExprId f_asin = inv(sq(one_minus_x2));
  const auto with_step_at = [&](ExprId c) {
    const ExprId u = p.add({x, p.mul({n(-1), c})});
    return p.add({f("asin", x), f("atan", inv(u)), f("atan", u)});
  };
  EXPECT_TRUE(certify_candidate(with_step_at(pi), f_asin, one_minus_x2, x, p));
  EXPECT_FALSE(certify_candidate(with_step_at(p.add({p.mul({n(5), pi}), n(-15)})), f_asin, one_minus_x2, x, p));
}

TEST_F(ParametrizeShared, CertifySamplesBothSignsOfParameters) {
  const ExprId a = p.symbol("a", Domain::Real);
  const ExprId f_asin = p.mul({a, inv(sq(one_minus_x2))});
  EXPECT_TRUE(certify_candidate(p.mul({a, f("asin", x)}), f_asin, one_minus_x2, x, p));
  // √(a²) = a only for a > 0: refused at the negative value.
  EXPECT_FALSE(certify_candidate(p.mul({sq(p.pow(a, n(2))), f("asin", x)}), f_asin, one_minus_x2, x, p));
  // A declared positive parameter is sampled at positive values only.
  const ExprId b = p.symbol("b", Domain::Positive);
  EXPECT_TRUE(certify_candidate(p.mul({sq(p.pow(b, n(2))), f("asin", x)}), p.mul({b, inv(sq(one_minus_x2))}),
                                one_minus_x2, x, p));
}

}  // namespace
