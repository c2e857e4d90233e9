/*
 * Checks arithmetic modulo word-sized primes from the bottom up: primality and inverses, then
 * generators, discrete logarithms and dense polynomials, and last the sparse interpolation that
 * recovers a polynomial from calls to an oracle. Dense polynomials are coefficient vectors with
 * the constant term first, while recovered univariate terms are pairs of coefficient and exponent.
 * Random draws start from fixed seeds, so runs repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "modular/fp_field.hpp"
#include "modular/modular.hpp"
#include "modular/sparse_interp.hpp"
#include "modular/word_arith.hpp"

using namespace quorvane;

namespace {

TEST(WordPrimes, MillerRabinTable) {
  for (uint64_t n : {2ull, 3ull, 5ull, 7ull, 1000003ull, 2305843009213693951ull, 18446744073709551557ull})
    EXPECT_TRUE(is_prime_u64(n)) << n;
  // 3215031751 is a strong pseudoprime to 2, 3, 5, 7; 3825123056546413051 to the first nine primes.
  for (uint64_t n : {0ull, 1ull, 4ull, 6ull, 9ull, 15ull, 561ull, 1000001ull, 3215031751ull, 3825123056546413051ull,
                     18446744073709551615ull})
    EXPECT_FALSE(is_prime_u64(n)) << n;
  EXPECT_EQ(integer_mod_u64(mpz_class(-1), 7), 6u);
  EXPECT_EQ(inv_mod(3, 7), 5u);
  EXPECT_EQ(pow_mod(2, 0, 7), 1u);
}

TEST(FpField, PrimitiveRootsLogsAndRandomDraws) {
  const std::pair<uint64_t, uint64_t> roots[] = {{2, 1}, {3, 2}, {7, 3}, {1009, 11}, {997, 7}};
  // The smallest generator is expected: modulo 7 the powers of 2 are only 2, 4, 1, so the answer
  // is 3.
  for (auto [p, g] : roots) EXPECT_EQ(primitive_root(p), g) << p;
  EXPECT_EQ(primitive_root(18446744073709551557ull), 2u);  // p - 1 factored by FLINT, not by trial division
  // The star opens the call's result; the optional inside tells whether a logarithm exists. Zero
  // is no power of 3, while 3^3 = 27 = 6 modulo 7.
  EXPECT_FALSE(*discrete_log_bsgs(3, 0, 7));
  EXPECT_EQ(**discrete_log_bsgs(3, 1, 7), 0u);
  EXPECT_EQ(**discrete_log_bsgs(3, 6, 7), 3u);
  XorShift64 rng{1};
  for (uint64_t v : random_nonzero_residues(rng, 2, 20)) EXPECT_EQ(v, 1u);
}

TEST(FpField, PolynomialKit) {
  const uint64_t p = 101;
  EXPECT_EQ(fp_poly_gcd({0}, {}, p), FpPoly{0});
  EXPECT_EQ(fp_poly_gcd({2, 4}, {0}, p), (FpPoly{51, 1}));  // made monic
  // (x - 1)(x - 2)(x - 3) and (x - 2)(x - 5): gcd x - 2.
  EXPECT_EQ(fp_poly_gcd({95, 11, 95, 1}, {10, 94, 1}, p), (FpPoly{99, 1}));
  EXPECT_FALSE(fp_poly_divrem({1, 2}, {0}, p));
  // Sample nodes start at 1, as the next check shows: 1 + 2x gives 3, 5, 7 at 1, 2, 3. Eight nodes
  // modulo 7 would meet 8 = 1 again, so nothing is returned.
  EXPECT_TRUE(fp_dense_interpolate(std::vector<uint64_t>(8, 1), 7).empty());
  EXPECT_EQ(fp_dense_interpolate({3, 5, 7}, p), (std::vector<std::pair<uint64_t, uint32_t>>{{1, 0}, {2, 1}}));
  XorShift64 rng{0xdeadbeefcafebabeull};
  std::vector<uint64_t> roots;
  EXPECT_TRUE(roots_mod_p({5}, p, rng, roots));
  EXPECT_TRUE(roots.empty());
  EXPECT_TRUE(roots_mod_p({0, 1}, p, rng, roots));
  // Roots are appended: x has left 0 in the vector and x - 3 adds 3, hence the clear before the
  // vector is used again.
  EXPECT_TRUE(roots_mod_p({98, 1}, p, rng, roots));
  EXPECT_EQ(roots, (std::vector<uint64_t>{0, 3}));
  // Forty distinct linear factors, each root once.
  FpPoly f{1};
  for (uint64_t r = 1; r <= 40; ++r) {
    // Multiplies f by (x - r): each coefficient moves up one degree and, times r, is subtracted at
    // its old place.
    FpPoly g(f.size() + 1, 0);
    for (size_t i = 0; i < f.size(); ++i) {
      g[i + 1] = add_mod(g[i + 1], f[i], p);
      g[i] = sub_mod(g[i], mul_mod(f[i], r, p), p);
    }
    f = g;
  }
  roots.clear();
  EXPECT_TRUE(roots_mod_p(f, p, rng, roots));
  std::sort(roots.begin(), roots.end());
  std::vector<uint64_t> want(40);
  for (uint64_t r = 0; r < 40; ++r) want[r] = r + 1;
  EXPECT_EQ(roots, want);
}

TEST(SparseInterp, UnivariateBlackBoxesAndChecks) {
  const uint64_t p = 997;
  std::vector<uint64_t> calls;
  UniOracle f = [&](uint64_t x) {
    calls.push_back(x);
    return add_mod(add_mod(pow_mod(x, 100, p), mul_mod(3, pow_mod(x, 17, p), p), p), 5, p);
  };
  auto terms = sparse_interp_univariate(f, 3, p);
  ASSERT_TRUE(terms);
  EXPECT_EQ(*terms, (UniTerms{{5, 0}, {1, 100}, {3, 17}}));
  // The first 2T = 6 samples are successive powers of the generator 7, starting at 7^0: 343·7 =
  // 2401 = 407 modulo 997.
  EXPECT_EQ(std::vector<uint64_t>(calls.begin(), calls.begin() + 6),
            (std::vector<uint64_t>{1, 7, 49, 343, 407, 855}));
  struct Refusal { uint64_t p, t; const char* code; };
  for (const Refusal& r : {Refusal{4, 1, "E-INTERP-001"}, Refusal{0, 1, "E-INTERP-001"}, Refusal{1, 1, "E-INTERP-001"},
                           Refusal{9, 1, "E-INTERP-001"}, Refusal{2, 1, "E-INTERP-002"}, Refusal{7, 4, "E-INTERP-002"},
                           Refusal{2305843009213693951ull, 5000, "E-INTERP-005"}})
    EXPECT_EQ(sparse_interp_univariate(f, r.t, r.p).error().coded().code, r.code) << r.p;
  EXPECT_EQ(sparse_interp_univariate(f, 4, 7).error().message(),
            "prime 7 is too small for term_bound 4: need prime > 2·T = 8");
  // The oracle still answers modulo 997, so the outcome is left open: success, or an error kind
  // that comes after the argument checks in the enumeration.
  auto small = sparse_interp_univariate(f, 3, 7);  // 7 > 6 passes the argument checks
  EXPECT_TRUE(small || small.error().variant > SparseInterpErrorKind::PrimeTooSmall);
}

TEST(SparseInterp, MultivariateSkeletonAndLimits) {
  const uint64_t p = 1009;
  MultiOracle xy3 = [&](const std::vector<uint64_t>& v) { return add_mod(mul_mod(v[0], v[1], p), 3, p); };
  auto r = sparse_interp(xy3, {ExprId(0), ExprId(1)}, 4, 3, p, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->terms, (std::map<ExpVec, uint64_t>{{{}, 3}, {{1, 1}, 1}}));
  // More terms than the bound before the second variable: every attempt ends, E-INTERP-004.
  MultiOracle dense = [&](const std::vector<uint64_t>& v) {
    uint64_t s = 0;
    for (uint64_t e = 0; e < 4; ++e) s = add_mod(s, mul_mod(pow_mod(v[0], e, p), v[1], p), p);
    return s;
  };
  EXPECT_EQ(sparse_interp(dense, {ExprId(0), ExprId(1)}, 3, 3, p, 7).error().coded().code, "E-INTERP-004");
  int constant_calls = 0;
  MultiOracle constant = [&](const std::vector<uint64_t>&) { return ++constant_calls, uint64_t(42); };
  auto c = sparse_interp(constant, {}, 1, 1, 101, 0);
  EXPECT_EQ(c->terms, (std::map<ExpVec, uint64_t>{{{}, 42}}));
  EXPECT_EQ(constant_calls, 7);
}

}  // namespace
