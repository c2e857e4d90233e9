// The RootSum expansion, its post-pass and clean-up rewrites, and the two
// square-root services of the substitution strategies. Expansions are
// compared with the sum over roots numerically at 100 digits (derivatives by
// central differences), at points of both signs.
#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>

#include "integrate/algebraic/parametrize_sqrt_rewrite.hpp"
#include "numeric_value.hpp"
#include "poly/qpoly_convert.hpp"

using namespace quorvane;
using testing_numeric::C;
using testing_numeric::R;

namespace {

struct RootsumFixture : ::testing::Test {
  ExprPool pool;
  ExprId x = pool.symbol("x", Domain::Real);
  ExprId t = pool.symbol("t", Domain::Complex);

  ExprId I(int v) { return pool.integer_i32(v); }
  ExprId Q(int n, int d) { return pool.rational_i32(n, d); }
  ExprId poly(const QPoly& p, ExprId v) { return qpoly_to_expr(p, v, pool); }
  ExprId sqrt(ExprId e) { return pool.func("sqrt", {e}); }
  ExprId log(ExprId e) { return pool.func("log", {e}); }
  ExprId pw(ExprId b, ExprId e) { return pool.pow(b, e); }
  ExprId minus(ExprId a, ExprId b) { return pool.add({a, pool.mul({I(-1), b})}); }
  ExprId rootsum(const QPoly& p, ExprId body) { return pool.intern(node::RootSum{poly(p, t), t, body}); }

  std::optional<C> at(ExprId e, const C& v) {
    std::map<ExprId, C> env{{x, v}};
    return testing_numeric::value(pool, e, env);
  }
  std::optional<R> real_value(ExprId e) {
    auto v = at(e, C(0));
    if (!v) return std::nullopt;
    return v->real();
  }
  // F'(v) by a central difference in 100-digit arithmetic.
  std::optional<C> slope(ExprId F, const R& v) {
    const R h("1e-30");
    auto hi = at(F, C(v + h)), lo = at(F, C(v - h));
    if (!hi || !lo) return std::nullopt;
    return (*hi - *lo) / C(2 * h);
  }
  // G and F have equal derivatives at points of both signs, to 30 digits.
  void expect_same_derivative(ExprId G, ExprId F, const char* what) {
    for (const char* text : {"0.37", "-1.73", "2.61", "-4.2", "5.3", "-0.55"}) {
      auto g = slope(G, R(text)), f = slope(F, R(text));
      ASSERT_TRUE(g && f) << what << " at " << text;
      EXPECT_LT(double(abs(*g - *f) / (1 + abs(*f))), 1e-30) << what << " at " << text;
    }
  }
};

// ------------------------------------------------------- square-root rewriting

TEST_F(RootsumFixture, SquareRootRewritingUnderASubstitution) {
  const QPoly P{1, 0, 1};  // x² + 1
  const ExprId Pe = poly(P, x);
  const ExprId S = pool.symbol("S", Domain::Real), S1 = pool.symbol("S1", Domain::Real);
  const ExprId S2 = pool.symbol("S2", Domain::Real);
  const ExprId X = pool.add({t, I(1)});
  const ExprId a = pool.symbol("a", Domain::Real);
  struct Case {
    ExprId in;
    std::optional<ExprId> single, split;
  };
  const std::vector<Case> cases = {
      {pool.mul({x, sqrt(Pe)}), pool.mul({X, pw(S, I(1))}), pool.mul({X, pw(S1, I(1)), pw(S2, I(1))})},
      {pw(Pe, Q(3, 2)), pw(S, I(3)), pool.mul({pw(S1, I(3)), pw(S2, I(3))})},
      {pw(Pe, Q(-1, 2)), pw(S, I(-1)), pool.mul({pw(S1, I(-1)), pw(S2, I(-1))})},
      {pw(sqrt(Pe), I(3)), pw(pw(S, I(1)), I(3)), pool.mul({pw(S1, I(3)), pw(S2, I(3))})},
      {I(3), I(3), I(3)},
      {a, a, a},
      // P in another written form: factored with a rational pulled out.
      {sqrt(pool.mul({Q(1, 2), pool.add({pool.mul({I(2), pw(x, I(2))}), I(2)})})), pw(S, I(1)),
       pool.mul({pw(S1, I(1)), pw(S2, I(1))})},
      {pool.func("cbrt", {x}), std::nullopt, std::nullopt},
      {pool.func("exp", {x}), std::nullopt, std::nullopt},
      {pw(pool.add({x, I(1)}), Q(1, 2)), std::nullopt, std::nullopt},   // another radicand
      {pw(Pe, Q(1, 3)), std::nullopt, std::nullopt},                    // another index
      {sqrt(pool.mul({Q(1, 2), Pe})), std::nullopt, std::nullopt},     // P/2 is not P
      {pool.func("sqrt", {Pe, x}), std::nullopt, std::nullopt},
      {pw(x, a), std::nullopt, std::nullopt},
      {pool.add({x, pool.func("exp", {x})}), std::nullopt, std::nullopt},  // the second term fails
      // A sum over roots is rewritten only when it is free of x: x cannot be
      // carried into it.
      {pool.intern(node::RootSum{poly({1, 1}, t), t, t}), pool.intern(node::RootSum{poly({1, 1}, t), t, t}),
       pool.intern(node::RootSum{poly({1, 1}, t), t, t})},
      {pool.intern(node::RootSum{poly({1, 1}, t), t, x}), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases.data()));
    EXPECT_EQ(rewrite_sqrt_single(c.in, x, P, S, X, pool), c.single);
    EXPECT_EQ(rewrite_sqrt_split(c.in, x, P, S1, S2, X, pool), c.split);
  }
  // Powers of a split root are merged exactly, past 64 bits too; an integer
  // exponent past 64 bits fails.
  const ExprId huge = pool.integer(BigInt(mpz_class("100000000000000000000")));
  EXPECT_FALSE(rewrite_sqrt_single(pw(x, huge), x, P, S, X, pool));
  const ExprId two33 = pool.integer(BigInt(mpz_class("8589934592")));
  const ExprId two63 = pool.integer(BigInt(mpz_class("9223372036854775808")));
  EXPECT_EQ(rewrite_sqrt_split(pw(pw(sqrt(Pe), two33), I(1 << 30)), x, P, S1, S2, X, pool),
            pool.mul({pw(S1, two63), pw(S2, two63)}));
  EXPECT_EQ(rewrite_sqrt_split(pw(pool.mul({pw(Pe, Q(3, 2)), x}), I(0)), x, P, S1, S2, X, pool),
            pool.mul({pw(S1, I(0)), pw(S2, I(0)), pw(X, I(0))}));
  // The match compares rational functions.
  EXPECT_TRUE(matches_rational_function(pool.mul({pool.add({x, I(1)}), pool.add({x, I(-1)})}), x, {-1, 0, 1}, {1}, pool));
  EXPECT_FALSE(matches_rational_function(I(1), x, {1}, {1}, pool));
  EXPECT_TRUE(matches_rational_function(pool.mul({x, pw(pool.add({x, I(1)}), I(-1))}), x, {0, 1}, {1, 1}, pool));
}

}  // namespace
