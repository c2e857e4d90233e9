// Term, square-identity and Weierstrass line builders, and RootSum values.
#include <gtest/gtest.h>

#include <cmath>

#include "eval/root_sum.hpp"
#include "integrate/term_builders.hpp"
#include "integrate/weierstrass_lines.hpp"
#include "kernel/display_plain.hpp"
#include "kernel/integer_divisors.hpp"

using namespace quorvane;

namespace {

// Fixture with a fresh pool per test. p has to stay declared before x and y, whose initialisers
// create their symbols in it. The tests build each expected tree in this same pool and compare
// ids, which relies on the pool giving equal nodes one id.
class Builders : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId n(int64_t v) { return p.integer_i64(v); }
  ExprId q(int32_t a, int32_t b) { return p.rational_i32(a, b); }
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
};

// Exponent i belongs to variable i of xy, and variables past the end of a short list are left out.
// A coefficient of 1 adds no factor: {0, 1} with 1 is y itself, while {1, 1} with -1 is the
// product of -1, x and y.
TEST_F(Builders, MultipolyTermsAndSquareIdentities) {
  ExprId one = n(1);
  const std::vector<ExprId> xy{x, y};
  struct Case { std::vector<uint32_t> exps; int64_t c; ExprId want; };
  const Case cases[] = {
      {{0, 1}, 1, y},
      {{2}, -3, p.mul({n(-3), pw(x, 2)})},
      {{}, 5, n(5)},
      {{}, 1, one},
      {{1, 1}, -1, p.mul({n(-1), x, y})},
      {{0, 0, 7}, 2, n(2)},  // positions past the variables are skipped
  };
  for (const Case& c : cases) EXPECT_EQ(multipoly_term_to_expr(c.exps, mpz_class(c.c), xy, one, p), c.want);

  ExprId t2 = pw(x, 2), tm2 = pw(x, -2), neg_one = p.mul({n(-1), one});
  auto recip = [&](ExprId s) { return p.pow(s, n(-1)); };
  const std::pair<int, ExprId> identities[] = {
      {0, recip(p.add({one, t2}))},
      {4, p.add({one, p.mul({n(-1), t2})})},
      {5, p.add({one, p.mul({n(-1), tm2})})},
      {6, recip(p.add({one, p.mul({n(-1), t2})}))},
      {7, recip(p.add({t2, neg_one}))},
      {9, p.add({one, tm2})},
      {10, p.add({t2, neg_one})},
      {11, p.add({tm2, neg_one})},
  };
  for (auto [kind, want] : identities) EXPECT_EQ(square_identity(kind, x, p), want) << kind;
  EXPECT_FALSE(square_identity(12, x, p));
}

// A line with c stands for Y - a*X - c, one without c for the vertical X - a, both written out in
// x and sq. For the cubic with arguments 2 and 3, X is 2*x + 3/3, so a = 1 leaves the constant 1 -
// 1 = 0; c3 gets 1/3 - 0 in the same way.
TEST_F(Builders, WeierstrassLines) {
  ExprId sq = p.func("sqrt", {p.add({pw(x, 3), n(1)})});
  auto line = [](int a, std::optional<mpq_class> c = std::nullopt) { return WeierstrassLine{mpq_class(a), c}; };
  CubicLineBuilder c1(p, 1, 0, x, sq);
  EXPECT_EQ(c1.call(line(2, mpq_class(3))), p.add({p.mul({n(1), sq}), p.mul({n(-2), x}), n(-3)}));
  CubicLineBuilder c2(p, 2, 3, x, sq);
  EXPECT_EQ(c2.call(line(1)), p.add({p.mul({n(2), x}), n(0)}));
  CubicLineBuilder c3(p, 1, 1, x, sq);
  EXPECT_EQ(c3.call(line(0)), p.add({p.mul({n(1), x}), q(1, 3)}));
  EXPECT_EQ(c3.call(line(0, mpq_class(0))), p.add({p.mul({n(1), sq}), p.mul({n(0), x}), n(0)}));

  // Here X is 2/S + 6/3 and Y is 2*sq/S^2, so the vertical line at a = 1 leaves the constant 2 - 1
  // = 1.
  RootQuarticLineBuilder r(p, -1, 2, 6, x, sq);
  ExprId S = p.add({x, n(-1)});
  EXPECT_EQ(r.call(line(1)), p.add({p.mul({n(2), pw(S, -1)}), n(1)}));
  EXPECT_EQ(r.call(line(0, mpq_class(1))),
            p.add({p.mul({n(2), sq, pw(S, -2)}), p.mul({n(0), pw(S, -1)}), n(-1)}));

  PointQuarticLineBuilder pq(p, {0, 1, mpq_class(1, 2), 3, 4, -8, 5}, x, sq);
  ExprId D = p.add({x, n(0)});
  // T is sq minus the straight line through (0, 1) with slope 1/2.
  ExprId T = p.add({sq, n(-1), p.mul({q(-1, 2), D})});
  ExprId U = p.mul({T, pw(D, -2)});
  // The constant is 5/3 - 2 = -1/3.
  EXPECT_EQ(pq.call(line(2)), p.add({p.mul({n(-8), U}), q(-1, 3)}));
  // The 4 and the 3 enter W negated, and the factor 1 of U is twice the slope 1/2.
  ExprId W = p.add({p.mul({n(2), p.add({pw(U, 2), n(-4)}), D}), n(-3), p.mul({n(1), U})});
  EXPECT_EQ(pq.call(line(0, mpq_class(1))), p.add({p.mul({n(-8), W}), p.mul({n(0), U}), n(-1)}));
  // Equal lines give the same node and add nothing.
  size_t before = p.len();
  EXPECT_EQ(pq.call(line(2)), pq.call(line(2)));
  EXPECT_EQ(p.len(), before);
}

// The body is summed over all complex roots of poly, and a value comes back only for a real total.
// Single terms may be complex: for x^2 + 1 the body I*x gives -1 + 1 = 0. The last case adds 3*1
// for the triple root 1 and -1 twice for the roots i and -i, which makes 1.
TEST_F(Builders, RootSumFloatValues) {
  ExprId I = p.imaginary_unit();
  ExprId log_x = p.func("log", {x});
  struct Case { ExprId poly, body; std::optional<double> want; };
  const Case cases[] = {
      {p.add({pw(x, 2), n(-2)}), pw(x, 2), 4.0},
      {p.add({pw(x, 2), n(1)}), x, 0.0},
      {p.add({pw(x, 2), n(1)}), p.mul({I, x}), 0.0},
      {pw(x, 3), p.add({x, n(1)}), 3.0},
      {p.add({x, n(-3)}), log_x, std::log(3.0)},
      {p.add({x, n(3)}), log_x, std::nullopt},  // ln 3 + πi
      {p.add({p.mul({q(1, 2), x}), n(-1)}), x, 2.0},
      {p.add({pw(x, 25), n(-1)}), x, std::nullopt},
      {n(4), x, std::nullopt},
      {p.add({x, p.mul({n(-1), I})}), x, std::nullopt},
      {p.add({pw(x, 3), n(-2)}), y, 3.5},  // y bound by the caller
      {p.add({pw(x, 3), n(-2)}), p.symbol("z", Domain::Real), std::nullopt},
      {p.add({pw(x, 5), p.mul({n(-3), x}), n(1)}), pw(x, 4), 12.0},  // Newton sum p4 = 4·3
      {p.add({pw(x, 2), p.mul({n(-2), x}), n(1)}), x, 2.0},  // a double root counts twice
      // Roots are sought on the squarefree factors, so multiplicity is exact.
      {pw(p.add({x, n(-1)}), 3), x, 3.0},
      {pw(p.add({x, n(-1)}), 24), x, 24.0},
      {p.mul({pw(p.add({x, n(-1)}), 3), p.add({pw(x, 2), n(1)})}), pw(x, 2), 1.0},
  };
  // x^3 - 2 has three roots, so a body of plain y is added three times and 3.5/3 comes out as 3.5.
  // z stays unbound and yields no value.
  F64Bindings env{{y, 3.5 / 3}};
  for (const Case& c : cases) {
    auto v = eval_root_sum_f64(c.poly, x, c.body, env, p);
    // This has to be an ASSERT: it leaves the test on a mismatch, before *v could be read from an
    // empty result.
    ASSERT_EQ(v.has_value(), c.want.has_value()) << plain_text(p, c.poly);
    if (c.want) EXPECT_NEAR(*v, *c.want, 1e-12) << plain_text(p, c.poly);
  }
}

// Divisors come in pairs d, n/d for rising d, and a square root is listed once: 9 gives 1, 9, 3.
// The sign is ignored, and 0 yields just 1.
TEST(IntegerDivisors, TrialDivisionOrder) {
  auto divs = [](const mpz_class& n) {
    std::vector<std::string> out;
    for (const mpz_class& d : integer_divisors(n)) out.push_back(d.get_str());
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(divs(12), (V{"1", "12", "2", "6", "3", "4"}));
  EXPECT_EQ(divs(-9), (V{"1", "9", "3"}));
  EXPECT_EQ(divs(0), V{"1"});
  EXPECT_EQ(divs(-1), V{"1"});
  EXPECT_EQ(divs(97), (V{"1", "97"}));
  // Against trial division itself on a range, and a size trial division could not reach.
  for (long n = 2; n < 400; ++n) {
    V want;
    for (long d = 1; d * d <= n; ++d)
      if (n % d == 0) {
        want.push_back(std::to_string(d));
        if (n / d != d) want.push_back(std::to_string(n / d));
      }
    EXPECT_EQ(divs(n), want) << n;
  }
  // The divisors are 2^0 to 2^128, 129 in all. They form 64 pairs 2^k, 2^(128-k) followed by the
  // unpaired root 2^64, so index 1 holds the number itself and the last entry is 2^64.
  mpz_class big("340282366920938463463374607431768211456");  // 2^128
  auto d = integer_divisors(big);
  ASSERT_EQ(d.size(), 129u);
  EXPECT_EQ(d[1], big);
  EXPECT_EQ(d.back(), mpz_class(1) << 64);
}

}  // namespace
