#include <flint/flint.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "budget/budget.hpp"
#include "numeric/decimal_text.hpp"
#include "numeric/discrete_log.hpp"
#include "numeric/number_theory.hpp"

using namespace quorvane;

namespace {

TEST(DecimalText, AcceptsAndRefuses) {
  struct Case { const char* text; const char* want; };  // want nullptr: refused
  const Case cases[] = {
      {" 42 \n", "42"}, {"1_000", "1000"}, {"1 000", "1000"}, {"+7", "7"}, {"- 7", "-7"}, {"-0", "0"},
      {"\u00a0\u3000" "12\u2003", "12"}, {"007", "7"},
      {"", nullptr}, {"-", nullptr}, {"--7", nullptr}, {"7-", nullptr}, {"_7", nullptr}, {"0x10", nullptr},
      {"1e3", nullptr}, {"3.0", nullptr}, {"12a", nullptr}, {"\u0663", nullptr},
  };
  for (const Case& c : cases) {
    auto r = parse_decimal_integer(c.text);
    if (c.want) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(r->get_str(), c.want) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().coded().code, "E-NT-001");
      EXPECT_EQ(r.error().message(), "invalid decimal integer string");
    }
  }
}

// Pohlig–Hellman must return the smallest exponent, also when the base is not
// a generator (its order is a proper divisor of p - 1).
TEST(DiscreteLog, SmallestExponentAgainstScan) {
  for (unsigned long p : {2ul, 3ul, 7ul, 31ul, 97ul, 101ul, 257ul}) {
    for (unsigned long b = 1; b < p; b += (p > 50 ? 7 : 1)) {
      for (unsigned long r = 1; r < p; r += (p > 50 ? 5 : 1)) {
        std::optional<unsigned long> want;
        unsigned long acc = 1;
        for (unsigned long e = 0; e + 1 < p || (p == 2 && e == 0); ++e) {
          if (acc == r) {
            want = e;
            break;
          }
          acc = acc * b % p;
        }
        auto got = discrete_log_prime(mpz_class(r), mpz_class(b), mpz_class(p));
        ASSERT_TRUE(got);
        ASSERT_EQ(got->has_value(), want.has_value()) << p << " " << b << " " << r;
        if (want) { EXPECT_EQ(**got, *want) << p << " " << b << " " << r; }
      }
    }
  }
}

TEST(DiscreteLog, LargeOrderFactorIsRefusedAndBudgetStops) {
  // A safe prime p = 2q + 1 with q of 101 bits: the subgroup of order q is beyond the search cap.
  auto r = nt_discrete_log("5", "3", "2535301200456458802993406412663");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().coded().code, "E-NT-006");

  // p = 2q + 1 with q of 45 bits: within the cap, but some 2^22 steps; a budget of 10 stops it.
  push_budget(Budget{uint64_t(10), std::nullopt, std::nullopt});
  try {
    (void)nt_discrete_log("5", "2", "35184372098147");
    ADD_FAILURE() << "not stopped";
  } catch (const BudgetExhausted& e) {
    EXPECT_EQ(e.error.code(), "E-BUDGET-002");
  }
  pop_budget();
}

// FLINT's sieve keeps a scratch file in the working directory; factorisations
// run from a read-only directory, on two threads at once, leave nothing behind.
TEST(Factorisation, ReadOnlyDirectoryAndTwoThreads) {
  char dir[] = "/tmp/quorvane-ro-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string previous = std::filesystem::current_path();
  std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::filesystem::current_path(dir);
  const mpz_class a("100000000000000003"), b("1000000000000000003");
  std::vector<IntegerFactors> results(2);
  std::vector<std::thread> threads;
  const std::string n = mpz_class(a * b).get_str();
  // A thread that ends keeps FLINT's per-thread integer pool unless it clears it.
  for (auto& r : results) threads.emplace_back([&] {
    r = *nt_factorint(n);
    flint_cleanup();
  });
  for (auto& t : threads) t.join();
  std::filesystem::current_path(previous);
  for (const auto& r : results) {
    ASSERT_EQ(r.factors.size(), 2u);
    EXPECT_EQ(r.factors[0].first, a);
    EXPECT_EQ(r.factors[1].first, b);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove(dir);
}

}  // namespace
