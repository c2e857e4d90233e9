/*
 * Checks the order as well as the contents of the list: each divisor up to the square root is
 * followed at once by its partner, and a square root appears once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/integer_divisors.hpp"

using namespace quorvane;

namespace {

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
  mpz_class big("340282366920938463463374607431768211456");  // 2^128
  auto d = integer_divisors(big);
  ASSERT_EQ(d.size(), 129u);
  // 1 pairs with 2^128 itself, so that comes second, while 2^64 is its own partner and closes the
  // 129 entries.
  EXPECT_EQ(d[1], big);
  EXPECT_EQ(d.back(), mpz_class(1) << 64);
}

}  // namespace
