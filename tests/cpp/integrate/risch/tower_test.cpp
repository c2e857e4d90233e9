// One tower level Q(x)(θ): canonical elements, the derivation, conversion from
// expressions, and the bounded-ansatz RDE.
#include <gtest/gtest.h>

#include <random>

#include "base/internal_error.hpp"
#include "integrate/risch/fields/coefficient_system.hpp"
#include "integrate/risch/fields/texpr_convert.hpp"
#include "integrate/risch/rde/tower.hpp"
#include "integrate/risch/tower/system.hpp"

using namespace quorvane;

namespace {

// Coefficient lists run from the constant term upward, so {0, 1} is x and {-1, 0, 1} is x² − 1.
RatFn R(QPoly n, QPoly d = {1}) { return RatFn::make(std::move(n), std::move(d)); }
const RatFn kX = R({0, 1});
// The same ascending order holds in θ, with a rational function of x for each coefficient: {kX, 1}
// stands for x + θ. The denominator defaults to 1.
TExpr T(TPoly n, TPoly d = {RatFn::from_int(1)}) { return TExpr::make(std::move(n), std::move(d)); }
TExpr C(RatFn r) { return TExpr::from_ratfn(std::move(r)); }

TEST(RatFn, CanonicalForm) {
  struct Case {
    QPoly n, d, want_n, want_d;
  };
  // Each row gives an input fraction and its one canonical form: trailing zeros are dropped, zero
  // is an empty numerator over 1, common factors cancel, and the denominator is made monic. For
  // instance 3/(−2 − x²) becomes −3/(x² + 2), the sign moving into the numerator.
  const Case cases[] = {
      {{}, {1}, {}, {1}},
      {{0, 0}, {5}, {}, {1}},
      {{2, 4}, {6}, {mpq_class(1, 3), mpq_class(2, 3)}, {1}},
      {{-1, 0, 1}, {-1, 1}, {1, 1}, {1}},
      {{1}, {0, 2}, {mpq_class(1, 2)}, {0, 1}},
      {{3}, {-2, 0, -1}, {-3}, {2, 0, 1}},
  };
  // The expected side is brace-built and does not pass through make, so the table itself has to
  // hold canonical values.
  for (const auto& c : cases) EXPECT_EQ(R(c.n, c.d), (RatFn{c.want_n, c.want_d}));
  EXPECT_THROW(R({}, {0}), InternalError);
  // The magnitude of INT64_MIN does not fit in int64_t, so the expected value is read from a
  // string.
  EXPECT_EQ(RatFn::from_int(INT64_MIN).num.front(), mpq_class(mpz_class("-9223372036854775808")));
  // The inverse of 2/x is x/2: the constant ends up in the numerator because the denominator has
  // to be monic.
  EXPECT_EQ(*RatFn::inv(R({2}, {0, 1})), (RatFn{{0, mpq_class(1, 2)}, {1}}));
  EXPECT_FALSE(RatFn::inv(RatFn{}));
  EXPECT_TRUE(RatFn::sub(kX, kX).is_zero());
  EXPECT_EQ(ratfn_derivative(R({1}, {0, 1})), (RatFn{{-1}, {0, 0, 1}}));
  // The zero polynomial has no logarithmic derivative, a constant has 0, and x² gives 2x/x²,
  // reduced to 2/x.
  EXPECT_FALSE(ratfn_log_derivative({0, 0}));
  EXPECT_TRUE(ratfn_log_derivative({5})->is_zero());
  EXPECT_EQ(*ratfn_log_derivative({0, 0, 1}), (RatFn{{2}, {0, 1}}));
}

TEST(TExpr, CanonicalFormAndPowers) {
  const RatFn one = RatFn::from_int(1);
  EXPECT_THROW(T({}, {RatFn{}}), InternalError);
  // The denominator 4 is free of θ, so it is divided out and 2/4 equals the plain coefficient 1/2.
  EXPECT_EQ(T({RatFn::from_int(2)}, {RatFn::from_int(4)}), C(R({mpq_class(1, 2)})));
  EXPECT_EQ(T({RatFn{}, one}, {RatFn{}, one}), C(one));  // θ/θ
  // x/(x·θ + 1) = 1/(θ + 1/x).
  const TExpr q = T({kX}, {one, kX});
  // The θ-leading coefficient of the denominator is x. Dividing both sides by it makes the
  // denominator monic in θ and turns the numerator x into 1.
  EXPECT_EQ(q.num, TPoly{one});
  EXPECT_EQ(q.den, (TPoly{R({1}, {0, 1}), one}));
  // Zero to the power 0 is 1, while a negative power of zero has no value and comes back empty.
  EXPECT_EQ(*TExpr::powi(TExpr{}, 0), C(one));
  EXPECT_FALSE(TExpr::powi(TExpr{}, -1));
  EXPECT_EQ(*TExpr::powi(T({one, one}), -2), T({one}, {one, RatFn::from_int(2), one}));
  // θ is invertible, so the empty result comes from the exponent, whose negation does not fit in
  // int64_t.
  EXPECT_FALSE(TExpr::powi(TExpr::theta(), INT64_MIN));
  EXPECT_TRUE(TExpr::monomial(0, 0, 0).is_zero());
  // The arguments are the θ exponent, the x exponent and the coefficient, so this is 3x·θ², stored
  // behind two zero coefficients.
  EXPECT_EQ(TExpr::monomial(2, 1, 3).num, (TPoly{RatFn{}, RatFn{}, R({0, 3})}));
}

TEST(TowerDerivation, ExpAndLogLevels) {
  const RatFn w = R({1}, {0, 1});  // θ = log x on a Log level; θ = x^… on an Exp level with θ'/θ = 1/x
  const TExpr th = TExpr::theta();
  // The same w is read in two ways: an Exp level takes θ' = w·θ, a Log level takes θ' = w.
  EXPECT_EQ(texpr_derivative<ExpLevel>(w, th), TExpr::mul(C(w), th));
  EXPECT_EQ(texpr_derivative<LogLevel>(w, th), C(w));
  EXPECT_TRUE(texpr_derivative<LogLevel>(w, C(R({7}))).is_zero());
  EXPECT_TRUE(texpr_derivative<ExpLevel>(w, TExpr{}).is_zero());
  // θ'/θ is w/θ on a Log level. On an Exp level θ cancels and w alone is left.
  EXPECT_EQ(*texpr_log_derivative<LogLevel>(w, th), TExpr::mul(C(w), *TExpr::powi(th, -1)));
  EXPECT_EQ(*texpr_log_derivative<ExpLevel>(w, th), C(w));
  EXPECT_FALSE(texpr_log_derivative<ExpLevel>(w, TExpr{}));
  // Quotient rule against the product rule: (1/(θ+x))' = −(θ+x)'/(θ+x)².
  const TExpr u = T({kX, RatFn::from_int(1)});
  // On this Log level du is 1 + 1/x, the first term from x and the second from θ' = w.
  const TExpr du = texpr_derivative<LogLevel>(w, u);
  EXPECT_EQ(texpr_derivative<LogLevel>(w, *TExpr::powi(u, -1)),
            TExpr::neg(TExpr::mul(du, *TExpr::powi(u, -2))));
}

TEST(TExprConvert, AcceptsRationalFunctionsOfXAndTheta) {
  ExprPool p;
  const ExprId x = p.symbol("x", Domain::Real), y = p.symbol("y", Domain::Real);
  const ExprId th = p.func("exp", {x});
  const RatFn one = RatFn::from_int(1);
  // The node th is the generator: wherever it occurs in e it is read as θ.
  auto conv = [&](ExprId e) { return texpr_from_expr(e, x, th, p); };
  EXPECT_EQ(*conv(x), C(kX));
  EXPECT_EQ(*conv(p.pow(th, p.integer_i64(-1))), T({one}, {RatFn{}, one}));
  // x·θ + 1/x.
  EXPECT_EQ(*conv(p.add({p.mul({x, th}), p.pow(x, p.integer_i64(-1))})), T({R({1}, {0, 1}), kX}));
  EXPECT_EQ(*conv(p.rational_i32(3, 4)), C(R({mpq_class(3, 4)})));
  // These must be refused: a second symbol, a float, exp(2x) although it equals θ², a fractional
  // and a symbolic exponent, a product with one foreign factor, and the inverse of x − x, which
  // divides by zero.
  for (ExprId bad : {y, p.float_(53, 0.5), p.func("exp", {p.mul({p.integer_i64(2), x})}), p.pow(x, p.rational_i32(1, 2)),
                     p.pow(x, y), p.mul({x, p.func("sin", {x})}),
                     p.pow(p.add({x, p.mul({p.integer_i64(-1), x})}), p.integer_i64(-1))})
    EXPECT_FALSE(conv(bad));
}

TEST(TowerSystem, CoefficientComparison) {
  EXPECT_EQ(poly_lcm_tower({}, {1, 1}), (QPoly{1, 1}));
  // The integer contents take part in the lcm too: 2x and 3x give 6x, not the monic x.
  EXPECT_EQ(poly_lcm_tower({0, 2}, {0, 3}), (QPoly{0, 6}));
  // c1·x + c2·θ/x = 2x + θ/x: solved through a common denominator.
  const TExpr e1 = C(kX), e2 = T({RatFn{}, R({1}, {0, 1})});
  const TExpr g = TExpr::add(C(R({0, 2})), e2);
  // Over the common denominator x the identity reads c1·x² + c2·θ = 2x² + θ. Comparing the
  // coefficients of each monomial in x and θ gives the rational equations c1 = 2 and c2 = 1.
  auto sys = coefficient_equations({e1, e2}, g);
  const auto c = solve_linear_system_q(std::move(sys.rows), std::move(sys.rhs), 2);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (std::vector<mpq_class>{2, 1}));
  // A zero target: the all-zero solution.
  auto zero_sys = coefficient_equations({e1, e2}, TExpr{});
  EXPECT_EQ(*solve_linear_system_q(zero_sys.rows, zero_sys.rhs, 2), (std::vector<mpq_class>{0, 0}));
}

TEST(TowerRde, KnownCases) {
  const RatFn one = RatFn::from_int(1), inv_x = R({1}, {0, 1});
  const TExpr th = TExpr::theta();
  // The equation is y' + f·y = g with f and g as second and third argument. With f = 0 it is plain
  // integration: 0 gives 0, 2x gives x², and 1/x gives θ on the Log level.
  EXPECT_TRUE(solve_tower_rde<LogLevel>(inv_x, TExpr{}, TExpr{}, false, 0)->is_zero());
  EXPECT_EQ(*solve_tower_rde<LogLevel>(inv_x, TExpr{}, C(R({0, 2})), false, 0), C(R({0, 0, 1})));
  EXPECT_EQ(*solve_tower_rde<LogLevel>(inv_x, TExpr{}, C(inv_x), false, 0), th);
  EXPECT_EQ(*solve_tower_rde<ExpLevel>(one, TExpr{}, th, false, 0), th);
  // y' = 60·x^59 needs x^60, beyond the default x-degree 5 and the cap 48.
  QPoly x59(60);
  x59.back() = 60;
  EXPECT_FALSE(solve_tower_rde<ExpLevel>(one, TExpr{}, C(R(x59)), true, 1000));
  // exp(x²)·x: θ' = 2x·θ; y' + 0·y = x·θ gives y = θ/2.
  EXPECT_EQ(*solve_tower_rde<ExpLevel>(R({0, 2}), TExpr{}, TExpr::mul(C(kX), th), false, 0),
            TExpr::mul(C(R({mpq_class(1, 2)})), th));
  EXPECT_EQ(rde_degree_bound(C(R({0, 0, 1})), TExpr{}, 3), 7);
}

// Planted y inside the ansatz (polynomial in x and θ): always found, on both kinds of level.
TEST(TowerRde, PlantedPolynomialSolutionsAreFound) {
  std::mt19937_64 rng(5);
  // An integer from −3 to 3. The cast to long comes before the subtraction, which would otherwise
  // wrap around in unsigned arithmetic.
  auto small = [&] { return mpq_class(long(rng() % 7) - 3); };
  for (int i = 0; i < 40; ++i) {
    // One to three coefficients, so y has degree at most 2 in θ and at most 2 in x.
    TPoly yn(size_t(i % 3 + 1));
    for (auto& c : yn) c = R({small(), small(), small()});
    const TExpr y = T(yn);
    // The denominator is 1 + x² or 1 + x + x², so it is never the zero polynomial, and f is free
    // of θ.
    const TExpr f = C(R({small(), small()}, {1, small() == 0 ? 1 : 0, 1}));
    const RatFn w = i % 2 ? R({0, 1}) : R({1}, {0, 1});
    if (i % 2) {
      // The right side is computed from the planted y, which guarantees that the equation has a
      // solution.
      const TExpr g = TExpr::add(texpr_derivative<ExpLevel>(w, y), TExpr::mul(f, y));
      const auto s = solve_tower_rde<ExpLevel>(w, f, g, false, 0);
      ASSERT_TRUE(s) << i;
      // The solver may return another solution than y, for example y plus a constant when f is 0,
      // so the result is put back into the equation instead of being compared with y.
      EXPECT_EQ(TExpr::add(texpr_derivative<ExpLevel>(w, *s), TExpr::mul(f, *s)), g);
    } else {
      const TExpr g = TExpr::add(texpr_derivative<LogLevel>(w, y), TExpr::mul(f, y));
      const auto s = solve_tower_rde<LogLevel>(w, f, g, false, 0);
      ASSERT_TRUE(s) << i;
      EXPECT_EQ(TExpr::add(texpr_derivative<LogLevel>(w, *s), TExpr::mul(f, *s)), g);
    }
  }
}

}  // namespace
