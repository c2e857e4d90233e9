// Term, negation and square-identity builders.
#include <gtest/gtest.h>

#include "kernel/term_builders.hpp"
#include "../support/pool_fixture.hpp"

using namespace quorvane;

namespace {

// Expectations compare expression ids, so each wanted value is rebuilt through the same pool `p`
// that the builder under test receives.
class Builders : public qtest::PoolFixture {
 protected:
  ExprId z = p.symbol("z", Domain::Real);
  ExprId pw(ExprId b, int64_t k) { return p.pow(b, n(k)); }
};

TEST_F(Builders, MultipolyTermsAndSquareIdentities) {
  ExprId one = n(1);
  const std::vector<ExprId> xy{x, y};
  struct Case { std::vector<uint32_t> exps; int64_t c; ExprId want; };
  // Exponents pair with the variables by position: {0, 1} with coefficient 1 gives y itself,
  // without a factor for x or a factor 1. No exponents and coefficient 1 give back the `one`
  // passed in.
  const Case cases[] = {
      {{0, 1}, 1, y},
      {{2}, -3, p.mul({n(-3), pw(x, 2)})},
      {{}, 5, n(5)},
      {{}, 1, one},
      {{1, 1}, -1, p.mul({n(-1), x, y})},
      {{0, 0, 7}, 2, n(2)},  // positions past the variables are skipped
  };
  for (const Case& c : cases) EXPECT_EQ(multipoly_term_to_expr(c.exps, mpz_class(c.c), xy, one, p), c.want);

  // `neg_one` goes through the pool as the product −1·1, so the sums below match whatever node
  // that product yields.
  ExprId t2 = pw(x, 2), tm2 = pw(x, -2), neg_one = p.mul({n(-1), one});
  auto recip = [&](ExprId s) { return p.pow(s, n(-1)); };
  // The number selects the identity: kind 7, for instance, must be (x² − 1)⁻¹, built as a power of
  // a sum.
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

TEST_F(Builders, Negations) {
  EXPECT_EQ(minus_one_times(x, p), p.mul({n(-1), x}));
  // Into every term of a sum; a product is one factor of −1.
  EXPECT_EQ(negate_expr(p.add({x, y, z}), p), p.add({p.mul({n(-1), x}), p.mul({n(-1), y}), p.mul({n(-1), z})}));
  const ExprId xy = p.mul({x, y});
  EXPECT_EQ(negate_expr(xy, p), p.mul({n(-1), xy}));
  // The constant is negated like the other term, as the product of −1 and 2.
  EXPECT_EQ(negate_expr(p.add({xy, n(2)}), p), p.add({p.mul({n(-1), xy}), p.mul({n(-1), n(2)})}));
}

}  // namespace
