#include <gtest/gtest.h>

#include "modular/sparse_gcd.hpp"
#include "modular/word_arith.hpp"

using namespace quorvane;

namespace {

// eval_multipoly_mod_p against term-by-term evaluation, with exponents on
// both sides of the tabulation limit and a point shorter than the slots.
TEST(SparseGcd, ImagesEvaluateTermByTerm) {
  const uint64_t p = 1000003;
  MultiPolyFp image{{ExprId(0), ExprId(1), ExprId(2), ExprId(3)}, p, {}};
  image.terms[{}] = 5;
  image.terms[{2, 1}] = 7;
  image.terms[{1, 0, 5000}] = 11;    // beyond the power table: computed by pow_mod
  image.terms[{2, 3, 0, 1}] = 13;    // slot 3 has no coordinate in the point below: counts as 0
  image.terms[{0, 0, 2}] = 17;
  const std::vector<uint64_t> point{3, 1000010};  // the second coordinate is reduced modulo p
  auto got = eval_multipoly_mod_p(image, point);
  ASSERT_TRUE(got);
  const uint64_t y1 = 3, y2 = 1000010 % p;
  FpPoly want(3, 0);
  want[0] = add_mod(5, mul_mod(17, pow_mod(y2, 2, p), p), p);
  want[1] = mul_mod(11, pow_mod(y2, 5000, p), p);
  want[2] = mul_mod(7, y1, p);
  EXPECT_EQ(*got, want);
  MultiPolyFp zero{{ExprId(0)}, 7, {}};
  EXPECT_EQ(*eval_multipoly_mod_p(zero, {}), FpPoly{0});
  MultiPolyFp tall{{ExprId(0)}, 7, {{{20000}, 1}}};
  EXPECT_FALSE(eval_multipoly_mod_p(tall, {}));
}

}  // namespace
