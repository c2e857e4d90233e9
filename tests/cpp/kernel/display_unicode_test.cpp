/*
 * Pins the compact text of unicode_text: Greek letters, fraction glyphs, superscripts and radicals
 * where the printer has a character, and slashes or ^ with brackets where it has none. Tables pair
 * an expression with its expected string and go through the fixture's t. The last tests check that
 * very deep expressions print and heavily shared ones are cut, and call the superscript and
 * fraction helpers directly.
 */
#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "kernel/display_impl.hpp"

using namespace quorvane;
using namespace quorvane::display_detail;

namespace {

class Unicode : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId one = p.integer_i32(1);  // created first: sorted first in sums
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId i(int v) { return p.integer_i32(v); }
  ExprId q(int n, int d) { return p.rational_i32(n, d); }
  ExprId sym(const char* s) { return p.symbol(s, Domain::Real); }
  ExprId f(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  std::string t(ExprId id) { return unicode_text(p, id); }
};

TEST_F(Unicode, SymbolsAndNumbers) {
  struct Case { const char* name; const char* text; };
  // A name is translated only as a whole: alpha1 stays ASCII, and omicron is left as written too.
  for (Case c : {Case{"alpha", "\u03b1"}, {"Omega", "\u03a9"}, {"lamda", "\u03bb"}, {"Lamda", "Lamda"},
                 {"omicron", "omicron"}, {"alpha1", "alpha1"}, {"x_1", "x_1"}, {"oo", "\u221e"}, {"inf", "\u221e"}})
    EXPECT_EQ(t(sym(c.name)), c.text) << c.name;
  EXPECT_EQ(t(i(-3)), "-3");
  EXPECT_EQ(t(q(1, 2)), "\u00bd");
  EXPECT_EQ(t(q(-2, 3)), "-\u2154");
  EXPECT_EQ(t(q(7, 3)), "7/3");
  mpz_class big("123456789012345678901234567891");
  EXPECT_EQ(t(p.rational_from_integers(big, 7)), big.get_str() + "/7");
  EXPECT_EQ(t(p.float_(53, 0.5)), "5.0000000000000000e-1");
}

TEST_F(Unicode, SumsPullMinusSignsOut) {
  ExprId m2 = i(-2);
  mpz_class ten30("1000000000000000000000000000000");
  struct Case { ExprId e; std::string text; };
  // A term with a negative number or coefficient is joined by a minus and printed without its
  // sign: x plus -2·y gives x - 2·y. A negative first term keeps its sign, and an empty sum gives
  // an empty string.
  for (const Case& c : {Case{p.add({one, x}), "1 + x"}, {p.add({x, m2}), "x - 2"},
                        {p.add({x, p.mul({m2, y})}), "x - 2\u00b7y"}, {p.intern(node::Add{{p.mul({i(-1), x}), y}}), "-x + y"},
                        {p.add({x, p.integer(BigInt(ten30))}), "x + " + ten30.get_str()},
                        {p.add({x, p.add({y, z})}), "x + y + z"}, {p.add({}), ""}})
    EXPECT_EQ(t(c.e), c.text);
}

// A denominator to the first power carries no exponent.
TEST_F(Unicode, ProductsAndDenominators) {
  ExprId sum = p.add({a, b});
  mpz_class huge("98765432109876543210987654321");
  struct Case { ExprId e; std::string text; };
  // Factors with a negative exponent are collected after the slash with the exponent's sign
  // removed, so y^-2 appears as /y². With two of them both sides are bracketed, since x/y·z would
  // read as (x/y)·z.
  for (const Case& c :
       {Case{p.mul({i(2), x}), "2\u00b7x"}, {p.mul({i(-1), x}), "-x"}, {p.mul({q(1, 2), x}), "\u00bd\u00b7x"},
        {p.mul({i(3), p.pow(x, i(-1))}), "3/x"}, {p.mul({x, p.pow(y, i(-2))}), "x/y\u00b2"},
        {p.mul({x, p.pow(y, i(-1)), p.pow(z, i(-1))}), "(x)/(y\u00b7z)"},
        {p.intern(node::Mul{{sum, x}}), "(a + b)\u00b7x"}, {p.mul({p.integer(BigInt(huge)), x}), huge.get_str() + "\u00b7x"},
        {p.mul({i(2), i(-3)}), "-6"}, {p.mul({p.pow(i(-2), i(-1)), x}), "x/(-2)"}})
    EXPECT_EQ(t(c.e), c.text);
}

TEST_F(Unicode, PowersAndRoots) {
  ExprId two = i(2);
  struct Case { ExprId e; std::string text; };
  // Roots two to four have their own radical characters; the fifth puts a superscript 5 before the
  // square-root sign. Exponents that are neither integers nor such roots go after ^ in brackets,
  // even a single y.
  for (const Case& c :
       {Case{p.pow(x, two), "x\u00b2"}, {p.pow(x, i(-1)), "x\u207b\u00b9"},
        {p.pow(p.add({x, one}), two), "(1 + x)\u00b2"}, {p.pow(p.mul({two, x}), two), "(2\u00b7x)\u00b2"},
        {p.pow(p.pow(x, two), i(3)), "(x\u00b2)\u00b3"}, {p.pow(x, i(10)), "x\u00b9\u2070"},
        {p.pow(x, one), "x"},
        // A negative base keeps its parentheses: -2² would read as -(2²).
        {p.pow(i(-2), two), "(-2)\u00b2"}, {p.pow(i(-2), x), "(-2)^(x)"}, {p.pow(q(-1, 2), two), "(-\u00bd)\u00b2"},
        {p.pow(x, q(1, 2)), "\u221ax"}, {p.pow(x, q(1, 3)), "\u221bx"}, {p.pow(x, q(1, 4)), "\u221cx"},
        {p.pow(x, q(1, 5)), "\u2075\u221ax"}, {p.pow(p.add({x, one}), q(1, 2)), "\u221a(1 + x)"},
        {p.pow(x, y), "x^(y)"}, {p.pow(x, q(2, 3)), "x^(\u2154)"}, {p.pow(x, q(-1, 2)), "x^(-\u00bd)"},
        {p.pow(x, p.float_(53, 0.5)), "x^(5.0000000000000000e-1)"}})
    EXPECT_EQ(t(c.e), c.text);
}

// A fraction, e^x or a radical as a base would run into the superscript or radical: they are grouped.
TEST_F(Unicode, FractionsAndPowersAsBasesAreGrouped) {
  struct Case { ExprId e; std::string text; };
  ExprId two = i(2);
  // Without brackets, 5/2⁻¹ would read as 5/(2⁻¹), which is 10 instead of 2/5. The square root is
  // built both as the function sqrt and as exponent 1/2, and both must be grouped alike.
  for (const Case& c :
       {Case{p.pow(q(5, 2), i(-1)), "(5/2)\u207b\u00b9"}, {p.pow(q(5, 2), q(1, 2)), "\u221a(5/2)"},
        {f("sqrt", {q(5, 2)}), "\u221a(5/2)"}, {p.pow(q(1, 2), two), "(\u00bd)\u00b2"},
        {p.pow(f("exp", {i(4)}), two), "(e\u2074)\u00b2"}, {p.pow(f("exp", {x}), two), "(e^(x))\u00b2"},
        {p.pow(f("sqrt", {y}), two), "(\u221ay)\u00b2"}, {p.pow(p.pow(y, q(1, 2)), two), "(\u221ay)\u00b2"},
        {p.pow(f("exp", {x}), y), "(e^(x))^(y)"}, {p.mul({x, p.pow(q(5, 2), i(-1))}), "x/(5/2)"}})
    EXPECT_EQ(t(c.e), c.text);
}

TEST_F(Unicode, FunctionsAndSpecialForms) {
  struct Case { ExprId e; std::string text; };
  ExprId xp1 = p.add({x, one});
  // exp takes a superscript when its argument is an integer, also when that comes from a product:
  // -1 times 3 gives e⁻³. A call already brackets its argument, so sin(1 + x) gets no second pair,
  // while the radical has to add one.
  for (const Case& c :
       {Case{f("sin", {x}), "sin(x)"}, {f("log", {x}), "ln(x)"}, {f("asin", {x}), "arcsin(x)"},
        {f("gamma", {x}), "\u0393(x)"}, {f("trigamma", {x}), "\u03c8\u2081(x)"}, {f("bessel_j0", {x}), "J\u2080(x)"},
        {f("dilog", {x}), "Li\u2082(x)"}, {f("lambert_w", {x}), "W(x)"}, {f("Ei", {x}), "Ei(x)"},
        {f("f", {x, y}), "f(x, y)"}, {f("f", {}), "f()"}, {f("abs", {x}), "|x|"}, {f("sqrt", {xp1}), "\u221a(1 + x)"},
        {f("sqrt", {x}), "\u221ax"}, {f("exp", {i(2)}), "e\u00b2"}, {f("exp", {i(-1)}), "e\u207b\u00b9"},
        {f("exp", {i(10)}), "e\u00b9\u2070"}, {f("exp", {p.mul({i(-1), i(3)})}), "e\u207b\u00b3"},
        {f("exp", {x}), "e^(x)"}, {f("exp", {p.mul({i(2), x})}), "e^(2\u00b7x)"}, {f("ceil", {x}), "\u2308x\u2309"},
        {f("floor", {x}), "\u230ax\u230b"}, {f("sin", {xp1}), "sin(1 + x)"}})
    EXPECT_EQ(t(c.e), c.text);
}

TEST_F(Unicode, PredicatesQuantifiersAndSpecialNodes) {
  ExprId zero = i(0);
  struct Case { ExprId e; std::string text; };
  ExprId pw = p.piecewise({{p.lt(x, zero), i(-1)}, {p.ge(x, zero), x}}, zero);
  // Comparisons stay without brackets inside ∧, ¬ and the quantifiers, unlike in the plain text.
  // Each piecewise line puts the value before its condition, and those after the first are
  // indented by two spaces.
  for (const Case& c :
       {Case{p.lt(x, one), "x < 1"}, {p.pred_ne(x, y), "x \u2260 y"}, {p.pred_true(), "\u22a4"},
        {p.pred_false(), "\u22a5"}, {p.pred_and({p.lt(x, one), p.gt(y, i(2))}), "x < 1 \u2227 y > 2"},
        {p.pred_not(p.lt(x, one)), "\u00acx < 1"}, {p.forall(x, p.ge(x, zero)), "\u2200x.x \u2265 0"},
        {p.exists(y, p.pred_eq(y, one)), "\u2203y.y = 1"}, {p.big_o(p.pow(x, i(3))), "O(x\u00b3)"},
        {p.intern(node::RootSum{sym("p"), x, y}), "\u2211_{x:p=0} y"},
        {pw, "{ -1  if x < 0\n  x  if x \u2265 0\n  0  otherwise"}})
    EXPECT_EQ(t(c.e), c.text);
  EXPECT_EQ(display_precedence(p.kind(p.lt(x, one))), kPrecSum);
  // A negative integer still ranks as an atom, so this rank alone does not ask for the brackets
  // seen in (-2)².
  EXPECT_EQ(display_precedence(p.kind(i(-3))), kPrecAtom);
}

TEST_F(Unicode, DeepAndSharedExpressionsStayBounded) {
  ExprId e = x;
  for (int k = 0; k < 200000; ++k) e = p.func("exp", {e});  // no native recursion per level
  // size counts bytes: each level adds four, for e^( and the closing bracket, and x adds one,
  // 800001 in all.
  EXPECT_EQ(t(e).size(), 200000 * 3 + 1 + 200000);
  ExprId d = p.add({x, y});
  for (int k = 0; k < 64; ++k) d = p.mul({d, p.add({d, one})});
  std::string s = t(d);
  EXPECT_LE(s.size(), kPlainTextLimit + 3);
  EXPECT_EQ(s.substr(s.size() - 3), "\u2026");
}

TEST(UnicodeHelpers, SuperscriptsAndFractions) {
  EXPECT_EQ(superscript_digits("-12+"), "\u207b\u00b9\u00b2\u207a");
  // Empty input is valid and gives an empty string, whereas one character other than a digit or
  // sign, here the point or x, leaves the whole call without a result.
  EXPECT_EQ(superscript_digits(""), "");
  EXPECT_FALSE(superscript_digits("1.5"));
  EXPECT_FALSE(superscript_digits("x"));
  EXPECT_EQ(unicode_fraction(7, 8), "\u215e");
  // The pair is looked up as given: 4/6 is not reduced to 2/3, which has a glyph.
  EXPECT_EQ(unicode_fraction(4, 6), "4/6");  // only the listed pairs
}

}  // namespace
