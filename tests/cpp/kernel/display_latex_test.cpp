/*
 * Pins the LaTeX that latex_symbol gives for names and latex_text gives for whole expressions.
 * Most tests are tables: each row builds an expression in the fixture's pool, and one loop
 * compares its text with the expected string. Operand order in the results depends on how a row
 * was built, so the order in which nodes are created matters.
 */
#include <gtest/gtest.h>

#include "kernel/display.hpp"
#include "kernel/display_impl.hpp"

using namespace quorvane;
using namespace quorvane::display_detail;

namespace {

class Latex : public ::testing::Test {
 protected:
  ExprPool p;
  // Created before the symbols, so add lists it first: add({x, one}) prints as 1 + x. Members are
  // initialised in declaration order, so p has to stay above them, and moving this line would
  // change expected texts.
  ExprId one = p.integer_i32(1);
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId a = p.symbol("a", Domain::Real);
  ExprId b = p.symbol("b", Domain::Real);
  ExprId i(int v) { return p.integer_i32(v); }
  ExprId q(int n, int d) { return p.rational_i32(n, d); }
  ExprId sym(const char* s) { return p.symbol(s, Domain::Real); }
  ExprId f(const char* name, std::vector<ExprId> args) { return p.func(name, std::move(args)); }
  std::string t(ExprId id) { return latex_text(p, id); }
};

TEST(LatexSymbol, GreekSubscriptsAndEscapes) {
  struct Case { const char* name; const char* text; };
  // A name splits at its first underscore, or before trailing digits when only letters precede
  // them: x12 becomes {x}_{12}, while x1y and a1b2 stay whole. Greek words are translated in the
  // base only, so alpha_beta keeps beta as plain letters.
  for (Case c : {Case{"alpha", "\\alpha"}, {"Gamma", "\\Gamma"}, {"lamda", "\\lambda"}, {"oo", "\\infty"},
                 {"x", "x"}, {"x1", "{x}_{1}"}, {"x12", "{x}_{12}"}, {"alpha2", "{\\alpha}_{2}"},
                 {"x_1", "{x}_{1}"}, {"x_i", "{x}_{i}"}, {"theta_0", "{\\theta}_{0}"}, {"alpha_beta", "{\\alpha}_{beta}"},
                 {"x_", "{x}_{}"}, {"_x", "{}_{x}"}, {"x1y", "x1y"}, {"1x", "1x"}, {"a1b2", "a1b2"},
                 {"omicron", "omicron"}, {"Lamda", "Lamda"},
                 // Only real commands: capitals that look Latin are written upright.
                 {"Alpha", "\\mathrm{A}"}, {"Rho", "\\mathrm{P}"},
                 // Names are escaped so the output always compiles.
                 {"a_b_c", "{a}_{b\\_c}"}, {"a$b", "a\\$b"}, {"c{d}", "c\\{d\\}"},
                 {"p\\q", "p\\text{\\textbackslash}q"}, {"50%", "50\\%"}, {"u^v", "u\\text{\\textasciicircum}v"}})
    EXPECT_EQ(latex_symbol(c.name), c.text) << c.name;
}

TEST_F(Latex, NumbersSumsAndProducts) {
  // 10^30 and the 40-digit numerator do not fit in 64 bits, so a path that narrowed them would
  // change the digits.
  mpz_class ten30("1000000000000000000000000000000");
  mpz_class n40("1234567890123456789012345678901234567890");
  ExprId sum = p.add({a, b});
  struct Case { ExprId e; std::string text; };
  // intern keeps the operands as written, which puts -x in front although y is the older node.
  // Factors with a negative exponent move into one shared denominator with the sign dropped: 1/x
  // times 1/y gives \frac{1}{x y}, with 1 filling the empty numerator.
  for (const Case& c :
       {Case{i(-3), "-3"}, {q(1, 2), "\\frac{1}{2}"}, {q(-2, 3), "-\\frac{2}{3}"},
        {p.rational_from_integers(n40, 7), "\\frac{" + n40.get_str() + "}{7}"}, {p.float_(53, 0.5), "5.0000000000000000e-1"},
        {p.add({x, i(-2)}), "x - 2"}, {p.add({x, q(1, 2)}), "x + \\frac{1}{2}"},
        {p.intern(node::Add{{p.mul({i(-1), x}), y}}), "-x + y"}, {p.add({x, p.integer(BigInt(ten30))}), "x + " + ten30.get_str()},
        {p.mul({i(2), x}), "2 x"}, {p.mul({q(1, 2), x}), "\\frac{1}{2} x"}, {p.mul({i(-1), x}), "-x"},
        {p.mul({i(3), p.pow(x, i(-1))}), "\\frac{3}{x}"}, {p.mul({x, p.pow(y, i(-2))}), "\\frac{x}{{y}^{2}}"},
        {p.mul({p.pow(x, i(-1)), p.pow(y, i(-1))}), "\\frac{1}{x y}"},
        {p.intern(node::Mul{{sum, x}}), "\\left(a + b\\right) x"}})
    EXPECT_EQ(t(c.e), c.text);
}

TEST_F(Latex, PowersRootsAndExp) {
  ExprId two = i(2);
  struct Case { ExprId e; std::string text; };
  // A one-character exponent goes bare and a longer text is braced: x^2, but x^{10} and
  // x^{\alpha}. Standing alone, exponent -1 becomes a fraction while -2 stays x^{-2}. Exponents
  // 1/2 and 1/3 become roots, 2/3 does not.
  for (const Case& c :
       {Case{p.pow(x, two), "x^2"}, {p.pow(x, i(10)), "x^{10}"}, {p.pow(x, i(-2)), "x^{-2}"},
        {p.pow(x, i(-1)), "\\frac{1}{x}"}, {p.pow(x, q(1, 2)), "\\sqrt{x}"}, {p.pow(x, q(1, 3)), "\\sqrt[3]{x}"},
        {p.pow(p.add({x, one}), two), "\\left(1 + x\\right)^2"}, {p.pow(p.pow(x, two), i(3)), "\\left(x^2\\right)^3"},
        {p.pow(i(-2), two), "\\left(-2\\right)^2"}, {p.pow(i(-2), x), "\\left(-2\\right)^x"}, {p.pow(x, q(2, 3)), "x^{\\frac{2}{3}}"},
        {p.pow(x, sym("n")), "x^n"}, {p.pow(x, sym("alpha")), "x^{\\alpha}"}, {p.pow(x, p.add({y, one})), "x^{1 + y}"},
        {f("exp", {x}), "e^x"}, {f("exp", {p.mul({two, x})}), "e^{2 x}"}, {f("exp", {i(-1)}), "e^{-1}"}})
    EXPECT_EQ(t(c.e), c.text);
}

// Texts that would read as another value or not compile: e^x under a second superscript
// is braced, and a negative factor after the first is bracketed (not read as a subtraction).
TEST_F(Latex, InnerPowersAndNegativeFactors) {
  ExprId two = i(2);
  ExprId neg = p.float_(53, -1.25);
  struct Case { ExprId e; std::string text; };
  // The two intern rows hold the same factors in opposite order: -1.25 needs brackets as the
  // second factor and none as the first, where its minus cannot be misread.
  for (const Case& c :
       {Case{p.pow(f("exp", {x}), two), "{e^x}^2"}, {p.pow(f("exp", {p.add({x, one})}), y), "{e^{1 + x}}^y"},
        {p.mul({i(3), neg}), "3 \\left(-1.2500000000000000\\right)"},
        {p.intern(node::Mul{{x, neg}}), "x \\left(-1.2500000000000000\\right)"},
        {p.intern(node::Mul{{neg, x}}), "-1.2500000000000000 x"}})
    EXPECT_EQ(t(c.e), c.text);
}

TEST_F(Latex, FunctionsPiecewisePredicates) {
  ExprId m = sym("m"), phi = sym("phi"), n = sym("n"), zero = i(0);
  struct Case { ExprId e; std::string text; };
  // Functions with a notation of their own get it; others, such as my_f, are wrapped in
  // \operatorname with underscores escaped. Piecewise pairs are passed as condition, value but
  // typeset value first.
  for (const Case& c :
       {Case{f("sin", {x}), "\\sin\\!\\left(x\\right)"}, {f("log", {x}), "\\ln\\!\\left(x\\right)"},
        {f("asinh", {x}), "\\operatorname{arsinh}\\!\\left(x\\right)"}, {f("gamma", {x}), "\\Gamma\\!\\left(x\\right)"},
        {f("bessel_j0", {x}), "J_0\\!\\left(x\\right)"}, {f("f", {x, y}), "\\operatorname{f}\\!\\left(x, y\\right)"},
        {f("my_f", {x}), "\\operatorname{my\\_f}\\!\\left(x\\right)"}, {f("abs", {x}), "\\left|x\\right|"},
        {f("ceil", {x}), "\\lceil x \\rceil"}, {f("sqrt", {x}), "\\sqrt{x}"}, {f("EllipticK", {m}), "K\\!\\left(m\\right)"},
        {f("EllipticE", {phi, m}), "E\\!\\left(\\phi\\,\\middle|\\,m\\right)"},
        {f("EllipticPi", {n, phi, m}), "\\Pi\\!\\left(n;\\phi\\,\\middle|\\,m\\right)"},
        {p.piecewise({{p.lt(x, zero), p.mul({i(-1), x})}}, x),
         "\\begin{cases} -x & \\text{if } x < 0 \\\\ x & \\text{otherwise} \\end{cases}"},
        {p.le(x, y), "x \\le y"}, {p.pred_and({a, b}), "a \\land b"}, {p.pred_not(p.lt(x, one)), "\\lnot x < 1"},
        {p.pred_true(), "\\top"}, {p.pred_false(), "\\bot"}, {p.forall(x, p.ge(x, zero)), "\\forall x \\, . \\, x \\ge 0"},
        {p.big_o(p.pow(x, i(3))), "\\mathcal{O}\\!\\left(x^3\\right)"},
        {p.intern(node::RootSum{sym("p"), x, sym("body")}), "\\sum_{x \\, : \\, p = 0} body"}})
    EXPECT_EQ(t(c.e), c.text);
}

}  // namespace

namespace {

TEST(LatexLimits, DeepChainsPrintWithoutNativeRecursion) {
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId e = x;
  // Each pass nests the previous expression as an argument, so a printer that called itself per
  // level would need 100000 stack frames.
  for (int k = 0; k < 100000; ++k) e = p.func("exp", {e});
  std::string s = latex_text(p, e);
  EXPECT_EQ(s.size(), 99999u * 4 + 3);  // "e^{…}" per level, the innermost "e^x"
  EXPECT_EQ(s.substr(0, 6), "e^{e^{");
}

}  // namespace
