/*
 * Pins, character by character, the text printed for doubles, C functions, Horner-form C and
 * StableHLO modules. The fixture helpers turn an expression into a whole function or cut out its
 * body, so most cases are one expression beside one string. Operand order in those strings follows
 * the pool's canonical order, not the order written in the test, so the moment a subexpression is
 * first made can change the expected text. Refusals are checked beside the output, including names
 * that would not survive being pasted into source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../support/pool_fixture.hpp"
#include "base/source_text.hpp"
#include "jit/c_emit.hpp"
#include "jit/horner.hpp"
#include "stablehlo/stablehlo.hpp"

using namespace quorvane;

namespace {

class SourceText : public qtest::PoolFixture {
 protected:
  // Success and failure both come back as one string, failure with an "ERROR " prefix, so a table
  // can compare either. Leaving vars empty selects x and y and replaces the names as well.
  std::string c(ExprId e, std::vector<ExprId> vars = {}, std::vector<std::string> names = {}, std::string fn = "f") {
    if (vars.empty()) vars = {x, y}, names = {"x", "y"};
    auto r = emit_c_expr(p, e, vars, names, fn);
    return r ? *r : "ERROR " + r.error().message();
  }
  std::string ret(ExprId e) {  // the returned expression of a body without temporaries
    std::string t = c(e);
    // Skips the 7 characters of "return ". On a refusal find gives npos, and npos + 7 wraps to 6,
    // the length of "ERROR ", so the message itself shows up in the failed comparison.
    const size_t a = t.find("return ") + 7;
    return t.substr(a, t.find(";\n}") - a);
  }
  std::string hlo(ExprId e, std::vector<ExprId> inputs = {}) {
    if (inputs.empty()) inputs = {x};
    // An expression that cannot be lowered gives an empty string, not an error, so the dereference
    // holds for the unsupported cases too. A bad function name is an error, which is why the name
    // is fixed here.
    return *to_stablehlo(p, e, inputs, "f");
  }
};

// The rows sit on both sides of the switch to exponent form: 1e15 and 0.0001 are written out, 1e16
// and 1e-5 are not. Whole values written out keep a ".0", so they read as floating point in C.
TEST_F(SourceText, FloatText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double v;
    const char* text;
  } cases[] = {{1.0, "1.0"},       {0.5, "0.5"},     {0.0001, "0.0001"}, {1e15, "1000000000000000.0"},
               {1e16, "1e16"},     {1e-5, "1e-5"},   {2.5e-7, "2.5e-7"}, {-0.0, "-0.0"},
               {1.0 / 3, "0.3333333333333333"},      {-123.25, "-123.25"}, {5e-324, "5e-324"},
               {nan, "NaN"},       {-HUGE_VAL, "-inf"}};
  for (const Case& k : cases) EXPECT_EQ(float_text(k.v), k.text);
}

TEST_F(SourceText, CExpressionTexts) {
  const ExprId s = f("sin", x);
  // s was made before x^2, so it has the lower id and is printed first.
  EXPECT_EQ(c(p.add({s, p.pow(x, n(2))}), {x}, {"x"}), "double f(double x) {\n    return (sin(x) + (x * x));\n}\n");
  EXPECT_EQ(c(f("log", f("sqrt", f("exp", f("sin", p.mul({x, y})))))),
            "double f(double x, double y) {\n    double _t0 = log(sqrt(exp(sin((x * y)))));\n    return _t0;\n}\n");
  // The rows go through ret, so their expressions must stay short enough to need no temporary.
  // Powers 0 and -1 get their own forms, while 4 and 1/2 stay pow calls. Piecewise branches nest
  // as conditionals, so the first condition that holds wins. The sign text gives 0.0 for NaN,
  // since both comparisons are false.
  struct Case {
    ExprId e;
    const char* text;
  } cases[] = {
      {p.pow(x, n(-1)), "(1.0 / x)"},
      {p.pow(x, n(0)), "1.0"},
      {p.pow(x, n(4)), "pow(x, 4.0)"},
      {p.pow(x, p.rational_i32(1, 2)), "pow(x, 0.5)"},
      {n(3), "3.0"},
      {p.rational_i32(1, 3), "0.3333333333333333"},
      {p.float_(53, 1e-5), "1e-5"},
      {f("abs", x), "fabs(x)"},
      {f("gamma", x), "tgamma(x)"},
      {p.func("max", {x, y}), "fmax(x, y)"},
      {f("sign", x), "((x) > 0.0 ? 1.0 : ((x) < 0.0 ? -1.0 : 0.0))"},
      {p.add({}), "(0.0)"},
      {p.piecewise({{p.lt(x, n(0)), n(1)}, {p.pred_and({p.gt(y, n(0)), p.pred_not(p.pred_eq(x, y))}), n(2)}}, n(3)),
       "(((x) < (0.0)) ? (1.0) : (((((y) > (0.0) && !((x) == (y)))) ? (2.0) : (3.0))))"},
      {p.float_(53, std::numeric_limits<double>::quiet_NaN()), "NAN"},
      {p.float_(53, -HUGE_VAL), "(-INFINITY)"},
  };
  for (const Case& k : cases) EXPECT_EQ(ret(k.e), k.text) << diagnostic_text(p.node(k.e));
  // Integers keep every digit (the compiler rounds them); past the double range they are infinite.
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 30);
  EXPECT_EQ(ret(p.integer(BigInt(big + 1))), "1000000000000000000000000000001.0");
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 400);
  EXPECT_EQ(ret(p.integer(BigInt(big))), "INFINITY");
  // Neither part fits a double, yet the quotient is within rounding of 1. Converting the parts
  // first would divide infinity by infinity and give NaN.
  EXPECT_EQ(ret(p.from_rational(mpq_class(big + 1, big))), "1.0");
}

TEST_F(SourceText, CRefusals) {
  // Each refused name would break the text in its own way: "sin" would hide the function a body
  // may call, "double" is a keyword, "_t0" is a temporary's name, and a repeated "a" would declare
  // two parameters alike. The one-argument atan2 shows that a function is matched by its argument
  // count as well as its name.
  struct Case {
    std::string got, want;
  } cases[] = {
      {c(f("asinh", x)), "ERROR function 'asinh' has no C math.h equivalent"},
      {c(p.func("atan2", {x})), "ERROR function 'atan2' has no C math.h equivalent"},
      {c(p.add({x, p.symbol("z", Domain::Real)})), "ERROR symbol 'z' is not listed in the vars/var_names parameter"},
      {c(p.big_o(x)), "ERROR expression node not supported in C emission: " + diagnostic_text(p.node(p.big_o(x)))},
      {c(p.piecewise({{x, n(1)}}, n(2))),
       "ERROR expression node not supported in C emission: expected a Predicate node in condition position"},
      // Names are never pasted unless they are plain identifiers the text cannot confuse.
      {c(x, {x}, {"x); system(\"rm\""}), "ERROR 'x); system(\"rm\"' cannot be used as a C name"},
      {c(x, {x}, {"x"}, "f(void); int g"), "ERROR 'f(void); int g' cannot be used as a C name"},
      {c(x, {x}, {"sin"}), "ERROR 'sin' cannot be used as a C name"},
      {c(x, {x}, {"double"}), "ERROR 'double' cannot be used as a C name"},
      {c(x, {x}, {"_t0"}), "ERROR '_t0' cannot be used as a C name"},
      {c(p.add({x, y}), {x, y}, {"a", "a"}), "ERROR 'a' cannot be used as a C name"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.got, k.want);
}

TEST_F(SourceText, CSharedSubexpressionsOnce) {
  // A long call used twice is one temporary, also across emit_c_vec outputs.
  const ExprId lc = f("log", f("sqrt", f("exp", f("sin", p.mul({x, y})))));
  EXPECT_EQ(c(p.add({lc, p.mul({lc, x})})),
            "double f(double x, double y) {\n    double _t0 = log(sqrt(exp(sin((x * y)))));\n"
            "    return (_t0 + (x * _t0));\n}\n");
  const ExprId roots[] = {lc, f("cos", lc)};
  const ExprId vars[] = {x, y};
  const std::string names[] = {"x", "y"};
  // The outputs share one set of temporaries, declared before the first assignment, so out[1] can
  // reuse what out[0] needed.
  EXPECT_EQ(*emit_c_vec(p, roots, vars, names, "g"),
            "void g(double x, double y, double *out) {\n    double _t0 = log(sqrt(exp(sin((x * y)))));\n"
            "    out[0] = _t0;\n    out[1] = cos(_t0);\n}\n");
  // e_{k+1} = e_k * e_k + e_k: a DAG of 60 levels prints in linear size.
  ExprId e = x;
  // Each level uses the previous one three times, so printing it as a tree would take about 3^60
  // copies. The bound below allows 400 characters a level.
  for (int k = 0; k < 60; ++k) e = p.add({p.mul({e, e}), e});
  EXPECT_LT(c(e).size(), 60u * 400);
  // A listed non-symbol prints as its name everywhere; a later name for the same id wins.
  EXPECT_EQ(c(p.add({f("sin", x), n(1)}), {f("sin", x)}, {"s"}), "double f(double s) {\n    return (s + 1.0);\n}\n");
  // Both parameters stay in the signature, so the caller still passes two values; a is just not
  // read.
  EXPECT_EQ(c(x, {x, x}, {"a", "b"}), "double f(double a, double b) {\n    return b;\n}\n");
}

TEST_F(SourceText, Horner) {
  const ExprId poly = p.add({p.mul({n(3), p.pow(x, n(2))}), p.mul({n(2), x}), n(1)});
  EXPECT_EQ(*emit_c_horner(p, poly, x, "x", "eval_poly"),
            "double eval_poly(double x) {\n    return 1.0 + x * (2.0 + x * (3.0));\n}\n");
  // Missing powers are written with coefficient 0.0, so the text grows with the degree and not
  // with the number of terms. The parameter takes the given name t, not the symbol's own.
  EXPECT_EQ(*emit_c_horner(p, p.pow(x, n(3)), x, "t", "h"),
            "double h(double t) {\n    return 0.0 + t * (0.0 + t * (0.0 + t * (1.0)));\n}\n");
  // The zero polynomial still has one coefficient, its constant term.
  EXPECT_EQ(*emit_c_horner(p, n(0), x, "x", "z"), "double z(double x) {\n    return 0.0;\n}\n");
  EXPECT_EQ(*emit_c_horner(p, p.add({p.mul({n(-1), x})}), x, "x", "z"),
            "double z(double x) {\n    return 0.0 + x * (-1.0);\n}\n");
  // Coefficients keep every digit.
  mpz_class big;
  mpz_ui_pow_ui(big.get_mpz_t(), 10, 25);
  const std::string t = *emit_c_horner(p, p.add({p.integer(BigInt(big)), x}), x, "x", "z");
  // 10^25 is past the 64-bit integer range, and as a double it would print as 1e25.
  EXPECT_NE(t.find("10000000000000000000000000.0 + x * (1.0)"), std::string::npos) << t;
  EXPECT_EQ(emit_c_horner(p, poly, x, "x", "bad name").error().text, "'bad name' cannot be used as a C name");
  EXPECT_FALSE(emit_c_horner(p, p.add({x, y}), x, "x", "f"));
  // Degree 2^32 - 1 would need 2^32 dense coefficients, so it has to be refused rather than
  // expanded.
  EXPECT_FALSE(emit_c_horner(p, p.pow(x, p.integer_i64((int64_t(1) << 32) - 1)), x, "x", "f"));
  EXPECT_FALSE(horner(p, p.pow(x, p.integer_i64(kMaxHornerDegree + 1)), x));
  // 3x^2 + 1 nests as 1 + x*(0 + x*3), nothing simplified.
  const ExprId h = *horner(p, p.add({p.mul({n(3), p.pow(x, n(2))}), n(1)}), x);
  // Nodes are interned, so comparing two ids compares the whole trees, including the 0 that add
  // does not fold away.
  EXPECT_EQ(h, p.add({n(1), p.mul({x, p.add({n(0), p.mul({x, n(3)})})})}));
}

TEST_F(SourceText, StableHlo) {
  EXPECT_EQ(hlo(f("sin", x)),
            "module {\n  func.func @f(%arg0: tensor<f64>) -> tensor<f64> {\n    %v0 = stablehlo.sine %arg0 : "
            "tensor<f64>\n    return %v0 : tensor<f64>\n  }\n}");
  EXPECT_EQ(hlo(x), "module {\n  func.func @f(%arg0: tensor<f64>) -> tensor<f64> {\n    \n    return %arg0 : "
                    "tensor<f64>\n  }\n}");
  // Returns the operations between the function's opening brace and its return. The 6 skips the
  // brace, the newline and the four-space indent; later lines keep their indent.
  auto body = [&](ExprId e, std::vector<ExprId> in = {}) {
    std::string t = hlo(e, in);
    const size_t a = t.find("{\n    ", t.find("func.func")) + 6;
    return t.substr(a, t.find("\n    return") - a);
  };
  const std::string T = " : tensor<f64>";
  EXPECT_EQ(body(p.pow(x, n(2))), "%v0 = stablehlo.multiply %arg0, %arg0" + T);
  EXPECT_EQ(body(p.pow(x, n(3))),
            "%v0 = stablehlo.constant dense<3.0>" + T + "\n    %v1 = stablehlo.power %arg0, %v0" + T);
  // tan takes its result name %v0 before its two parts are lowered, so the numbers do not follow
  // the printed order. In x^3 above, the constant is named before the power.
  EXPECT_EQ(body(f("tan", x)), "%v1 = stablehlo.sine %arg0" + T + "\n    %v2 = stablehlo.cosine %arg0" + T +
                                   "\n    %v0 = stablehlo.divide %v1, %v2" + T);
  const ExprId z = p.symbol("z", Domain::Real);
  // stablehlo.add takes two operands, so a sum of three becomes two steps, folded from the left.
  EXPECT_EQ(body(p.add({x, y, z}), {x, y, z}),
            "%v0 = stablehlo.add %arg0, %arg1" + T + "\n    %v1 = stablehlo.add %v0, %arg2" + T);
  // A shared node is lowered once; non-finite constants use their bit pattern.
  const ExprId s = f("sin", x);
  EXPECT_EQ(body(p.mul({s, s, s})), "%v0 = stablehlo.sine %arg0" + T + "\n    %v1 = stablehlo.multiply %v0, %v0" +
                                        T + "\n    %v2 = stablehlo.multiply %v1, %v0" + T);
  EXPECT_EQ(body(p.float_(53, HUGE_VAL)), "%v0 = stablehlo.constant dense<0x7FF0000000000000>" + T);
  // y fails because hlo lists just x as an input by default, and sin because it has no argument.
  for (ExprId unsupported : {y, f("atan", x), p.piecewise({{p.lt(x, n(0)), n(1)}}, n(2)), p.func("sin", {})})
    EXPECT_EQ(hlo(unsupported), "") << diagnostic_text(p.node(unsupported));
  // The name is pasted into the module text, and this one would end the signature early.
  EXPECT_FALSE(to_stablehlo(p, x, std::vector<ExprId>{x}, "f() {} //"));
}

}  // namespace
