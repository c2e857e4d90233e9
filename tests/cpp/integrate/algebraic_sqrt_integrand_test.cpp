// The square-root integrator's structural parts: the radicand tests, the
// decomposition f = A + B·√P and the numeric probe of candidates.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "integrate/algebraic/sqrt/radical_tests.hpp"
#include "integrate/algebraic/sqrt/decompose.hpp"
#include "integrate/algebraic/sqrt/probe.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

class SqrtIntegrandParts : public qtest::PoolFixture {
 protected:
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
  ExprId half(ExprId b) { return p.pow(b, p.rational_i32(1, 2)); }
  ExprId simp(ExprId e) { return simplify(e, p).value; }
  // A product tree of depth k whose every level holds the level below twice:
  // 2^k leaves, k + 1 distinct products.
  ExprId shared_tower(ExprId leaf, int k) {
    ExprId a = leaf;
    for (int i = 0; i < k; ++i) {
      const ExprId u = p.add({a, n(1)});
      const ExprId v = p.add({a, n(2)});
      a = p.mul({u, v});
    }
    return a;
  }
};

TEST_F(SqrtIntegrandParts, DegreeIsReadFromTheUnexpandedTree) {
  struct Case {
    ExprId e;
    std::optional<uint32_t> degree;
  };
  const Case cases[] = {
      {p.mul({pw(x, 3), pw(x, 2)}), 5},
      {p.add({pw(x, 3), x}), 3},
      {n(5), 0},
      {f("sin", y), 0},
      {pw(x, -1), std::nullopt},
      {pw(p.add({x, n(1)}), 2), std::nullopt},
      {p.add({pw(x, 2), p.mul({n(-1), pw(x, 2)}), n(1)}), 2},  // nothing cancels
      {p.mul({pw(x, 4000000000), pw(x, 4000000000)}), std::nullopt},  // past 2^32 - 1
      {p.pow(x, p.integer(BigInt(mpz_class("100000000000")))), std::nullopt},
      {shared_tower(x, 20), 1u << 20},
      // 2^60 leaves: answered from the memo, by the distinct nodes.
      {shared_tower(x, 60), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(syntactic_degree(c.e, x, p), c.degree) << plain_text(p, c.e);
}

TEST_F(SqrtIntegrandParts, ExactZeroAndRadicandCoefficients) {
  EXPECT_TRUE(is_exact_zero(n(0), p));
  EXPECT_TRUE(is_exact_zero(p.rational_i32(0, 1), p));
  EXPECT_FALSE(is_exact_zero(p.float_(53, 0.0), p));
  EXPECT_FALSE(is_exact_zero(p.add({n(1), n(-1)}), p));

  EXPECT_FALSE(radicand_integer_coeffs(p.add({p.mul({p.rational_i32(1, 2), x}), n(1)}), x, p));
  EXPECT_FALSE(radicand_integer_coeffs(p.add({x, y}), x, p));
  EXPECT_EQ(*radicand_integer_coeffs(n(3), x, p), std::vector<mpz_class>{3});

  EXPECT_FALSE(linear_radicand_coeffs(n(7), x, p));
  EXPECT_FALSE(linear_radicand_coeffs(p.add({p.mul({n(2), pw(x, 2)}), n(3)}), x, p));
  const auto ab = linear_radicand_coeffs(p.add({pw(x, 2), p.mul({n(2), x}), n(3)}), x, p);
  ASSERT_TRUE(ab);
  EXPECT_EQ(ab->first, n(2));
  EXPECT_EQ(ab->second, n(3));
}

TEST_F(SqrtIntegrandParts, GeneratorsAreOutermostRadicalsOnce) {
  const ExprId s = f("sqrt", x);
  const ExprId h = half(x);
  EXPECT_EQ(collect_sqrt_generators(p.add({s, p.mul({s, h})}), p), (std::vector<ExprId>{std::min(s, h), std::max(s, h)}));
  const ExprId nested = f("sqrt", p.add({n(1), s}));
  EXPECT_EQ(collect_sqrt_generators(nested, p), std::vector<ExprId>{nested});
  EXPECT_EQ(collect_sqrt_generators(p.pow(n(2), s), p), std::vector<ExprId>{});  // not in an exponent
  EXPECT_EQ(collect_sqrt_generators(f("sin", p.pow(x, p.rational_i32(3, 2))), p).size(), 1u);
}

TEST_F(SqrtIntegrandParts, DecompositionIntoRationalAndRadicalParts) {
  const ExprId P = p.add({x, n(1)});
  const ExprId g = f("sqrt", P);
  const ExprId zero = n(0);
  struct Case {
    ExprId e;
    ExprId a, b;  // expected after simplification
  };
  const ExprId inv_1_minus_p = pw(p.add({n(1), p.mul({n(-1), P})}), -1);
  const Case cases[] = {
      {p.mul({g, g}), P, zero},
      {pw(g, 2), P, zero},
      {pw(g, 3), zero, P},
      {pw(g, -1), zero, pw(P, -1)},
      {p.mul({x, y}), p.mul({x, y}), zero},
      {pw(p.add({n(1), g}), -1), inv_1_minus_p, p.mul({n(-1), inv_1_minus_p})},
      {p.add({x, g, p.mul({n(-1), g})}), x, zero},
  };
  for (const Case& c : cases) {
    auto r = decompose_sqrt_integrand(c.e, g, P, p);
    ASSERT_TRUE(r) << plain_text(p, c.e);
    EXPECT_EQ(simp(r->first), simp(c.a)) << plain_text(p, c.e) << " A = " << plain_text(p, simp(r->first));
    EXPECT_EQ(simp(r->second), simp(c.b)) << plain_text(p, c.e) << " B = " << plain_text(p, simp(r->second));
  }
  for (ExprId refused : {half(p.add({x, g})), f("sin", g), pw(p.add({n(1), g}), kMaxPairPower + 1)})
    EXPECT_FALSE(decompose_sqrt_integrand(refused, g, P, p)) << plain_text(p, refused);
  // A product holding its level twice, 2^40 times in all: one pair per distinct node.
  auto tower = decompose_sqrt_integrand(shared_tower(g, 40), g, P, p);
  EXPECT_TRUE(tower);
}

TEST_F(SqrtIntegrandParts, ProbeNeedsTwoAdmissiblePointsOfEitherSign) {
  const RatFn one = RatFn::from_int(1);
  // F = 2/3·P^(3/2) for P = x − c: admissible points only above c.
  const auto rising = [&](int64_t c) {
    const ExprId P = p.add({x, n(-c)});
    return p.mul({p.rational_i32(2, 3), p.pow(P, p.rational_i32(3, 2))});
  };
  EXPECT_TRUE(numeric_probe(rising(3), {RatFn{}, one}, QPoly{-3, 1}, x, p));
  EXPECT_FALSE(numeric_probe(rising(5), {RatFn{}, one}, QPoly{-5, 1}, x, p));  // only 5.8
  // P = −x² − 1 is nowhere positive: not even a right F passes.
  EXPECT_FALSE(numeric_probe(n(0), {}, QPoly{-1, 0, -1}, x, p));
  // With no coefficient F′ must vanish.
  EXPECT_TRUE(numeric_probe(n(4), {}, QPoly{1}, x, p));
  EXPECT_FALSE(numeric_probe(x, {}, QPoly{1}, x, p));
  // sign(x)·√(x² + 1), spelled √(x⁴ + x²)/x, is an antiderivative of
  // x/√(x² + 1) only for x > 0: the negative points reject it.
  const ExprId P = p.add({pw(x, 2), n(1)});
  const ExprId signed_root = p.mul({half(p.add({pw(x, 4), pw(x, 2)})), pw(x, -1)});
  const RatFn weight = RatFn::make(QPoly{0, 1}, QPoly{1, 0, 1});
  EXPECT_FALSE(numeric_probe(signed_root, {RatFn{}, weight}, QPoly{1, 0, 1}, x, p));
  EXPECT_TRUE(numeric_probe(half(P), {RatFn{}, weight}, QPoly{1, 0, 1}, x, p));
}

}  // namespace
