/*
 * These tests check the FLINT wrappers for integers and polynomials, the staged factorisers over
 * the integers and modulo p, and the UniPoly layer above them. The FlintBridge tests stand alone:
 * they take FLINT's own call, or a factorisation known in closed form, as the reference, and
 * several multiply the factors back to the input. The UniPolyTest tests share a fixture whose
 * expression pool and symbols are built anew for each test. FLINT values held as raw C types, such
 * as the random states and reference factor lists, need an explicit init before use and a clear
 * after it.
 */
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>
#include <flint/nmod_poly_factor.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "flint/poly.hpp"
#include "kernel/display.hpp"
#include "poly/nmod_factor.hpp"
#include "poly/nmod_factor_staged.hpp"
#include "poly/nmod_poly.hpp"
#include "poly/unipoly.hpp"

using namespace quorvane;

namespace {

mpz_class big(const char* s) { return mpz_class(s); }

TEST(FlintBridge, IntegersCrossBothWaysUnchanged) {
  // The values straddle FLINT's representation change: 2^62 - 1 is the largest integer an fmpz
  // holds inline on 64-bit platforms, while 2^62 and -2^62 already need a GMP integer. 2^64 is the
  // first value past one limb.
  for (const char* s : {"0", "1", "-1", "4611686018427387903", "4611686018427387904", "-4611686018427387904",
                        "18446744073709551616",
                        "-123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"}) {
    mpz_class v = big(s);
    Fmpz f = fmpz_from_integer(v);
    EXPECT_EQ(integer_from_fmpz(f), v) << s;
    EXPECT_EQ(fmpz_to_decimal(f), s);
  }
}

TEST(FlintBridge, CoefficientsDerivativeAndFactor) {
  // The zero polynomial has length 0, so reading coefficient 7 lies past its end and must give 0,
  // and the range from 0 to its length is empty. It has no factorisation, hence no value rather
  // than an empty list.
  FmpzPoly zero;
  EXPECT_EQ(integer_from_fmpz(zero.coeff(7)), 0);
  EXPECT_TRUE(zero.coeffs_as_integers(0, zero.length()).empty());
  EXPECT_TRUE(zero.derivative().is_zero());
  EXPECT_FALSE(factor(zero).has_value());

  EXPECT_TRUE(FmpzPoly::from_degree_map({}).is_zero());
  // Degrees absent from the map become zero coefficients: {0: -1, 2: 1} is x^2 - 1, stored as -1,
  // 0, 1.
  EXPECT_EQ(FmpzPoly::from_degree_map({{0, -1}, {2, 1}}).coefficients(), (std::vector<mpz_class>{-1, 0, 1}));
  FmpzPoly p = FmpzPoly::from_degree_map({{0, 5}, {1, -1}, {4, 3}});
  // The derivative of 3x^4 - x + 5 is 12x^3 - 1: the constant drops out and the gap between the
  // terms stays filled with zeros.
  EXPECT_EQ(p.derivative().coefficients(), (std::vector<mpz_class>{-1, 0, 0, 12}));
  FmpzPoly huge = FmpzPoly::from_degree_map({{2, big("100000000000000000000000")}});
  EXPECT_EQ(huge.derivative().coefficients(), (std::vector<mpz_class>{0, big("200000000000000000000000")}));

  FmpzPoly q = FmpzPoly::from_degree_map({{0, -2}, {2, 2}});
  auto f = factor(q);
  ASSERT_TRUE(f);
  // 2x^2 - 2 factors as 2 (x - 1)(x + 1). The content is kept apart from the factors, so the
  // product has to start from it or it would come out as x^2 - 1.
  FmpzPoly acc;
  acc.set_coeff(0, integer_from_fmpz(f->content));
  for (auto& [g, m] : f->factors)
    for (uint32_t i = 0; i < m; ++i) acc = FmpzPoly::mul(acc, g);
  EXPECT_TRUE(acc == q);
  // Division by zero has to surface as a C++ exception, because FLINT itself aborts the process on
  // it.
  EXPECT_THROW(FmpzPoly::div(q, zero), InternalError);
}

// The staged factoriser against FLINT's single call on random products: the
// same content, factors, multiplicities and order, and the poll runs between
// stages (a throwing poll stops the factorisation cleanly).
TEST(FlintBridge, StagedFactorisationMatchesFlintsOwnCall) {
  flint_rand_t state;
  flint_randinit(state);
  auto random_factor = [&](slong len) {
    FmpzPoly f;
    // The random polynomial may come out shorter than asked, even constant or zero. Retrying until
    // the length is at least 2 keeps each factor non-constant; a zero factor would make the whole
    // product zero, which has no factorisation.
    do fmpz_poly_randtest(f.get(), state, len, 6); while (f.length() < 2);
    return f;
  };
  // The poll is passed as a plain function pointer, which the unary plus makes from the lambda.
  // Such a lambda cannot capture, so the counter has to be static.
  static int polls;
  auto count = +[] { ++polls; };
  for (int trial = 0; trial < 300; ++trial) {
    FmpzPoly g;
    // Every fifth trial starts from -6, so that the content and its sign are compared too and not
    // just the primitive factors.
    fmpz_poly_set_si(g.get(), trial % 5 == 0 ? -6 : 1);
    const int parts = 1 + trial % 4;
    for (int i = 0; i < parts; ++i) {
      FmpzPoly f = random_factor(2 + trial % 6);
      if (trial % 3 == 0) fmpz_poly_inflate(f.get(), f.get(), ulong(2 + i % 2));  // a polynomial in x^d
      // Each part is multiplied in one to three times. In trial 3, with four parts, the
      // multiplicities are 1, 2, 3 and 1.
      for (int e = 0; e <= (i + trial) % 3; ++e) g = FmpzPoly::mul(g, f);
    }
    // Shifting by 1 to 4 places multiplies by that power of x, which makes x itself a repeated
    // factor.
    if (trial % 7 == 0) fmpz_poly_shift_left(g.get(), g.get(), trial % 4 + 1);
    fmpz_poly_factor_t reference;
    fmpz_poly_factor_init(reference);
    fmpz_poly_factor(reference, g.get());
    auto staged = factor(g, count);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(fmpz_equal(staged->content.get(), &reference->c)) << trial;
    ASSERT_EQ(slong(staged->factors.size()), reference->num) << trial;
    for (slong i = 0; i < reference->num; ++i) {
      EXPECT_TRUE(fmpz_poly_equal(staged->factors[size_t(i)].first.get(), reference->p + i)) << trial;
      EXPECT_EQ(slong(staged->factors[size_t(i)].second), reference->exp[i]) << trial;
    }
    fmpz_poly_factor_clear(reference);
  }
  flint_randclear(state);
  // With 300 trials, a count above 300 means the poll ran more than once per factorisation on
  // average.
  EXPECT_GT(polls, 300);
  struct Stop {};
  FmpzPoly two_parts = FmpzPoly::from_degree_map({{0, 1}, {1, 3}, {5, 1}});
  // The product is (x^5 + 3x + 1)^2 (x^6 + x^3 + 2), so it has parts of different multiplicity.
  // The local type Stop must come out of factor unchanged: another exception type would fail the
  // check.
  two_parts = FmpzPoly::mul(two_parts, FmpzPoly::mul(two_parts, FmpzPoly::from_degree_map({{0, 2}, {3, 1}, {6, 1}})));
  EXPECT_THROW(factor(two_parts, +[] { throw Stop{}; }), Stop);
}

// Large c * Phi_m(x^d), bare or behind x^k and repeated, split into their
// cyclotomic factors in increasing index: the content, the indices and
// multiplicities, and the product back. A throwing poll stops the split.
TEST(FlintBridge, InflatedCyclotomicsSplitIntoTheirKnownFactors) {
  auto cyclotomic = [](ulong m) {
    FmpzPoly p;
    fmpz_poly_cyclotomic(p.get(), m);
    return p;
  };
  // Builds x^n + c, so binomial(1, 0) is x itself.
  auto binomial = [](ulong n, long c) { return FmpzPoly::from_degree_map({{0, c}, {uint32_t(n), 1}}); };
  struct Case {
    FmpzPoly poly;
    long content;
    std::vector<std::pair<ulong, uint32_t>> factors;  // index of Phi (0 for x), multiplicity
  };
  FmpzPoly times_x = FmpzPoly::mul(binomial(1, 0), binomial(720, -1));
  FmpzPoly phi7 = cyclotomic(7);
  // Inflating by 30 gives Phi_7(x^30). As 30 is coprime to 7, it is the product of Phi_(7d) over
  // the eight divisors d of 30, which yields the indices 7, 14, 21, 35, 42, 70, 105 and 210 listed
  // below.
  fmpz_poly_inflate(phi7.get(), phi7.get(), 30);
  fmpz_poly_scalar_mul_si(phi7.get(), phi7.get(), -5);
  FmpzPoly squared = FmpzPoly::mul(binomial(100, 1), binomial(100, 1));
  FmpzPoly shifted = FmpzPoly::mul(FmpzPoly::from_degree_map({{3, 3}}), binomial(255, -1));
  std::vector<Case> cases;
  cases.push_back({binomial(720, -1), 1, {}});
  // x^720 - 1 is the product of Phi_j over the divisors j of 720, so this loop adds 30 factors in
  // increasing index, the order the result is compared in.
  for (ulong j = 1; j <= 720; ++j)
    if (720 % j == 0) cases.back().factors.push_back({j, 1});
  cases.push_back({std::move(times_x), 1, {{0, 1}}});
  for (ulong j = 1; j <= 720; ++j)
    if (720 % j == 0) cases.back().factors.push_back({j, 1});
  // x^4096 + 1 is Phi_8192, which is irreducible, so nothing may be split off.
  cases.push_back({binomial(4096, 1), 1, {{8192, 1}}});
  cases.push_back({std::move(phi7), -5, {{7, 1}, {14, 1}, {21, 1}, {35, 1}, {42, 1}, {70, 1}, {105, 1}, {210, 1}}});
  // x^100 + 1 is the product of Phi_j for the j that divide 200 but not 100, namely 8, 40 and 200.
  // Squaring it gives each of them multiplicity 2.
  cases.push_back({std::move(squared), 1, {{8, 2}, {40, 2}, {200, 2}}});
  cases.push_back({std::move(shifted), 3, {{0, 3}, {1, 1}, {3, 1}, {5, 1}, {15, 1}, {17, 1}, {51, 1}, {85, 1}, {255, 1}}});
  for (const Case& c : cases) {
    auto f = factor(c.poly);
    ASSERT_TRUE(f);
    EXPECT_EQ(integer_from_fmpz(f->content), c.content);
    std::vector<std::pair<ulong, uint32_t>> got;
    FmpzPoly acc = FmpzPoly::from_degree_map({{0, c.content}});
    for (auto& [g, m] : f->factors) {
      // fmpz_poly_is_cyclotomic returns the index of a cyclotomic polynomial. The factor x is not
      // cyclotomic, so it is recognised by comparison and recorded as 0, matching the tables.
      got.emplace_back(g == binomial(1, 0) ? 0 : fmpz_poly_is_cyclotomic(g.get()), m);
      for (uint32_t i = 0; i < m; ++i) acc = FmpzPoly::mul(acc, g);
    }
    EXPECT_EQ(got, c.factors) << c.poly.degree();
    EXPECT_TRUE(acc == c.poly) << c.poly.degree();
  }
  struct Stop {};
  EXPECT_THROW(factor(binomial(720, -1), +[] { throw Stop{}; }), Stop);
}

// c * Phi_m((x + a)^d) splits as its centred form c * Phi_m(y^d) does, each
// factor shifted back (the factor x of (x + 1)^1024 - 1 is Phi_1 at x + 1); a
// shifted polynomial that is not of this form gets FLINT's own factors. A
// throwing poll stops the shifted split.
TEST(FlintBridge, ShiftedCyclotomicsSplitLikeTheirCentredForm) {
  // Returns p(x + a). A second call with -a undoes the first, which is how the factors are brought
  // back to centred form below.
  auto shift = [](const FmpzPoly& p, long a) {
    FmpzPoly out;
    Fmpz by;
    fmpz_set_si(by.get(), a);
    fmpz_poly_taylor_shift(out.get(), p.get(), by.get());
    return out;
  };
  FmpzPoly phi7 = FmpzPoly::from_degree_map({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}});
  fmpz_poly_inflate(phi7.get(), phi7.get(), 30);
  fmpz_poly_scalar_mul_si(phi7.get(), phi7.get(), -3);
  // The list is filled by a lambda called on the spot, so it can be const although phi7 is moved
  // into it. The inputs become (x + 1)^1024 - 1, -3 Phi_7((x - 2)^30) and (x + 7)^96 + 1.
  const std::vector<std::pair<FmpzPoly, long>> centred_and_shift = [&] {
    std::vector<std::pair<FmpzPoly, long>> v;
    v.emplace_back(FmpzPoly::from_degree_map({{0, -1}, {1024, 1}}), 1);
    v.emplace_back(std::move(phi7), -2);
    v.emplace_back(FmpzPoly::from_degree_map({{0, 1}, {96, 1}}), 7);
    return v;
  }();
  for (const auto& [centred, a] : centred_and_shift) {
    const FmpzPoly g = shift(centred, a);
    auto want = factor(centred);
    auto got = factor(g);
    ASSERT_TRUE(want && got);
    EXPECT_TRUE(fmpz_equal(got->content.get(), want->content.get())) << a;
    ASSERT_EQ(got->factors.size(), want->factors.size()) << a;
    for (size_t i = 0; i < got->factors.size(); ++i) {
      // Factors are matched index by index after shifting back, so the shifted split must also
      // keep the order of the centred one.
      EXPECT_TRUE(shift(got->factors[i].first, -a) == want->factors[i].first) << a << " " << i;
      EXPECT_EQ(got->factors[i].second, want->factors[i].second);
    }
  }
  // This is (x + 1)^80 - 2. Its centred form x^80 - 2 is irreducible by Eisenstein's criterion at
  // 2 and is not a multiple of a cyclotomic polynomial in a power of x.
  const FmpzPoly plain = shift(FmpzPoly::from_degree_map({{0, -2}, {80, 1}}), 1);
  fmpz_poly_factor_t reference;
  fmpz_poly_factor_init(reference);
  fmpz_poly_factor(reference, plain.get());
  auto staged = factor(plain);
  ASSERT_TRUE(staged);
  ASSERT_EQ(slong(staged->factors.size()), reference->num);
  for (slong i = 0; i < reference->num; ++i)
    EXPECT_TRUE(fmpz_poly_equal(staged->factors[size_t(i)].first.get(), reference->p + i));
  fmpz_poly_factor_clear(reference);
  struct Stop {};
  EXPECT_THROW(factor(shift(FmpzPoly::from_degree_map({{0, -1}, {1024, 1}}), 1), +[] { throw Stop{}; }), Stop);
}

// (coefficients, exponent) of each factor, in the list's order or sorted.
std::vector<std::pair<std::vector<ulong>, slong>> factor_list(const nmod_poly_factor_t f, bool in_order) {
  std::vector<std::pair<std::vector<ulong>, slong>> out;
  for (slong i = 0; i < f->num; ++i) {
    std::vector<ulong> cs;
    for (slong k = 0; k < nmod_poly_length(f->p + i); ++k) cs.push_back(nmod_poly_get_coeff_ui(f->p + i, k));
    out.emplace_back(std::move(cs), f->exp[i]);
  }
  // Sorting by coefficients, lowest degree first, and then by exponent makes two lists comparable
  // when only their order differs.
  if (!in_order) std::ranges::sort(out);
  return out;
}

// The staged factoriser modulo p against FLINT's single call: random products
// with repeated factors, polynomials in x^d, both sides of FLINT's choice of
// method by length, and a word-sized prime as well as small ones.
TEST(FlintBridge, StagedFactorisationModPMatchesFlintsOwnCall) {
  flint_rand_t state;
  flint_randinit(state);
  const mp_limb_t primes[] = {2, 3, 7, 101, (mp_limb_t(1) << 61) - 1};
  for (int trial = 0; trial < 300; ++trial) {
    const mp_limb_t p = primes[trial % 5];
    NmodPoly g(p);
    // The running product has to start from the constant 1, since a zero start would stay zero
    // under each multiplication.
    nmod_poly_set_coeff_ui(g.p, 0, 1);
    for (int i = 0, parts = 1 + trial % 4; i < parts; ++i) {
      NmodPoly f(p);
      // The prime goes by trial % 5 and the length by trial / 5, so every prime meets every
      // requested length from 2 to 10. As over the integers, constants and zero are drawn again.
      do nmod_poly_randtest(f.p, state, 2 + (trial / 5) % 9); while (nmod_poly_length(f.p) < 2);
      // Inflation can add repetition of its own modulo p, since f(x^p) = f(x)^p there. With p = 2,
      // inflating by 2 turns f into its square.
      if (trial % 3 == 0) nmod_poly_inflate(f.p, f.p, ulong(2 + i % 3));
      for (int e = 0; e <= (i + trial) % 3; ++e) nmod_poly_mul(g.p, g.p, f.p);
    }
    nmod_poly_factor_t reference;
    nmod_poly_factor_init(reference);
    nmod_poly_factor(reference, g.p);
    NmodFactors staged;
    factor_mod_p_in_stages(staged.f, g.p);
    // Parts factored in stages keep the factors but may order equal degrees
    // differently; where no part can take that path, FLINT's order holds.
    const bool flints_order = !factors_in_stages(nmod_poly_length(g.p), p);
    EXPECT_EQ(factor_list(staged.f, flints_order), factor_list(reference, flints_order)) << trial;
    nmod_poly_factor_clear(reference);
  }
  flint_randclear(state);
}

class UniPolyTest : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  // A default argument cannot name the member x, so an empty ExprId stands for it and is replaced
  // here. Coefficients run from the constant term upwards.
  UniPoly up(std::vector<int64_t> c, ExprId v = ExprId{}) { return UniPoly::from_coefficients(c, v == ExprId{} ? x : v); }
  ExprId xp(int64_t k) { return p.pow(x, p.integer_i64(k)); }
  ExprId i(int64_t v) { return p.integer_i64(v); }
  // Moves both polynomials into the vector; a braced initialiser list would have to copy them.
  static std::vector<UniPoly> two(UniPoly a, UniPoly b) {
    std::vector<UniPoly> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
  }
};

TEST_F(UniPolyTest, BasicsAndArithmetic) {
  UniPoly z = up({});
  EXPECT_EQ(z.degree(), -1);
  EXPECT_EQ(z.leading_coeff(), 0);
  EXPECT_EQ(z.to_string(), "0");
  EXPECT_EQ(z.to_expr(p), i(0));
  // Trailing zero coefficients are trimmed, so 3, 0, 0 is a constant of degree 0.
  EXPECT_EQ(up({3, 0, 0}).degree(), 0);
  EXPECT_EQ(UniPoly::mul(up({1, 1}), up({-1, 1})), up({-1, 0, 1}));
  // Operands in different variables do not mix: add throws, while gcd reports the mismatch by
  // having no value.
  EXPECT_THROW(UniPoly::add(up({1}), up({1}, y)), InternalError);
  EXPECT_FALSE(UniPoly::gcd(up({1}), up({1}, y)));
  // The contents take part in the lcm: 2(x + 1) and 3(x - 1) give 6(x^2 - 1), with 6 = lcm(2, 3).
  UniPoly l = UniPoly::lcm(up({2, 2}), up({-3, 3}));
  EXPECT_EQ(l, up({-6, 0, 6}));
  // Pseudo-division scales the dividend by a power of the divisor's leading coefficient to stay in
  // the integers. For instance, 2(x^2 + 1) = x (2x) + 2. Only the remainder's degree is checked,
  // so the power used stays open.
  auto qr = UniPoly::pseudo_divrem(up({1, 0, 1}), up({0, 2}));
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->second.degree(), 0);  // l^d (x^2+1) = q (2x) + r with r constant
  EXPECT_EQ(up({1, -2, 1}).to_string(), "x^2-2*x+1");
  // The printed form writes x whatever the variable is, even for a polynomial in y.
  EXPECT_EQ(up({1, 1}, y).to_string(), "x+1");
}

TEST_F(UniPolyTest, SquarefreePartAndLcm) {
  // Where a square is removed, the content goes with it but the sign stays: 2(x - 1)^2 gives x -
  // 1, and -(x - 1)^2 gives 1 - x. The already squarefree 4x + 2 comes back with its content 2.
  EXPECT_EQ(up({2, -4, 2}).squarefree_part(), up({-1, 1}));
  EXPECT_EQ(up({2, 4}).squarefree_part(), up({2, 4}));
  EXPECT_EQ(up({-1, 2, -1}).squarefree_part(), up({1, -1}));
  // The lcm of no polynomials is the constant 1. Shared factors count once and repeated ones are
  // reduced: (x - 1)^2 and x give x^2 - x.
  EXPECT_EQ(squarefree_lcm(x, {}), up({1}));
  EXPECT_EQ(squarefree_lcm(x, two(up({-1, 0, 1}), up({-1, 1}))), up({-1, 0, 1}));
  EXPECT_EQ(squarefree_lcm(x, two(up({1, -2, 1}), up({0, 1}))), up({0, -1, 1}));
}

TEST_F(UniPolyTest, FactorOverIntegersVerifies) {
  // The count is of distinct factors: -3x^3 has unit -3 and the single factor x with multiplicity
  // 3, and the constant 5 is all unit with no factors.
  struct Case { std::vector<int64_t> c; int64_t unit; size_t nfactors; };
  for (const Case& k : {Case{{-2, 0, 2}, 2, 2}, Case{{0, 0, 0, -3}, -3, 1}, Case{{5}, 5, 0}}) {
    UniPoly q = up(k.c);
    auto f = q.factor_z();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->unit, k.unit);
    EXPECT_EQ(f->factors.size(), k.nfactors);
    EXPECT_TRUE(f->verify(q));
  }
  EXPECT_EQ(up({}).factor_z().error(), FactorErrorKind::ZeroPolynomial);
  EXPECT_EQ(code(FactorErrorKind::ZeroPolynomial), "E-POLY-008");
  // Coefficients beyond 64 bits: (2^70 x + 1)(x - 3).
  UniPoly a(FmpzPoly::from_coefficients({1, big("1180591620717411303424")}), x);
  UniPoly b = UniPoly::mul(a, up({-3, 1}));
  EXPECT_EQ(b.leading_coeff(), big("1180591620717411303424"));
  auto f = b.factor_z();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->verify(b));
  EXPECT_EQ(f->factors.size(), 2u);
}

TEST_F(UniPolyTest, FactorModPrime) {
  EXPECT_EQ(factor_univariate_mod_p({1}, 0).error(), FactorErrorKind::ModulusTooSmall);
  EXPECT_EQ(factor_univariate_mod_p({1}, 1).error(), FactorErrorKind::ModulusTooSmall);
  // Moduli below 2 have their own error, whereas a composite modulus such as 15 is reported as a
  // FLINT failure.
  EXPECT_EQ(factor_univariate_mod_p({1, 0, 1}, 15).error(), FactorErrorKind::FlintFailure);
  auto f = factor_univariate_mod_p({1, 0, 1}, 2);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->factors.size(), 1u);
  EXPECT_EQ(f->factors[0].first, (std::vector<uint64_t>{1, 1}));
  EXPECT_EQ(f->factors[0].second, 2u);
  // Factors come back monic: 2x + 2 modulo 5 is 2(x + 1), and the list holds x + 1.
  f = factor_univariate_mod_p({2, 2}, 5);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->factors[0].first, (std::vector<uint64_t>{1, 1}));
  // 2^63 = (2^3)^21 = 1 modulo 7, so -2^63 is -1, that is 6. INT64_MIN has no positive counterpart
  // in int64_t, so the reduction cannot start by negating it.
  f = factor_univariate_mod_p({INT64_MIN, 1}, 7);  // -2^63 = 6 mod 7
  ASSERT_TRUE(f);
  EXPECT_EQ(f->factors[0].first, (std::vector<uint64_t>{6, 1}));
  // Both coefficients vanish modulo 5. Unlike factor_z on zero, this gives a result with an empty
  // list, not an error.
  EXPECT_TRUE(factor_univariate_mod_p({5, 10}, 5)->factors.empty());
}

TEST_F(UniPolyTest, ToExprShape) {
  EXPECT_EQ(up({1, -2, 1}).to_expr(p), p.add({i(1), p.mul({i(-2), x}), xp(2)}));
  EXPECT_EQ(up({0, 1}).to_expr(p), x);
  EXPECT_EQ(up({3}).to_expr(p), i(3));
}

TEST_F(UniPolyTest, FromSymbolicTable) {
  ExprId half = p.rational_i32(1, 2);
  // Same name as x but another domain, hence another symbol: converting it in x must fail although
  // both print alike.
  ExprId xq = p.symbol("x", Domain::Positive);
  struct Case { ExprId e; std::vector<int64_t> want; };
  // The table fixes 0^0 and x^0 as 1, and requires cancellation before the degree is settled: x(x
  // - 1) - x^2 leaves only -x.
  std::vector<Case> ok = {
      {i(0), {}},
      {p.pow(i(0), i(0)), {1}},
      {p.pow(x, i(0)), {1}},
      {p.pow(p.add({x, i(1)}), i(3)), {1, 3, 3, 1}},
      {p.add({p.mul({x, p.add({x, i(-1)})}), p.mul({i(-1), xp(2)})}), {0, -1}},
      // Powers of ±x^d are raised at once: the sign goes with the exponent's parity.
      {p.pow(p.mul({i(-1), x}), i(3)), {0, 0, 0, -1}},
      {p.pow(p.mul({i(-1), x}), i(4)), {0, 0, 0, 0, 1}},
      {p.pow(p.mul({i(-1), xp(2)}), i(3)), {0, 0, 0, 0, 0, 0, -1}},
      {p.pow(xp(3), i(2)), {0, 0, 0, 0, 0, 0, 1}},
      {p.mul({x, x, x, p.add({x, i(1)})}), {0, 0, 0, 1, 1}},
      {p.mul({p.mul({i(-1), x}), p.pow(p.mul({i(-1), x}), i(2))}), {0, 0, 0, -1}},
  };
  for (const auto& c : ok) {
    auto u = UniPoly::from_symbolic(c.e, x, p);
    ASSERT_TRUE(u) << plain_text(p, c.e);
    EXPECT_EQ(*u, up(c.want)) << plain_text(p, c.e);
  }
  using E = ConversionErrorKind;
  struct Bad { ExprId e; E::Variant v; std::string name; };
  // The exponent limit has to hold however the degree arises: given directly as 2^32, as
  // (x^2)^(2^31), or as x^(2^32 - 1) times x. For y^(-1) the negative exponent is reported rather
  // than the foreign symbol.
  std::vector<Bad> bad = {
      {p.mul({p.rational_i32(3, 2), x}), E::NonIntegerCoefficient, ""},
      {p.add({x, p.float_(53, 0.5)}), E::NonIntegerCoefficient, ""},
      {p.mul({x, y}), E::UnexpectedSymbol, "y"},
      {xq, E::UnexpectedSymbol, "x"},
      {p.pow(x, i(-1)), E::NegativeExponent, ""},
      {p.pow(y, i(-1)), E::NegativeExponent, ""},
      {p.pow(x, y), E::NonConstantExponent, ""},
      {p.pow(x, half), E::NonConstantExponent, ""},
      {p.pow(x, p.integer(BigInt(mpz_class("4294967296")))), E::ExponentTooLarge, ""},
      {p.pow(xp(2), p.integer(BigInt(mpz_class("2147483648")))), E::ExponentTooLarge, ""},
      {p.mul({p.pow(x, p.integer(BigInt(mpz_class("4294967295")))), x}), E::ExponentTooLarge, ""},
      {p.func("sin", {x}), E::FunctionInPolynomial, "sin"},
      {p.piecewise({{p.pred_true(), x}}, x), E::FunctionInPolynomial, "Piecewise"},
      {p.forall(x, p.pred_true()), E::FunctionInPolynomial, "quantifier"},
  };
  for (const auto& c : bad) {
    auto u = UniPoly::from_symbolic(c.e, x, p);
    ASSERT_FALSE(u) << plain_text(p, c.e);
    EXPECT_EQ(u.error().variant, c.v) << plain_text(p, c.e);
    EXPECT_EQ(u.error().name, c.name);
  }
  EXPECT_EQ((E{E::UnexpectedSymbol, "y"}).message(), "unexpected free symbol 'y' in polynomial expression");
  EXPECT_EQ((E{E::ZeroDenominator, ""}).code(), "E-POLY-007");
  EXPECT_FALSE((E{E::ZeroDenominator, ""}).remediation());
}

TEST_F(UniPolyTest, FromSymbolicClearedKeepsContentAndSign) {
  // Only denominators are cleared: 2x/3 + 4/3 is multiplied by 3 to 2x + 4, and the common factor
  // 2 is not divided out.
  auto u = UniPoly::from_symbolic_cleared(p.add({p.mul({p.rational_i32(2, 3), x}), p.rational_i32(4, 3)}), x, p);
  ASSERT_TRUE(u);
  EXPECT_EQ(*u, up({4, 2}));
  EXPECT_EQ(*UniPoly::from_symbolic_cleared(p.mul({p.rational_i32(-1, 2), x}), x, p), up({0, -1}));
  EXPECT_EQ(*UniPoly::from_symbolic_cleared(p.mul({p.rational_i32(3, 2), x}), x, p), up({0, 3}));
  // A float is refused even when its value, here 0.5, is an exact fraction.
  EXPECT_EQ(UniPoly::from_symbolic_cleared(p.add({x, p.float_(53, 0.5)}), x, p).error().variant,
            ConversionErrorKind::NonIntegerCoefficient);
  EXPECT_EQ(UniPoly::from_symbolic_cleared(p.add({p.rational_i32(1, 2), y}), x, p).error().variant,
            ConversionErrorKind::UnexpectedSymbol);
}

TEST_F(UniPolyTest, HugeDenseDegreeIsRefusedNotAborted) {
  // The exponent 2^32 - 1 still fits in 32 bits, so it passes the exponent limit. A dense form
  // would need 2^32 coefficients, and that is why the refusal concerns the size.
  auto u = UniPoly::from_symbolic(p.pow(x, p.integer(BigInt(mpz_class("4294967295")))), x, p);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().variant, ConversionErrorKind::ResultTooLarge);
}

}  // namespace
