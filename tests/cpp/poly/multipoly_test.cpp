/*
 * Checks integer polynomials in several variables, fractions of them, and the simplifying calls
 * built on top. Symbolic expressions from a pool are converted to maps from exponent vectors to
 * integer coefficients, and arithmetic results are compared as such maps, as text, or after
 * conversion back to expressions. The later tests take random term maps instead and compare the
 * FLINT-backed product and power with a plain double loop. The last test covers shared storage
 * between copies and concurrent reads. Randomness comes from fixed seeds, so a failure repeats on
 * the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "base/internal_error.hpp"
#include "kernel/display.hpp"
#include "poly/cancel.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"

using namespace quorvane;

namespace {

// Members are initialised in the order declared, so the pool must stay first: the symbols are
// created in it, and X and XY then copy those ids. Ids mean something only within this pool.
class Multi : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  std::vector<ExprId> X{x}, XY{x, y};
  ExprId i(int64_t v) { return p.integer_i64(v); }
  ExprId pw(ExprId b, int64_t e) { return p.pow(b, i(e)); }
  // Throws when conversion is refused, so a broken set-up ends the test with the conversion's own
  // message instead of reading a value that is not there.
  MultiPoly mp(ExprId e, std::vector<ExprId> vars) {
    auto r = MultiPoly::from_symbolic(p, e, vars);
    if (!r) throw std::runtime_error("conversion failed: " + r.error().message());
    return std::move(*r);
  }
  // Reads the result without a check, so callers must pass a pair that converts and has a nonzero
  // denominator. Refusals are tested through from_symbolic directly.
  RationalFunction rf(ExprId n, ExprId d, std::vector<ExprId> vars) {
    return *RationalFunction::from_symbolic(p, n, d, std::move(vars));
  }
};

TEST_F(Multi, InvariantsArithmeticAndPrinting) {
  MultiPoly zero = mp(p.add({x, p.mul({i(-1), x})}), X);
  EXPECT_TRUE(zero.is_zero());
  EXPECT_EQ(zero.to_expr(p), i(0));
  EXPECT_EQ(zero.fmt(), "0");
  EXPECT_EQ(zero.integer_content(), 0);
  // The x terms of (x + 1)(x - 1) cancel and must leave no zero entry behind. The constant is
  // keyed by the empty vector, because trailing zero exponents are dropped.
  EXPECT_EQ(mp(p.mul({p.add({x, i(1)}), p.add({x, i(-1)})}), X).terms(), (TermMap{{{}, -1}, {{2}, 1}}));
  EXPECT_EQ(MultiPoly::mul(mp(y, XY), mp(x, XY)).terms(), (TermMap{{{1, 1}, 1}}));
  // A leading zero has to stay, since the position in the vector names the variable: {0, 1} is y,
  // while {1} would be x.
  EXPECT_EQ(mp(y, XY).terms(), (TermMap{{{0, 1}, 1}}));
  EXPECT_TRUE(MultiPoly::from_constant(X, 1).is_one());
  EXPECT_FALSE(MultiPoly::from_constant(X, -1).is_one());
  EXPECT_EQ(MultiPoly::from_constant(X, -3).fmt(), "-3");
  EXPECT_EQ(mp(p.mul({i(-1), x}), X).fmt(), "-x0");
  EXPECT_EQ(mp(p.add({i(1), p.mul({i(-1), x})}), X).fmt_named(p), "1 - x");
  // Terms print in the order of their exponent vectors, compared entry by entry: {} < {0, 1} < {1}
  // < {2}. That puts y before x and the highest power of x last.
  MultiPoly ex{XY, {{{}, 5}, {{0, 1}, -1}, {{1}, 1}, {{2}, -2}}};
  EXPECT_EQ(ex.fmt_named(p), "5 - y + x - 2x^2");
  EXPECT_EQ(ex.fmt(), "5 - x1 + x0 - 2x0^2");
  EXPECT_EQ(MultiPoly(XY, {{{2, 1}, 3}}).fmt(), "3x0^2x1");
  // Only the positive content is divided out: -6x^2 - 4 has content 2 and becomes -3x^2 - 2, with
  // its sign kept.
  EXPECT_EQ(mp(p.add({p.mul({i(-6), pw(x, 2)}), i(-4)}), X).primitive_part(),
            mp(p.add({p.mul({i(-3), pw(x, 2)}), i(-2)}), X));
  // The zero polynomial to the power 0 is 1, and to a positive power it stays the empty map.
  EXPECT_EQ(MultiPoly::checked_pow(MultiPoly(X, {}), 0)->terms(), (TermMap{{{}, 1}}));
  EXPECT_EQ(MultiPoly::checked_pow(MultiPoly(X, {}), 3)->terms(), TermMap{});
  EXPECT_EQ(MultiPoly(XY, {{{2, 1}, -1}}).to_expr(p), p.mul({i(-1), pw(x, 2), y}));
  // Operands must share one variable list. Otherwise {1} could stand for different variables on
  // the two sides, so a mismatch throws and the lists are not merged.
  EXPECT_THROW(MultiPoly::add(mp(x, X), mp(x, XY)), InternalError);
}

TEST_F(Multi, ConversionErrorsAndFreeSymbols) {
  using E = ConversionErrorKind;
  struct Bad { ExprId e; E::Variant v; std::string name; };
  // Each row gives an expression, the expected error and the name it carries, which is empty for
  // kinds that report none. All are converted over x alone. Two rows pin down precedence: y^-1
  // reports the negative exponent and not the foreign symbol, and sin(x)^0 is refused although its
  // value would be 1.
  std::vector<Bad> bad = {
      {p.add({x, y}), E::UnexpectedSymbol, "y"},
      {p.mul({p.rational_i32(1, 2), x}), E::NonIntegerCoefficient, ""},
      {p.mul({p.float_(53, 0.5), x}), E::NonIntegerCoefficient, ""},
      {p.pow(x, p.rational_i32(1, 2)), E::NonConstantExponent, ""},
      {pw(x, -2), E::NegativeExponent, ""},
      {pw(y, -1), E::NegativeExponent, ""},
      {p.pow(x, p.integer(BigInt(mpz_class("4294967296")))), E::ExponentTooLarge, ""},
      {p.add({p.func("sin", {x}), i(1)}), E::FunctionInPolynomial, "sin"},
      {p.pow(p.func("sin", {x}), i(0)), E::FunctionInPolynomial, "sin"},
      {p.piecewise({{p.pred_true(), x}}, x), E::FunctionInPolynomial, "piecewise_or_predicate"},
  };
  for (const auto& c : bad) {
    auto r = MultiPoly::from_symbolic(p, c.e, X);
    ASSERT_FALSE(r) << plain_text(p, c.e);
    EXPECT_EQ(r.error(), (E{c.v, c.name})) << plain_text(p, c.e);
  }
  // 4294967295 is 2^32 - 1, the largest exponent that fits 32 bits; the table above refuses the
  // next one.
  EXPECT_TRUE(MultiPoly::from_symbolic(p, p.pow(x, p.integer(BigInt(mpz_class("4294967295")))), X));
  EXPECT_EQ(*poly_normal(p, p.add({pw(p.add({x, i(1)}), 2), p.mul({i(-1), pw(x, 2)}), p.mul({i(-2), x})}), X), i(1));
  EXPECT_EQ(mp(p.mul({x, y}), {y, x}).terms(), (TermMap{{{1, 1}, 1}}));
  EXPECT_EQ(mp(p.pow(i(0), i(0)), X).terms(), (TermMap{{{}, 1}}));
  EXPECT_EQ(sorted_free_symbols(p, p.add({y, x})), XY);
  EXPECT_TRUE(sorted_free_symbols(p, i(3)).empty());
  // The variable bound by the quantifier is collected too, so z appears although only x is used in
  // the body.
  EXPECT_EQ(sorted_free_symbols(p, p.forall(z, p.lt(x, i(0)))), (std::vector<ExprId>{x, z}));
  // Dense coefficients run from the constant upwards, so x^3 - 2 becomes {-2, 0, 0, 1}. The
  // conversion needs a single variable in use, which is why xy is refused below.
  auto f = mp(p.add({pw(x, 3), i(-2)}), X).to_fmpz_poly();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->coefficients(), (std::vector<mpz_class>{-2, 0, 0, 1}));
  EXPECT_FALSE(mp(p.mul({x, y}), XY).to_fmpz_poly());
  EXPECT_EQ(MultiPoly::from_fmpz_poly(*f, X), mp(p.add({pw(x, 3), i(-2)}), X));
}

TEST_F(Multi, GcdDivisionLcmFactor) {
  // The gcd covers the integer content as well: 2x^2 - 2 and -4x - 4 share 2 and x + 1, giving 2x
  // + 2 with a positive leading sign.
  auto g = MultiPoly::gcd(mp(p.add({p.mul({i(2), pw(x, 2)}), i(-2)}), X), mp(p.add({p.mul({i(-4), x}), i(-4)}), X));
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, mp(p.add({p.mul({i(2), x}), i(2)}), X));
  // Different variable lists give no result here instead of an exception, and neither does a zero
  // operand in the next check.
  EXPECT_FALSE(MultiPoly::gcd(mp(x, X), mp(y, {y})));
  EXPECT_FALSE(MultiPoly::gcd(mp(i(0), X), mp(x, X)));
  EXPECT_EQ(*MultiPoly::gcd(mp(p.mul({i(-1), x, y}), XY), mp(p.mul({i(-1), x}), XY)), mp(x, XY));
  EXPECT_EQ(*MultiPoly::exact_div(mp(p.add({pw(x, 2), i(-1)}), X), mp(p.add({x, i(1)}), X)),
            mp(p.add({x, i(-1)}), X));
  // Division is all or nothing: x^2 + 1 leaves remainder 2 on division by x + 1, so no quotient is
  // returned.
  EXPECT_FALSE(MultiPoly::exact_div(mp(p.add({pw(x, 2), i(1)}), X), mp(p.add({x, i(1)}), X)));
  std::vector<ExprId> XYZ{x, y, z};
  EXPECT_EQ(*MultiPoly::lcm(mp(p.mul({x, y}), XYZ), mp(p.mul({x, z}), XYZ)), mp(p.mul({x, y, z}), XYZ));
  // Unlike the gcd, the lcm keeps the sign of its input, so 1 and -x give -x.
  EXPECT_EQ(*MultiPoly::lcm(mp(i(1), X), mp(p.mul({i(-1), x}), X)), mp(p.mul({i(-1), x}), X));
  EXPECT_TRUE(MultiPoly::lcm(mp(i(0), X), mp(x, X))->is_zero());

  EXPECT_EQ(mp(i(0), X).factor_z().error(), FactorErrorKind::ZeroPolynomial);
  // An integer is not split into primes: 6 goes whole into the unit and the factor list stays
  // empty.
  auto six = MultiPoly::from_constant({}, 6).factor_z();
  ASSERT_TRUE(six);
  EXPECT_EQ(six->unit, 6);
  EXPECT_TRUE(six->factors.empty());
  // (x^2 y - 3)^2 (x + y)(2x - y^3) * 6
  ExprId e = p.mul({i(6), pw(p.add({p.mul({pw(x, 2), y}), i(-3)}), 2), p.add({x, y}),
                    p.add({p.mul({i(2), x}), p.mul({i(-1), pw(y, 3)})})});
  MultiPoly big = mp(e, XY);
  auto f = big.factor_z();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->verify(big));
  // The squared factor is counted once, so the list has three entries and not four; the integer 6
  // does not count as a factor.
  EXPECT_EQ(f->factors.size(), 3u);
  // Shows that verify can fail: a polynomial that differs only by the constant 1 must be rejected.
  EXPECT_FALSE(f->verify(MultiPoly::add(big, MultiPoly::from_constant(XY, 1))));
}

TEST_F(Multi, RationalFunctionNormalForm) {
  struct Case { ExprId n, d; std::vector<ExprId> vars; std::string text; };
  // The normal form removes common factors and content and moves the sign to the numerator: x /
  // (-y) becomes -x / y, and (1 - x^2) / (x - 1) becomes -1 - x. A denominator of 1 is not
  // printed. A zero numerator may keep a denominator, as the last row shows: 0 / (2xy) prints as 0
  // over xy, losing only the 2.
  std::vector<Case> cases = {
      {p.add({pw(x, 2), i(-1)}), p.add({x, i(-1)}), X, "1 + x0"},
      {p.mul({i(2), x}), p.mul({i(4), y}), XY, "(x0) / (2x1)"},
      {x, p.mul({i(-1), y}), XY, "(-x0) / (x1)"},
      {p.mul({i(-1), x}), p.mul({i(-1), y}), XY, "(x0) / (x1)"},
      {i(6), i(4), X, "(3) / (2)"},
      {i(-6), i(-4), X, "(3) / (2)"},
      {p.add({i(1), p.mul({i(-1), pw(x, 2)})}), p.add({x, i(-1)}), X, "-1 - x0"},
      {i(0), p.mul({i(2), x}), X, "0"},
      {i(0), i(-3), X, "0"},
      {i(0), p.mul({i(2), x, y}), XY, "(0) / (x0x1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(rf(c.n, c.d, c.vars).fmt(), c.text) << plain_text(p, c.n);
  EXPECT_EQ(RationalFunction::from_symbolic(p, x, i(0), X).error().variant, ConversionErrorKind::ZeroDenominator);
  EXPECT_EQ(RationalFunction::div(rf(x, i(1), X), rf(i(0), i(1), X)).error().variant,
            ConversionErrorKind::ZeroDenominator);
  auto s = RationalFunction::add(rf(i(1), x, X), rf(i(1), p.add({x, i(1)}), X));
  EXPECT_EQ(s->fmt(), "(1 + 2x0) / (x0 + x0^2)");
  RationalFunction a = rf(p.add({x, i(3)}), p.add({pw(x, 2), i(7)}), X);
  EXPECT_EQ(RationalFunction::sub(a, a)->fmt(), "0");
  // Both parts are invalid here, sin(x) above and 1/2 below; the numerator's error is the one
  // reported.
  EXPECT_EQ(RationalFunction::from_symbolic(p, p.func("sin", {x}), p.rational_i32(1, 2), X).error().variant,
            ConversionErrorKind::FunctionInPolynomial);
}

// Products and powers reduce factor by factor; the result must be the lowest
// terms that reducing the whole product at once gives.
TEST_F(Multi, ProductsAndPowersMatchTheReducedWholeProduct) {
  const ExprId xm1 = p.add({x, i(-1)}), xp1 = p.add({x, i(1)}), xy = p.add({x, p.mul({i(-1), y})});
  struct Side { ExprId n, d; };
  // The pairs are chosen so that factors of one side's numerator meet the other side's
  // denominator. The first two rows multiply to -12(x - 1)(x + 1) / (12(x + 1)(x - 1)y), which
  // must reduce to -1/y.
  const std::vector<Side> sides = {
      {p.mul({i(6), xm1}), p.mul({i(4), xp1, y})},  // shares x - 1, x + 1, y and 2 with others below
      {p.mul({i(-2), xp1}), p.mul({i(3), xm1})},
      {i(5), p.mul({i(-10), xy})},
      {p.mul({xy, y}), i(7)},
      {i(0), p.mul({i(2), x, y})},
      {p.add({pw(x, 2), pw(y, 2)}), p.mul({i(-1), x})},
  };
  for (const Side& a : sides)
    for (const Side& b : sides) {
      const ExprId whole_n = p.mul({a.n, b.n}), whole_d = p.mul({a.d, b.d});
      const auto got = RationalFunction::mul(rf(a.n, a.d, XY), rf(b.n, b.d, XY));
      ASSERT_TRUE(got);
      const RationalFunction want = rf(whole_n, whole_d, XY);
      // Zero is compared by numerator alone, because its remaining denominator can depend on how
      // the product was formed.
      if (want.numer.is_zero()) EXPECT_TRUE(got->numer.is_zero());
      else EXPECT_EQ(got->fmt(), want.fmt()) << plain_text(p, whole_n) << " / " << plain_text(p, whole_d);
    }
  for (const Side& a : sides)
    for (int k : {2, 3, -2, 5}) {
      // A negative power of zero would put zero in the denominator, so that pair has no expected
      // value.
      if (k < 0 && a.n == i(0)) continue;
      const auto got = RationalFunction::pow(rf(a.n, a.d, XY), k);
      ASSERT_TRUE(got);
      // A negative power swaps the two parts: for k = -2 the reference is d^2 / n^2.
      const ExprId n = k > 0 ? a.n : a.d, d = k > 0 ? a.d : a.n;
      const RationalFunction want = rf(pw(n, std::abs(k)), pw(d, std::abs(k)), XY);
      if (want.numer.is_zero()) EXPECT_TRUE(got->numer.is_zero());
      else EXPECT_EQ(got->fmt(), want.fmt()) << plain_text(p, a.n) << " ^ " << k;
    }
}

TEST_F(Multi, CancelAndTogether) {
  ExprId xm1 = p.add({x, i(-1)}), xp1 = p.add({x, i(1)});
  auto c = [&](ExprId e, std::vector<ExprId> vars) { return *cancel(p, e, std::move(vars)); };
  ExprId q = p.mul({p.add({pw(x, 2), i(-1)}), pw(xm1, -1)});
  EXPECT_EQ(c(q, X), p.add({i(1), x}));
  EXPECT_EQ(c(q, sorted_free_symbols(p, q)), p.add({i(1), x}));
  EXPECT_EQ(c(p.add({pw(x, -1), pw(xp1, -1)}), X),
            p.mul({p.add({i(1), p.mul({i(2), x})}), p.pow(p.add({x, pw(x, 2)}), i(-1))}));
  EXPECT_EQ(c(p.mul({x, pw(x, -1)}), X), i(1));
  EXPECT_EQ(c(p.add({x, p.mul({i(-1), x})}), X), i(0));
  ExprId s = p.func("sin", {x});
  // Here cancel accepts sin(x), which from_symbolic refuses, and treats it as one more unknown:
  // sin(x)^2 / sin(x) gives sin(x). The next check does the same with y, which is not in the list
  // either.
  EXPECT_EQ(c(p.mul({pw(s, 2), pw(s, -1)}), X), s);
  EXPECT_EQ(c(p.mul({y, pw(y, -1)}), X), i(1));
  ExprId sq = p.pow(x, p.rational_i32(1, 2));
  // The square root of x is an unknown of its own, not tied to x, so the quotient stays a product
  // and is not merged into x^(-1/2).
  EXPECT_EQ(c(p.mul({sq, pw(x, -1)}), X), p.mul({sq, p.pow(x, i(-1))}));
  EXPECT_EQ(cancel(p, p.mul({p.float_(53, 0.5), x}), X).error().variant, ConversionErrorKind::NonIntegerCoefficient);
  // 2^63 is one past the signed 64-bit range and is reported as a non-constant exponent. 2^40,
  // checked below, fits that range and gets the too-large error instead.
  EXPECT_EQ(cancel(p, p.pow(x, p.integer(BigInt(mpz_class(1) << 63))), X).error().variant,
            ConversionErrorKind::NonConstantExponent);
  EXPECT_EQ(cancel(p, pw(i(0), -1), X).error().variant, ConversionErrorKind::ZeroDenominator);
  EXPECT_EQ(cancel(p, p.pow(x, p.integer(BigInt(mpz_class(1) << 40))), X).error().variant,
            ConversionErrorKind::ExponentTooLarge);
  auto parts = *cancel_parts(p, p.rational_i32(6, 4), X);
  EXPECT_EQ(parts, std::make_pair(i(3), i(2)));
  // 2 / (-4x) reduces to -1 / (2x), with the sign again carried by the numerator.
  parts = *cancel_parts(p, p.mul({i(2), pw(p.mul({i(-4), x}), -1)}), X);
  EXPECT_EQ(parts, std::make_pair(i(-1), p.mul({i(2), x})));
  EXPECT_EQ(*together(p, q, X), c(q, X));
  // A node under several parents (1/s below three products, s = x + y + 1) is converted
  // once and reused; each reuse must see the same value.
  ExprId inv = pw(p.add({x, y, i(1)}), -1);
  // 1/s + x/s + y/s is s/s, so the whole sum is 1, and the product checked last is 1 times 1 + x.
  ExprId shared = p.add({inv, p.mul({x, inv}), p.mul({y, inv})});
  EXPECT_EQ(c(shared, {x, y}), i(1));
  EXPECT_EQ(c(p.mul({shared, p.add({shared, x})}), {x, y}), p.add({i(1), x}));
}

}  // namespace

namespace {

// Schoolbook product, the reference for the FLINT path (which hands large
// products over in pieces).
TermMap schoolbook(const TermMap& a, const TermMap& b) {
  TermMap out;
  for (const auto& [u, c] : a)
    for (const auto& [v, d] : b) {
      // The shorter exponent vector is read as if padded with zeros: {1} times {0, 2} gives {1,
      // 2}.
      ExpVec w(std::max(u.size(), v.size()), 0);
      for (size_t i = 0; i < w.size(); ++i) w[i] = (i < u.size() ? u[i] : 0) + (i < v.size() ? v[i] : 0);
      while (!w.empty() && w.back() == 0) w.pop_back();
      out[w] += c * d;
      // Terms that cancel must be erased, since a leftover zero entry would make the map unequal
      // to the library's result.
      if (out[w] == 0) out.erase(w);
    }
  return out;
}

// Returns exactly n terms with distinct exponent vectors; a repeated vector overwrites the earlier
// coefficient and the loop goes on. The caller must keep n within (degree + 1)^slots, or the loop
// cannot end: 2 slots of degree 4 allow 25 terms.
TermMap random_terms(gmp_randclass& g, std::mt19937_64& rng, size_t n, size_t slots, int bits, uint32_t degree) {
  TermMap m;
  while (m.size() < n) {
    ExpVec v(slots);
    for (auto& e : v) e = uint32_t(rng() % (degree + 1));
    while (!v.empty() && v.back() == 0) v.pop_back();
    // Shifts the draw to a signed range, so 8 bits give -128 to 127. A zero is then skipped,
    // because the map must hold no zero coefficients.
    mpz_class c = mpz_class(g.get_z_bits(bits)) - (mpz_class(1) << (bits - 1));
    if (c != 0) m[v] = c;
  }
  return m;
}

TEST(MultiProducts, FlintPathMatchesSchoolbook) {
  std::mt19937_64 rng(99);
  gmp_randclass g(gmp_randinit_default);
  g.seed(5);
  struct Case { size_t na, nb, slots; int bits; uint32_t degree; };
  // Below and above the hand-over size; the last ones go to FLINT in several
  // pieces (wide coefficients make each term product heavy work): 2, 3 and 6
  // partial products, summed pairwise.
  for (const Case& c : {Case{3, 5, 2, 8, 4}, Case{40, 30, 3, 60, 6}, Case{400, 400, 4, 2000, 9},
                        Case{500, 500, 1, 70, 2000}, Case{80, 80, 3, 20000, 8}, Case{120, 100, 3, 20000, 8},
                        Case{200, 150, 3, 20000, 8}}) {
    const TermMap a = random_terms(g, rng, c.na, c.slots, c.bits, c.degree);
    const TermMap b = random_terms(g, rng, c.nb, c.slots, c.bits, c.degree);
    // The variable lists are empty although the terms use up to four slots, as only the term maps
    // are compared.
    EXPECT_EQ(MultiPoly::mul(MultiPoly({}, a), MultiPoly({}, b)).terms(), schoolbook(a, b)) << c.na << "x" << c.nb;
  }
  // Powers, in one FLINT call or by squaring, against repeated schoolbook products.
  for (uint32_t n : {2u, 7u, 20u}) {
    const TermMap base = random_terms(g, rng, 4, 3, 30, 2);
    TermMap want{{{}, 1}};
    for (uint32_t k = 0; k < n; ++k) want = schoolbook(want, base);
    EXPECT_EQ(MultiPoly::checked_pow(MultiPoly({}, base), n)->terms(), want) << n;
  }
  // Exponent sums past 32 bits are refused before any work.
  const MultiPoly big({}, {{{0u, 4294967290u}, 1}}), many({}, random_terms(g, rng, 300, 2, 8, 30));
  EXPECT_EQ(MultiPoly::checked_mul(big, many).error().variant, ConversionErrorKind::ExponentTooLarge);
  // The unchecked product has no error value to return and throws instead.
  EXPECT_THROW(MultiPoly::mul(big, big), InternalError);
}

// A product is held as a FLINT polynomial and its term view is built on
// demand: copies share both, a change through one copy leaves the others as
// they were, and later arithmetic sees the change rather than a stale form.
TEST(MultiForms, CopiesShareAndChangesDetach) {
  std::mt19937_64 rng(7);
  gmp_randclass g(gmp_randinit_default);
  g.seed(3);
  const TermMap a = random_terms(g, rng, 30, 3, 40, 5), b = random_terms(g, rng, 20, 3, 40, 5);
  const MultiPoly prod = MultiPoly::mul(MultiPoly({}, a), MultiPoly({}, b));
  const TermMap expected = schoolbook(a, b);
  MultiPoly changed = prod;
  changed.mutable_terms().begin()->second += 1;
  EXPECT_EQ(prod.terms(), expected);
  EXPECT_NE(changed, prod);
  TermMap bumped = expected;
  bumped.begin()->second += 1;
  EXPECT_EQ(changed.terms(), bumped);
  // Fails if the product used the FLINT form taken over from prod instead of the changed terms.
  EXPECT_EQ(MultiPoly::mul(changed, MultiPoly({}, b)).terms(), schoolbook(bumped, b));
  EXPECT_EQ(MultiPoly::sub(changed, prod).terms(), (TermMap{{expected.begin()->first, 1}}));
  // Readers on several threads see one view of a shared polynomial.
  const MultiPoly shared = MultiPoly::mul(prod, MultiPoly({}, a));
  std::vector<std::thread> readers;
  // One int per thread, so each writes its own memory location. A std::vector<bool> packs its
  // flags into shared words, and these writes would then race.
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&, t] { same[size_t(t)] = shared.terms().size() == shared.flint().length(); });
  for (auto& r : readers) r.join();
  EXPECT_EQ(same, std::vector<int>(8, 1));
  EXPECT_EQ(shared.terms(), schoolbook(expected, a));
}

}  // namespace
