// Elements of Q(x)(√p): products and signed powers, compared by value.
#include <gtest/gtest.h>

#include "integrate/risch/sqrt_ext.hpp"

using namespace quorvane;

namespace {

// a and b as reduced fractions (numerator, monic denominator).
std::pair<QFrac, QFrac> value(const SqrtExtElem& e) {
  auto red = [](const QPoly& n, const QPoly& d) {
    const QPoly g = qpoly_gcd(n, d);
    QPoly nn = qpoly_quo(n, g), dd = qpoly_quo(d, g);
    const mpq_class lc = dd.back();
    return QFrac{qpoly_scale(nn, 1 / lc), qpoly_scale(dd, 1 / lc)};
  };
  return {red(e.a_num, e.a_den), red(e.b_num, e.b_den)};
}

TEST(SqrtExt, PowersAndInverses) {
  const QPoly x{0, 1}, x2{0, 0, 1}, one{1};
  const SqrtExtElem y{{}, one, one, one}, one_plus_y{one, one, one, one}, zero{{}, one, {}, one};
  EXPECT_EQ(value(*sqrt_elem_pow(zero, 0, x)), value(SqrtExtElem::one()));
  // (1 + y)² = (1 + x) + 2y under y² = x.
  EXPECT_EQ(value(*sqrt_elem_pow(one_plus_y, 2, x)), (std::pair{QFrac{{1, 1}, one}, QFrac{{2}, one}}));
  // (1 + y)⁻¹ = 1/(1 − x) − y/(1 − x).
  EXPECT_EQ(value(*sqrt_elem_pow(one_plus_y, -1, x)), (std::pair{QFrac{{-1}, {-1, 1}}, QFrac{{1}, {-1, 1}}}));
  EXPECT_EQ(value(*sqrt_elem_pow(y, -1, x)), (std::pair{QFrac{{}, one}, QFrac{one, x}}));
  EXPECT_EQ(value(*sqrt_elem_pow(y, -2, x)), (std::pair{QFrac{one, x}, QFrac{{}, one}}));
  // Norm zero: x − y under y² = x², and 0 itself, have no inverse.
  const SqrtExtElem x_minus_y{x, one, {-1}, one};
  EXPECT_EQ(sqrt_elem_pow(x_minus_y, -3, x2).error(), SqrtPowFailure::NoInverse);
  EXPECT_EQ(sqrt_elem_pow(zero, -1, x).error(), SqrtPowFailure::NoInverse);
  EXPECT_EQ(sqrt_elem_pow(y, INT64_MIN, x).error(), SqrtPowFailure::SizeCap);
  EXPECT_EQ(sqrt_elem_pow(y, kMaxSqrtPower + 1, x).error(), SqrtPowFailure::SizeCap);
}

}  // namespace
