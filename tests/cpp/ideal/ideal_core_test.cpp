// Core pieces of the ideal code that Python reaches only as a whole: orders,
// the fixed reducer choice of normal forms, pair order, staircases, monomial
// decompositions, factorisation of generators, shape position, parametric
// coefficients and the exponent guards.
#include <gtest/gtest.h>

#include <random>
#include <variant>

#include "ideal/buchberger.hpp"
#include "ideal/factor_generators.hpp"
#include "ideal/fmpz_small.hpp"
#include "ideal/fglm.hpp"
#include "ideal/ideal_ops.hpp"
#include "ideal/monomial_ideal.hpp"
#include "ideal/mono_kernels.hpp"
#include "ideal/param_coeff.hpp"
#include "ideal/reduction.hpp"
#include "ideal/shape_radical.hpp"

using namespace quorvane::ideal;

namespace {

using Term = std::pair<Exponents, mpq_class>;

// Builds a polynomial from exponent and coefficient pairs by repeated addition, so terms may come
// in any order and like terms merge. The number of variables is taken from the first term, so the
// list must not be empty.
GbPoly P(std::initializer_list<Term> terms) {
  GbPoly p = GbPoly::zero(terms.begin()->first.size());
  for (const auto& [e, c] : terms) p = GbPoly::add(p, GbPoly::from_term(e, c));
  return p;
}

template <class T>
T ok(std::expected<T, GbFailure> r) {
  // A non-fatal check, because gtest's ASSERT macros need a function returning void and this one
  // returns the value.
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

constexpr auto Lex = MonomialOrder::Lex;
constexpr auto Grlex = MonomialOrder::Grlex;
constexpr auto Grevlex = MonomialOrder::Grevlex;

TEST(IdealMonomialOrders, ParseAndCompare) {
  // Case is ignored, and degrevlex is a second name for grevlex. A trailing blank is not trimmed,
  // so "lex " is refused like an unknown name.
  EXPECT_EQ(parse_monomial_order("DegRevLex"), Grevlex);
  EXPECT_EQ(parse_monomial_order("GREVLEX"), Grevlex);
  EXPECT_EQ(parse_monomial_order("grlex"), Grlex);
  for (const char* bad : {"revlex", "lex ", ""}) EXPECT_FALSE(parse_monomial_order(bad)) << bad;
  struct Case {
    MonomialOrder order;
    Exponents a, b;
    std::strong_ordering expected;
  };
  // The monomials {1, 0, 1} and {0, 2, 0} both have degree 2: grlex decides by the larger first
  // slot, while grevlex ranks the one with the larger last slot lower. The cases with {1} fix the
  // answers for exponent lists of different length. In the last case the degree 0xFFFFFFFF + 1
  // would wrap to 0 in 32 bits and wrongly fall below 5.
  const Case cases[] = {
      {Lex, {1, 0}, {0, 3}, std::strong_ordering::greater},
      {Grlex, {1, 0}, {0, 3}, std::strong_ordering::less},
      {Grevlex, {1, 0}, {0, 3}, std::strong_ordering::less},
      {Grlex, {1, 0, 1}, {0, 2, 0}, std::strong_ordering::greater},
      {Grevlex, {1, 0, 1}, {0, 2, 0}, std::strong_ordering::less},
      {Grevlex, {2, 0}, {1, 1}, std::strong_ordering::greater},
      {Lex, {1, 0}, {1}, std::strong_ordering::greater},
      {Grevlex, {0, 1}, {1}, std::strong_ordering::equal},
      // Degrees are summed without wrapping.
      {Grevlex, {0xFFFFFFFFu, 1}, {0, 5}, std::strong_ordering::greater},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_monomials(c.order, c.a, c.b), c.expected);
}

// The merge kernels picked for a ring (fixed-stride grevlex up to 12 slots,
// the ring's own operations past that) order, multiply and refuse overflow
// exactly as the ring does; divisibility masks keep a divisor's bits inside
// its multiple's. Exponents in 0..2 make ties in the late slots common.
TEST(IdealMonomialKernels, KernelsAgreeWithTheRing) {
  std::mt19937 rng(7);
  // Sizes 1 to 12 use the fixed-stride kernels and 13 the fallback to the ring's own operations.
  for (size_t n = 1; n <= 13; ++n) {
    const Ring r{n, Grevlex};
    auto random_mono = [&] {
      Exponents e(n);
      for (uint32_t& x : e) x = rng() % 3;
      return r.pack(e);
    };
    with_mono(r, [&](const auto& k) {
      ASSERT_EQ(k.stride(), r.stride());
      std::vector<uint32_t> out(r.stride()), want(r.stride());
      for (int t = 0; t < 300; ++t) {
        // Each fifth pair compares a monomial with itself, so the equal outcome is exercised for
        // large n too, where random pairs rarely coincide.
        const std::vector<uint32_t> a = random_mono(), b = t % 5 == 0 ? a : random_mono();
        EXPECT_EQ(k.compare(a.data(), b.data()), r.compare(a.data(), b.data())) << n;
        // Exponents are at most 2, so sums stay at 4 or below and these products must succeed.
        ASSERT_TRUE(k.multiply(a.data(), b.data(), out.data()));
        ASSERT_TRUE(r.multiply(a.data(), b.data(), want.data()));
        EXPECT_EQ(out, want);
        // A bit set for the factor a but clear for the product would make the mask test contradict
        // the real divisibility checked on the next line.
        EXPECT_EQ(r.divmask(a.data()) & ~r.divmask(out.data()), 0u) << n;
        EXPECT_TRUE(r.divides(a.data(), out.data()));
      }
      std::vector<uint32_t> big = random_mono();
      // UINT32_MAX leaves no room in slot 0, so multiplying by the monomial with exponent 1 in
      // each variable has to be refused.
      big[0] = UINT32_MAX;
      const std::vector<uint32_t> one = r.pack(Exponents(n, 1));
      EXPECT_FALSE(k.multiply(big.data(), one.data(), out.data())) << n;
    });
  }
}

// The inline word-size paths of the fraction-free steps against FLINT, at the
// edge of the word-size range and past it (where FLINT takes over).
TEST(IdealMonomialKernels, WordSizeArithmeticMatchesFlint) {
  // COEFF_MAX is the largest magnitude FLINT stores inline in an fmpz. The value 2^40 is itself
  // inline, but its square 2^80 no longer fits a word, so the products cross the boundary even
  // when the operands do not.
  const slong edge = COEFF_MAX, big = slong(1) << 40;
  const slong values[] = {0, 1, -1, 6, -15, big, -big, edge, -edge, edge - 1};
  quorvane::Fmpz a, b, v, got, want;
  for (slong x : values)
    for (slong y : values)
      for (slong z : {slong(0), slong(5), -edge}) {
        fmpz_set_si(a.get(), x);
        fmpz_set_si(b.get(), y);
        fmpz_set_si(v.get(), z);
        // addmul, submul and add update their target in place, so got and want are both reloaded
        // from v before each operation.
        fmpz_set(got.get(), v.get());
        addmul_small(got.get(), a.get(), b.get());
        fmpz_set(want.get(), v.get());
        fmpz_addmul(want.get(), a.get(), b.get());
        EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << x << " " << y << " " << z;
        fmpz_set(got.get(), v.get());
        submul_small(got.get(), a.get(), b.get());
        fmpz_set(want.get(), v.get());
        fmpz_submul(want.get(), a.get(), b.get());
        EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << x << " " << y << " " << z;
        fmpz_set(got.get(), v.get());
        add_small(got.get(), a.get());
        fmpz_add(want.get(), v.get(), a.get());
        EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << x << " " << z;
      }
  for (slong x : values)
    for (slong y : values) {
      fmpz_set_si(a.get(), x);
      fmpz_set_si(b.get(), y);
      mul_small(got.get(), a.get(), b.get());
      fmpz_mul(want.get(), a.get(), b.get());
      EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << x << " " << y;
      // FLINT's gcd is never negative and gcd(0, 0) is 0; the value list has both signs and zero,
      // so the inline path has to agree on these too.
      gcd_small(got.get(), a.get(), b.get());
      fmpz_gcd(want.get(), a.get(), b.get());
      EXPECT_TRUE(fmpz_equal(got.get(), want.get())) << x << " " << y;
      // Zero is a valid operand for the product and the gcd above but not a divisor.
      if (y == 0) continue;
      // An exact quotient: (x·y) / y, with x·y past a word when it must be.
      fmpz_mul(v.get(), a.get(), b.get());
      divexact_small(got.get(), v.get(), b.get());
      EXPECT_TRUE(fmpz_equal(got.get(), a.get())) << x << " " << y;
    }
}

TEST(IdealGbPolyArithmetic, CancellationMonicAndOverflow) {
  const GbPoly p = P({{{1, 0}, 1}, {{0, 1}, 1}});
  EXPECT_TRUE(GbPoly::add(p, GbPoly::scale(p, -1)).is_zero());
  // A sum that cancels to zero still remembers its number of variables.
  EXPECT_EQ(GbPoly::add(p, GbPoly::scale(p, -1)).n_vars, 2u);
  // (x + y)(x - y) = x^2 - y^2, with x in slot 0 and y in slot 1: the mixed terms cancel and leave
  // no zero coefficient behind.
  EXPECT_EQ(ok(GbPoly::mul(p, P({{{1, 0}, 1}, {{0, 1}, -1}}))), P({{{2, 0}, 1}, {{0, 2}, -1}}));
  EXPECT_EQ(P({{{2, 0}, 2}, {{0, 1}, -4}}).make_monic(Lex), P({{{2, 0}, 1}, {{0, 1}, -2}}));
  // The leading term depends on the order: in grevlex 3y - x^2 is led by -x^2, so dividing by -1
  // gives x^2 - 3y.
  EXPECT_EQ(P({{{0, 1}, 3}, {{2, 0}, -1}}).make_monic(Grevlex), P({{{2, 0}, 1}, {{0, 1}, -3}}));
  EXPECT_FALSE(GbPoly::zero(2).leading_monomial(Lex));
  EXPECT_EQ(GbPoly::from_term({0, 0, 0}, 0).n_vars, 3u);
  // Slot sums and total degrees past 2^32 - 1 are refused.
  EXPECT_FALSE(GbPoly::mul(P({{{0xFFFFFFFFu, 0}, 1}}), P({{{1, 0}, 1}})).has_value());
  // Each slot of the sum fits, but the total degree 2^31 + 2^31 = 2^32 does not. The power below
  // fails in a single slot, as 4 * 2^30 is also 2^32.
  EXPECT_FALSE(exponents_sum({0x80000000u, 0}, {0, 0x80000000u}).has_value());
  EXPECT_FALSE(GbPoly::pow(P({{{0x40000000u}, 1}}), 4).has_value());
}

TEST(IdealReduction, ReducerSearchRestartsAtTheLastReducer) {
  // Slot 0 = y, slot 1 = x: y + x reduces by y - 1, then x by x - 2 (not x - 1).
  const std::vector<GbPoly> g = {P({{{0, 1}, 1}, {{0, 0}, -1}}), P({{{1, 0}, 1}, {{0, 0}, -1}}),
                                 P({{{0, 1}, 1}, {{0, 0}, -2}})};
  // The term y is reduced by g[1] and leaves 1. The search for x then goes on from index 1 and
  // meets x - 2 at g[2] before x - 1 at g[0], so the result is 1 + 2 = 3; a search from index 0
  // would give 2.
  EXPECT_EQ(ok(normal_form(P({{{1, 0}, 1}, {{0, 1}, 1}}), g, Lex)), GbPoly::constant(3, 2));
  // A nonzero constant divides each term, so the remainder is zero, here in two variables.
  EXPECT_EQ(ok(normal_form(P({{{1, 0}, 5}}), {GbPoly::constant(7, 2)}, Lex)), GbPoly::zero(2));
  const GbPoly f = P({{{1, 1}, 1}, {{0, 0}, 1}});
  EXPECT_EQ(ok(normal_form(f, {}, Grevlex)), f);
  // The leading monomials x^2 and xy have lcm x^2 y, so this is y (x^2 + y) - x (xy + 1) = y^2 -
  // x.
  EXPECT_EQ(ok(s_polynomial(P({{{2, 0}, 1}, {{0, 1}, 1}}), f, Lex)), P({{{0, 2}, 1}, {{1, 0}, -1}}));
  EXPECT_TRUE(ok(s_polynomial(f, f, Lex)).is_zero());
  // x^2 + xy is x (x + y), so it reduces to zero and is dropped; the other two generators stay in
  // their given order.
  const auto inter = ok(interreduce({P({{{2, 0}, 1}, {{1, 1}, 1}}), P({{{1, 0}, 1}, {{0, 1}, 1}}), P({{{0, 2}, 1}})}, Lex));
  EXPECT_EQ(inter, (std::vector<GbPoly>{P({{{1, 0}, 1}, {{0, 1}, 1}}), P({{{0, 2}, 1}})}));
  // A polynomial and its multiple by 3 become equal once monic, so one remains.
  EXPECT_EQ(ok(interreduce({f, GbPoly::scale(f, 3)}, Lex)).size(), 1u);
}

TEST(IdealBuchberger, InsertionOrderPairOrderAndTrivialInputs) {
  const GbPoly xy1 = P({{{1, 1}, 1}, {{0, 0}, -1}}), y21 = P({{{0, 2}, 1}, {{0, 0}, -1}});
  // y (xy - 1) - x (y^2 - 1) = x - y joins the basis, after which xy - 1 is redundant. The result
  // keeps insertion order: y^2 - 1 comes before the later x - y.
  EXPECT_EQ(ok(buchberger({xy1, y21}, Lex)), (std::vector<GbPoly>{y21, P({{{1, 0}, 1}, {{0, 1}, -1}})}));
  EXPECT_TRUE(ok(buchberger({GbPoly::zero(2)}, Lex)).empty());
  const GbPoly x = GbPoly::variable(2, 0), y = GbPoly::variable(2, 1);
  EXPECT_EQ(ok(buchberger({x, y}, Grevlex)), (std::vector<GbPoly>{x, y}));
  // Any nonzero constant makes the ideal the whole ring, whose reduced basis is the single
  // polynomial 1.
  EXPECT_EQ(ok(buchberger({x, GbPoly::constant(5, 2)}, Grevlex)), (std::vector<GbPoly>{GbPoly::constant(1, 2)}));
  // a and b differ in the second field alone, and the one with the larger value goes first. c goes
  // before b although its monomial x^2 is above xy in grevlex.
  const CriticalPair a{{1, 1}, 0, 3, 4, 2}, b{{1, 1}, 1, 3, 4, 2}, c{{2, 0}, 2, 3, 3, 2};
  EXPECT_TRUE(pair_precedes(b, a, Grevlex));
  EXPECT_TRUE(pair_precedes(c, b, Grevlex));
}

TEST(IdealFglm, StaircaseZeroDimensionalityAndCaps) {
  const std::vector<GbPoly> g = {P({{{1, 0}, 1}, {{0, 1}, -1}}), P({{{0, 2}, 1}, {{0, 0}, -1}})};
  // Zero-dimensional means that each variable has a pure power among the leading monomials, here x
  // and y^2. The next ideal is led by x^2 and xy and has no pure power of y.
  EXPECT_TRUE(is_zero_dimensional(g, 2));
  EXPECT_FALSE(is_zero_dimensional({P({{{2, 0}, 1}, {{0, 1}, -1}}), P({{{1, 1}, 1}, {{0, 0}, -1}})}, 2));
  EXPECT_FALSE(is_zero_dimensional({}, 2));
  // The result is unwrapped twice: the outer layer carries a failure, the inner one an answer of
  // no list.
  EXPECT_EQ(**standard_monomials(g, 2), (std::vector<Exponents>{{0, 0}, {0, 1}}));
  // The leading monomials x^60 and y leave 60 standard monomials. This gives an empty inner
  // optional, not a failure, unlike the 14-variable system below, which ends in a budget error.
  EXPECT_FALSE(*standard_monomials({P({{{60, 0}, 1}, {{0, 0}, -1}}), P({{{0, 1}, 1}, {{0, 0}, -1}})}, 2));
  EXPECT_EQ(**fglm({GbPoly::constant(1, 2)}, 2), (std::vector<GbPoly>{GbPoly::constant(1, 2)}));
  // x_i^2 - x_i in 14 slots: 2^14 standard monomials, past the cap.
  std::vector<GbPoly> cube;
  for (size_t i = 0; i < 14; ++i) {
    Exponents sq(14, 0), lin(14, 0);
    sq[i] = 2;
    lin[i] = 1;
    cube.push_back(GbPoly::add(GbPoly::monomial(sq), GbPoly::from_term(lin, -1)));
  }
  auto capped = standard_monomials(cube, 14);
  ASSERT_FALSE(capped.has_value());
  EXPECT_TRUE(std::holds_alternative<quorvane::BudgetError>(capped.error().kind));
}

// The reduced lex basis by direct lex Buchberger, listed by ascending leading monomial.
std::vector<GbPoly> direct_lex(const std::vector<GbPoly>& polys) {
  std::vector<GbPoly> basis = ok(buchberger(polys, Lex));
  // buchberger returns its basis in insertion order, so it is sorted here to allow plain list
  // equality with the output of fglm. Basis elements are nonzero, hence each has a leading
  // monomial to dereference.
  std::sort(basis.begin(), basis.end(), [](const GbPoly& a, const GbPoly& b) {
    return compare_monomials(Lex, *a.leading_monomial(Lex), *b.leading_monomial(Lex)) < 0;
  });
  return basis;
}

// Builds the Katsura system in n variables: u0 + 2 (u1 + ... + um) = 1 with m = n - 1, and for
// each k below m the sum over l of u(l) u(k - l) equals u(k). That makes n equations, one linear
// and n - 1 quadratic.
std::vector<GbPoly> katsura(size_t n) {
  const long m = long(n) - 1;
  // Indices are symmetric, u(-i) = u(i), and anything past m counts as the zero polynomial, so the
  // convolution below needs no bounds of its own.
  auto u = [&](long i) { return std::labs(i) <= m ? GbPoly::variable(n, size_t(std::labs(i))) : GbPoly::zero(n); };
  GbPoly first = GbPoly::constant(-1, n);
  for (size_t i = 0; i < n; ++i) first = GbPoly::add(first, GbPoly::scale(GbPoly::variable(n, i), i == 0 ? 1 : 2));
  std::vector<GbPoly> out{first};
  for (long k = 0; k < m; ++k) {
    GbPoly s = GbPoly::scale(GbPoly::variable(n, size_t(k)), -1);
    // For n = 4 and k = 0 this collects u0^2 + 2 u1^2 + 2 u2^2 + 2 u3^2 - u0.
    for (long l = -m; l <= m; ++l) s = GbPoly::add(s, ok(GbPoly::mul(u(l), u(k - l))));
    out.push_back(s);
  }
  return out;
}

TEST(IdealFglm, ConversionMatchesDirectLexBuchberger) {
  const mpq_class third(1, 3), big("123456789012345678901/98765432109876543");
  const std::vector<std::vector<GbPoly>> systems = {
      katsura(4),
      // Rational coefficients with large denominators, not in shape position.
      {P({{{2, 0, 0}, 1}, {{0, 1, 0}, -1}}), P({{{0, 2, 0}, 1}, {{1, 0, 1}, big}}), P({{{0, 0, 2}, 1}, {{0, 0, 0}, -third}})},
      // Two points sharing their last coordinate: the lex basis needs x·y and x².
      {P({{{2, 0}, 1}, {{1, 0}, -1}}), P({{{0, 2}, 1}, {{0, 1}, -1}}), P({{{1, 1}, 1}, {{0, 1}, -1}})},
  };
  for (const std::vector<GbPoly>& polys : systems) {
    const size_t n = polys.front().n_vars;
    const std::vector<GbPoly> grevlex = ok(buchberger(polys, Grevlex));
    // The conversion walks a finite set of standard monomials, so the input must be
    // zero-dimensional.
    ASSERT_TRUE(is_zero_dimensional(grevlex, n));
    auto converted = ok(fglm(grevlex, n));
    // An empty optional would mean that the conversion gave up, which is separate from the failure
    // already unwrapped by ok.
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(*converted, direct_lex(polys));
  }
}

TEST(IdealFglm, UnluckyPrimeIsRejectedByTheCertificate) {
  // The points (0, 0), (1, 1) and (2, 1 + p): modulo p the normal form of y²
  // depends on that of y, so the walk takes y² for a lex leading monomial. Its
  // polynomial then needs x, above y² in lex, which the certificate refuses;
  // the next prime gives the basis, and a conversion with only p gives up.
  const mp_limb_t p = 4611686018427388039u;  // the first prime above 2^62
  const mpq_class q{mpz_class(p)};
  const GbPoly x = GbPoly::variable(2, 0), y = GbPoly::variable(2, 1);
  // This is y (y - 1)(y - (1 + p)), which vanishes at the y values of the three points. Modulo p
  // the last two factors coincide.
  const GbPoly cubic = P({{{0, 3}, 1}, {{0, 2}, mpq_class(-2 - q)}, {{0, 1}, mpq_class(1 + q)}});
  // x = h(y), the interpolant of 0, 1, 2 at y = 0, 1, 1 + p.
  const mpq_class a = 2 / (q * (q + 1)) - 1 / q, b = (1 + q) / q - 2 / (q * (q + 1));
  // There is no constant term because h(0) = 0. As a check on the coefficients, a + b = -1/p + (1
  // + p)/p = 1, which is h(1).
  const GbPoly h = P({{{0, 2}, a}, {{0, 1}, b}});
  const std::vector<GbPoly> expected = {cubic, GbPoly::sub(x, h)};
  // Makes sure that the expected list is itself the reduced lex basis before it is used to judge
  // the conversion.
  ASSERT_EQ(direct_lex(expected), expected);
  const std::vector<GbPoly> grevlex = ok(buchberger(expected, Grevlex));
  // Three points give three standard monomials. In grevlex these are 1, y and x, so y^2 is a
  // leading monomial here, whereas in the lex basis it is not.
  ASSERT_EQ(**standard_monomials(grevlex, 2), (std::vector<Exponents>{{0, 0}, {0, 1}, {1, 0}}));
  EXPECT_EQ(ok(fglm(grevlex, 2, {p})), expected);
  // With p repeated the conversion ends in an empty optional instead of returning a wrong basis or
  // an error.
  EXPECT_FALSE(ok(fglm(grevlex, 2, {p, p, p})).has_value());
}

TEST(IdealMonomialIdeals, IrreducibleDecompositionOrderAndRecognition) {
  std::vector<std::vector<Exponents>> out;
  // The ideal (xy, x^2) is the intersection of (x) and (y, x^2). The comparison is on whole lists,
  // so the order of the components and of their generators is fixed as well.
  ASSERT_TRUE(irreducible_decomposition({{1, 1}, {2, 0}}, 2, out));
  EXPECT_EQ(out, (std::vector<std::vector<Exponents>>{{{1, 0}}, {{0, 1}, {2, 0}}}));
  // Emptied so that the components of the first ideal do not mix with those of the second, (x^3,
  // y^2, xy) = (y^2, x) ∩ (y, x^3).
  out.clear();
  ASSERT_TRUE(irreducible_decomposition({{3, 0}, {0, 2}, {1, 1}}, 2, out));
  EXPECT_EQ(out, (std::vector<std::vector<Exponents>>{{{0, 2}, {1, 0}}, {{0, 1}, {3, 0}}}));
  // Zero polynomials are skipped, but a list with nothing else gives no answer, and neither does a
  // polynomial with two terms.
  EXPECT_EQ(monomial_generators({P({{{1, 1}, 1}}), GbPoly::zero(2)}), (std::vector<Exponents>{{1, 1}}));
  EXPECT_FALSE(monomial_generators({P({{{1, 0}, 1}, {{0, 1}, 1}})}));
  EXPECT_FALSE(monomial_generators({GbPoly::zero(2)}));
}

TEST(IdealFactorGenerators, PrincipalUnivariateAndSquarefree) {
  // x^2 y - y splits into y (x - 1)(x + 1), each factor once.
  auto f = ok(factor_principal_generator(P({{{2, 1}, 1}, {{0, 1}, -1}}), Lex));
  ASSERT_TRUE(f && f->size() == 3u);
  std::vector<GbPoly> bases;
  for (const auto& [p, e] : *f) {
    EXPECT_EQ(e, 1u);
    bases.push_back(p);
  }
  // Looks each factor up in the list, so the test does not depend on the order in which they are
  // returned.
  for (const GbPoly& want : {P({{{0, 1}, 1}}), P({{{1, 0}, 1}, {{0, 0}, -1}}), P({{{1, 0}, 1}, {{0, 0}, 1}})})
    EXPECT_NE(std::find(bases.begin(), bases.end(), want), bases.end());
  // 2x^2 + 4x + 2 = 2 (x + 1)^2: the constant 2 is dropped and the monic base keeps exponent 2.
  auto square = ok(factor_principal_generator(P({{{2}, 2}, {{1}, 4}, {{0}, 2}}), Lex));
  ASSERT_TRUE(square && square->size() == 1u);
  EXPECT_EQ(square->front(), std::make_pair(P({{{1}, 1}, {{0}, 1}}), 2u));
  // x/2 - 1/3 becomes x - 2/3, since factors are returned monic.
  auto linear = ok(factor_principal_generator(P({{{1}, mpq_class(1, 2)}, {{0}, mpq_class(-1, 3)}}), Lex));
  EXPECT_EQ(linear->front().first, P({{{1}, 1}, {{0}, mpq_class(-2, 3)}}));
  // A nonzero constant has an empty list of factors, while the zero polynomial has no list at all.
  EXPECT_TRUE(ok(factor_principal_generator(GbPoly::constant(5, 1), Lex))->empty());
  EXPECT_FALSE(ok(factor_principal_generator(GbPoly::zero(1), Lex)));
  EXPECT_EQ(ok(univariate_factors(P({{{3, 0}, 1}, {{1, 0}, -1}}), 0, 2)).size(), 3u);
  // xy involves both variables, so asking for factors in slot 0 alone is an error with a fixed
  // message.
  auto not_uni = univariate_factors(P({{{1, 1}, 1}}), 0, 2);
  ASSERT_FALSE(not_uni.has_value());
  EXPECT_EQ(std::get<IdealError>(not_uni.error().kind).message, kNotUnivariate);
  // 1/2 + x^2/3 is multiplied by 6 to give 3 + 2x^2, and the trailing zero coefficient is dropped.
  // Common integer factors go too: 4 + 6x becomes 2 + 3x. All zeros give no model.
  auto model = integer_model({mpq_class(1, 2), 0, mpq_class(1, 3), 0});
  EXPECT_EQ(model->coefficients(), (std::vector<mpz_class>{3, 0, 2}));
  EXPECT_EQ(integer_model({4, 6})->coefficients(), (std::vector<mpz_class>{2, 3}));
  EXPECT_FALSE(integer_model({0, 0}));
  // (x - 1)^2 (x + 2) -> x^2 + x - 2
  EXPECT_EQ(ok(squarefree_part(P({{{3}, 1}, {{1}, -3}, {{0}, 2}}), 0, 1, Lex)), P({{{2}, 1}, {{1}, 1}, {{0}, -2}}));
}

TEST(IdealShapePosition, ComponentsAndRefusals) {
  // (x - y, (y^2 - 2)^2): primary, prime (x - y, y^2 - 2).
  const GbPoly lin = P({{{1, 0}, 1}, {{0, 1}, -1}});
  const GbPoly sq = P({{{0, 4}, 1}, {{0, 2}, -4}, {{0, 0}, 4}});
  auto c = ok(shape_position_component({lin, sq}, 2, Lex));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->associated_prime.polys, ok(buchberger({lin, P({{{0, 2}, 1}, {{0, 0}, -2}})}, Lex)));
  // y^2 - 1 = (y - 1)(y + 1) has two different irreducible factors, so the ideal is not primary
  // and there is no single component to return.
  EXPECT_FALSE(ok(shape_position_component({lin, P({{{0, 2}, 1}, {{0, 0}, -1}})}, 2, Lex)));
  // A linear term with a second variable other than the last: none.
  const GbPoly x_minus_y = P({{{1, 0, 0}, 1}, {{0, 1, 0}, -1}});
  EXPECT_FALSE(ok(shape_position_component({x_minus_y, P({{{0, 1, 0}, 1}, {{0, 0, 0}, 1}}),
                                            P({{{0, 0, 2}, 1}, {{0, 0, 0}, 1}})},
                                           3, Lex)));
  // (xy - z, x + y) is neither monomial, principal nor zero-dimensional.
  const GroebnerBasis open{{P({{{1, 1, 0}, 1}, {{0, 0, 1}, -1}}), P({{{1, 0, 0}, 1}, {{0, 1, 0}, 1}})}, Lex};
  // No radical can be certified here, and this is reported as an empty optional inside a
  // successful result, not as an error.
  EXPECT_FALSE(ok(certified_radical(open, Lex)));
}

TEST(IdealOperations, IntersectionSaturationEquality) {
  const GbPoly x = GbPoly::variable(2, 0), y = GbPoly::variable(2, 1);
  EXPECT_EQ(ok(intersect_ideals({x}, {y}, Lex)).polys, (std::vector<GbPoly>{P({{{1, 1}, 1}})}));
  // Saturating by x removes its powers from the generators: xy leaves y, while x^2 in the next
  // check leaves the whole ring.
  EXPECT_EQ(ok(saturate_by_variable({{P({{{1, 1}, 1}})}, Lex}, 0, Lex)).polys, (std::vector<GbPoly>{y}));
  EXPECT_TRUE(is_unit_ideal(ok(saturate_by_variable({{P({{{2, 0}, 1}})}, Lex}, 0, Lex)).polys));
  // Different generators of the same ideal compare equal: x is recovered as (x + y) - y. The
  // ideals (x) and (x^2) differ although they have the same zeros.
  EXPECT_TRUE(ok(ideals_equal({{x, y}, Lex}, {{GbPoly::add(x, y), y}, Lex})));
  EXPECT_FALSE(ok(ideals_equal({{x}, Lex}, {{P({{{2, 0}, 1}})}, Lex})));
  // The power 0 is the constant 1, a single term, not the empty zero polynomial.
  EXPECT_TRUE(GbPoly::pow(GbPoly::add(x, GbPoly::constant(1, 2)), 0)->terms.size() == 1);
  // t*x + y with t in slot 0 keeps only y, one slot fewer.
  EXPECT_EQ(P({{{1, 1, 0}, 1}, {{0, 0, 1}, 1}}).drop_first_slot(), y);
}

// Builds an integer polynomial in n parameters. The count is passed explicitly, so an empty list
// would give the zero polynomial.
ParamPoly PP(std::initializer_list<std::pair<Exponents, int>> terms, size_t n) {
  ParamPoly p{{}, n};
  for (const auto& [e, c] : terms) p = ParamPoly::add(p, ParamPoly{{{e, mpz_class(c)}}, n});
  return p;
}

TEST(IdealParamCoeffs, NormalFormsGcdsAndEvaluation) {
  const ParamPoly p1 = PP({{{1, 0}, 1}}, 2), p2 = PP({{{0, 1}, 1}}, 2), one = ParamPoly::constant(1, 2);
  // The sign of a rational is kept in the numerator: -3/4 becomes -3 over 4. In the same way 1 /
  // (-p1) below is rewritten as -1 / p1.
  const ParamCoeff q = ParamCoeff::from_rational(mpq_class(-3, 4), 2);
  EXPECT_EQ(q.num, ParamPoly::constant(-3, 2));
  EXPECT_EQ(q.den, ParamPoly::constant(4, 2));
  EXPECT_EQ(ParamCoeff::normalize_sign(one, p1.negated()).num, one.negated());
  // 2 p1 / 4 loses the common integer factor and becomes p1 / 2; the denominator is an integer
  // polynomial, so it is not scaled to 1.
  const ParamCoeff half = ParamCoeff::reduce(PP({{{1, 0}, 2}}, 2), ParamPoly::constant(4, 2));
  EXPECT_EQ(half.num, p1);
  EXPECT_EQ(half.den, ParamPoly::constant(2, 2));
  // (p1^2 - 1) / (p1 + 1) reduces to p1 - 1, which needs a polynomial gcd and not just the removal
  // of integer factors.
  const ParamPoly sq = PP({{{2, 0}, 1}, {{0, 0}, -1}}, 2), lin = PP({{{1, 0}, 1}, {{0, 0}, 1}}, 2);
  EXPECT_EQ(ParamCoeff::reduce(sq, lin).num, PP({{{1, 0}, 1}, {{0, 0}, -1}}, 2));
  const ParamCoeff inv{one, p1};
  EXPECT_TRUE(ParamCoeff::add(inv, inv.neg()).is_zero());
  EXPECT_TRUE(ParamCoeff::mul({p1, p2}, {p2, p1}).is_one());
  // The gcd includes the integer content: gcd(6, 4) = 2 times the shared p1.
  EXPECT_EQ(ParamPoly::gcd(PP({{{1, 0}, 6}}, 2), PP({{{1, 1}, 4}}, 2)), PP({{{1, 0}, 2}}, 2));
  EXPECT_EQ(ParamPoly::gcd(sq, lin), lin);
  EXPECT_EQ(*ParamPoly::exact_div(PP({{{1, 0}, 6}, {{0, 0}, 3}}, 2), ParamPoly::constant(3, 2)),
            PP({{{1, 0}, 2}, {{0, 0}, 1}}, 2));
  // Coefficients are integers, and 6 / 4 is not one, so the division by 4 is refused, whereas the
  // division by 3 above succeeds.
  EXPECT_FALSE(ParamPoly::exact_div(PP({{{1, 0}, 6}, {{0, 0}, 3}}, 2), ParamPoly::constant(4, 2)));
  // 2 p1^2 p2 - 2 p1^2 = 2 p1^2 (p2 - 1) gives two entries, p1 and p2 - 1: neither the constant 2
  // nor the repetition of p1 adds one.
  const auto factors = PP({{{2, 1}, 2}, {{2, 0}, -2}}, 2).irreducible_factors();
  EXPECT_EQ(factors.size(), 2u);
  EXPECT_TRUE(ParamPoly::constant(7, 2).irreducible_factors().empty());
  // One value is given for two parameters; the missing one counts as 0, so p1 + p2 + 2 is 5 + 0 +
  // 2 = 7.
  EXPECT_EQ(sparse_poly_eval(PP({{{1, 0}, 1}, {{0, 1}, 1}, {{0, 0}, 2}}, 2), {5}), 7);
  // 1 / p1 has no value at p1 = 0, so the evaluation comes back empty.
  EXPECT_FALSE(param_coeff_eval(inv, {0, 1}));
}

}  // namespace
