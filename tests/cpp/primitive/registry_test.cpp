/*
 * These tests pin down the registry of built-in functions: how an entry is found by name or head,
 * how its calls print, and what it returns as a float, a ball and a derivative. Values are checked
 * against fixed numbers, and derivatives against both expected expressions and numeric
 * differentiation. The tests read one shared registry through the fixture, while the test that
 * replaces an entry builds its own. Several loops take the first 15 entries of
 * kBuiltinPrimitiveNames, so they depend on the order of that table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../derivative/numeric_check.hpp"
#include "kernel/display.hpp"
#include "primitive/registry.hpp"

using namespace quorvane;
using quorvane::testing_support::eval_num;
using quorvane::testing_support::expect_derivative;

namespace {

class Registry : public ::testing::Test {
 protected:
  ExprPool p;
  ExprId x = p.symbol("x", Domain::Real);
  ExprId y = p.symbol("y", Domain::Real);
  ExprId z = p.symbol("z", Domain::Real);
  const PrimitiveRegistry& reg = builtin_registry();
  // Dereferences the lookup result unchecked, so it may be called only with a registered name.
  const Primitive& prim(std::string_view name) { return *reg.lookup(name)->primitive; }
  std::optional<double> f64(std::string_view name, std::vector<double> args) {
    return reg.numeric_f64_by_name(name, args);
  }
};

TEST_F(Registry, HoldsTheBuiltinsByExactName) {
  // The total is written out, so adding or removing a built-in means changing it here and in the
  // replacement test below.
  EXPECT_EQ(reg.size(), 51u);
  for (std::string_view n : kBuiltinPrimitiveNames) {
    ASSERT_TRUE(reg.is_registered(n)) << n;
    EXPECT_EQ(prim(n).name(), n);
    EXPECT_EQ(reg.lookup(n)->caps, 0u);
    // Every built-in has its head, and a call of it carries that head.
    const Head h = head_from_name(n);
    ASSERT_NE(h, Head::Unknown) << n;
    EXPECT_EQ(head_name(h), n);
    EXPECT_EQ(p.head(p.func(n, {x})), h) << n;
    // The engines find it by that head, or by the name when they have no call node.
    EXPECT_EQ(reg.find(h, n), &prim(n)) << n;
    EXPECT_EQ(reg.find(Head::Unknown, n), &prim(n)) << n;
  }
  // Lookup is exact: a different case, an empty string or an unlisted name finds nothing, both in
  // the registry and in the head table.
  for (std::string_view n : {"Sin", "", "sinc", "ei"}) {
    EXPECT_FALSE(reg.is_registered(n)) << n;
    EXPECT_EQ(head_from_name(n), Head::Unknown) << n;
    EXPECT_EQ(reg.find(Head::Unknown, n), nullptr) << n;
  }
  // A head whose name is not registered (ln, pow) finds nothing.
  EXPECT_EQ(reg.find(Head::ln, "ln"), nullptr);
  // A head finds only what the given registry holds: an empty registry has no sin although the
  // head exists.
  EXPECT_EQ(PrimitiveRegistry{}.find(Head::sin, "sin"), nullptr);
  EXPECT_EQ(p.head(x), Head::Unknown);
  EXPECT_EQ(p.head(p.add({x, y})), Head::Unknown);
  EXPECT_FALSE(reg.diff_forward_by_name("sinc", std::vector{x}, p));
  EXPECT_FALSE(f64("sinc", {1.0}));
}

TEST_F(Registry, RegisteringAnExistingNameReplacesTheEntry) {
  PrimitiveRegistry r = PrimitiveRegistry::with_builtins();
  // Kept only to compare addresses, since the object it points to is gone after the replacement.
  // The new primitive is built before the old one is dropped, so the two addresses cannot
  // coincide.
  const Primitive* old = r.find(Head::abs, "abs");
  r.register_primitive(make_non_smooth_primitive("abs"));
  EXPECT_EQ(r.size(), 51u);
  EXPECT_EQ(r.lookup("abs")->caps, 0u);
  // The head finds the new object, not the destroyed one, also after a move.
  const Primitive* now = r.lookup("abs")->primitive.get();
  EXPECT_NE(now, old);
  EXPECT_EQ(r.find(Head::abs, "abs"), now);
  PrimitiveRegistry moved = std::move(r);
  // Moving the registry must leave the primitives where they are, so a pointer taken before the
  // move still matches.
  EXPECT_EQ(moved.find(Head::abs, "abs"), now);
  EXPECT_EQ(moved.find(Head::sin, "sin"), moved.lookup("sin")->primitive.get());
}

TEST_F(Registry, PrintsCallsWithTheirPrintNames) {
  ExprId sum = p.add({x, y});
  // Printing does not reject a wrong argument count. Surplus arguments are left out, as in max of
  // three or sin of two, and missing ones shorten the list, down to "sin()".
  struct Case { std::string_view name; std::vector<ExprId> args; std::string text; };
  const Case cases[] = {
      {"abs", {x}, "|x|"},
      {"abs", {sum}, "|" + plain_text(p, sum) + "|"},
      {"heaviside", {x}, "θ(x)"},
      {"diracdelta", {x}, "δ(x)"},
      {"max", {x, y, z}, "max(x, y)"},
      {"atan2", {y}, "atan2(y)"},
      {"EllipticPi", {x, y, z}, "EllipticPi(x, y, z)"},
      {"EllipticE", {x, y}, "EllipticE(x, y)"},
      {"gamma", {x}, "Γ(x)"},
      {"dilog", {x}, "Li₂(x)"},
      {"trigamma", {x}, "ψ₁(x)"},
      {"sin", {x, y}, "sin(x)"},
      {"sin", {}, "sin()"},
  };
  for (const Case& c : cases) EXPECT_EQ(prim(c.name).fmt(c.args, p), c.text) << c.name;
}

TEST_F(Registry, FloatValues) {
  struct Case { std::string_view name; std::vector<double> args; double want; };
  // NaN counts as neither positive nor negative, so sign gives 0 and heaviside 0.5, while min and
  // max return the other operand. Halves round away from zero: 2.5 to 3 and -0.5 to -1. Since -0.0
  // == 0.0, this table cannot tell signed zeros apart; the signbit checks below do.
  const Case cases[] = {
      {"atanh", {0.5}, 0.5493061443340548}, {"atanh", {1.0}, INFINITY}, {"atanh", {-1.0}, -INFINITY},
      {"log", {0.0}, -INFINITY},           {"sign", {-0.0}, 0.0},       {"sign", {NAN}, 0.0},
      {"sign", {-3.0}, -1.0},              {"heaviside", {-0.0}, 0.5},  {"heaviside", {NAN}, 0.5},
      {"heaviside", {2.0}, 1.0},           {"round", {0.5}, 1.0},       {"round", {-0.5}, -1.0},
      {"round", {2.5}, 3.0},               {"min", {NAN, 3.0}, 3.0},    {"min", {3.0, NAN}, 3.0},
      {"max", {NAN, 3.0}, 3.0},            {"max", {1.0, 2.0}, 2.0},    {"abs", {-0.0}, 0.0},
      {"atan2", {1.0, -1.0}, 2.356194490192345}, {"floor", {-1.5}, -2.0}, {"ceil", {-1.5}, -1.0},
  };
  for (const Case& c : cases) {
    auto v = f64(c.name, c.args);
    ASSERT_TRUE(v) << c.name;
    EXPECT_EQ(*v, c.want) << c.name;
  }
  EXPECT_TRUE(std::isnan(*f64("atanh", {2.0})));
  EXPECT_TRUE(std::isnan(*f64("sqrt", {-4.0})));
  // On a tie between the two zeros, min returns its second argument, so swapping the operands
  // changes the sign of the result.
  EXPECT_TRUE(std::signbit(*f64("min", {0.0, -0.0})));
  EXPECT_FALSE(std::signbit(*f64("min", {-0.0, 0.0})));
  EXPECT_FALSE(std::signbit(*f64("abs", {-0.0})));
  for (std::string_view n : {"atan2", "min", "max"}) {
    EXPECT_FALSE(f64(n, {1.0})) << n;
    EXPECT_FALSE(f64(n, {1.0, 2.0, 3.0})) << n;
  }
  // The first five have no float value even with one argument, whereas sin fails here only because
  // its argument list is empty.
  for (std::string_view n : {"diracdelta", "conjugate", "re", "im", "arg", "sin"})
    EXPECT_FALSE(f64(n, n == "sin" ? std::vector<double>{} : std::vector<double>{1.0})) << n;
}

TEST_F(Registry, BallValuesNeedExactlyOneBall) {
  std::vector<ArbBall> one{ArbBall::exact(53, 1.0)};
  // At exactly 1, acosh is defined and equals 0, but atanh has a pole, so no ball can be given.
  EXPECT_TRUE(reg.numeric_ball_by_name("acosh", one));
  EXPECT_FALSE(reg.numeric_ball_by_name("atanh", one));
  std::vector<ArbBall> two{ArbBall::exact(53, 0.5), ArbBall::exact(53, 0.5)};
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_FALSE(reg.numeric_ball_by_name(kBuiltinPrimitiveNames[i], two));
    std::vector<ArbBall> half{ArbBall::exact(53, 0.5)};
    auto b = reg.numeric_ball_by_name(kBuiltinPrimitiveNames[i], half);
    // acosh is undefined at 0.5, below its domain [1, ∞). The skip comes after the two-ball check,
    // which still covers it.
    if (kBuiltinPrimitiveNames[i] == "acosh") continue;
    ASSERT_TRUE(b) << kBuiltinPrimitiveNames[i];
    double want = *f64(kBuiltinPrimitiveNames[i], {0.5});
    // The float value is itself rounded and may fall just outside a tight ball, so closeness to
    // the midpoint is accepted as well.
    EXPECT_TRUE(b->contains_f64(want) || std::fabs(b->mid_f64() - want) < 1e-15) << kBuiltinPrimitiveNames[i];
  }
  // This ball is [-1.75, -0.75], on which floor takes the values -2 and -1, and abs mirrors the
  // midpoint to 1.25.
  std::vector<ArbBall> neg{ArbBall::make(53, -1.25, 0.5)};
  EXPECT_NEAR(reg.numeric_ball_by_name("floor", neg)->lower_f64(), -2.0, 1e-15);
  EXPECT_EQ(reg.numeric_ball_by_name("abs", neg)->mid_f64(), 1.25);
  // Ball support is separate from float support: sign and round have float values but no ball.
  for (std::string_view n : {"sign", "round", "EllipticK", "re"}) EXPECT_FALSE(reg.numeric_ball_by_name(n, one));
}

TEST_F(Registry, LeanLemmas) {
  int named = 0;
  for (size_t i = 0; i < 15; ++i) named += prim(kBuiltinPrimitiveNames[i]).lean_theorem().has_value();
  EXPECT_EQ(named, 10);
  EXPECT_FALSE(prim("tanh").lean_theorem());  // the sinh lemma does not state tanh's derivative
  EXPECT_EQ(prim("atan").lean_theorem(), "Real.hasDerivAt_arctan'");
  EXPECT_FALSE(prim("acos").lean_theorem());
  EXPECT_FALSE(prim("abs").lean_theorem());
}

TEST_F(Registry, ForwardDerivativesArePartials) {
  using P = std::optional<Partials>;
  ExprId m1 = p.integer_i64(-1);
  // A partial derivative is a list of factors, not a finished product: cos(x) is one factor, while
  // acos gives -1 and the inverse root separately. Callers multiply them with mul_of.
  EXPECT_EQ(reg.diff_forward_by_name("sin", std::vector{x}, p), P(Partials{{p.func("cos", {x})}}));
  ExprId root = p.func("sqrt", {p.add({p.integer_i64(1), p.mul({m1, p.pow(y, p.integer_i64(2))})})});
  EXPECT_EQ(reg.diff_forward_by_name("acos", std::vector{y}, p), P(Partials{{m1, p.pow(root, m1)}}));
  EXPECT_EQ(reg.diff_forward_by_name("heaviside", std::vector{x}, p), P(Partials{{p.func("diracdelta", {x})}}));
  ExprId inv = p.pow(p.add({p.pow(x, p.integer_i64(2)), p.pow(y, p.integer_i64(2))}), m1);
  // The first argument is the ordinate, so the partials of atan2(y, x) are x/(x² + y²) and -y/(x²
  // + y²), in argument order.
  EXPECT_EQ(reg.diff_forward_by_name("atan2", std::vector{y, x}, p), P(Partials{{x, inv}, {m1, y, inv}}));
  // One partial per argument: a call with another argument count has none.
  for (auto args : {std::vector<ExprId>{}, std::vector{x, y}}) EXPECT_FALSE(reg.diff_forward_by_name("sin", args, p));
  EXPECT_FALSE(reg.diff_forward_by_name("atan2", std::vector{x}, p));
  EXPECT_FALSE(reg.diff_forward_by_name("abs", std::vector{x}, p));
  EXPECT_FALSE(reg.diff_forward_by_name("re", std::vector{x}, p));

  ExprId g = p.symbol("g", Domain::Real);
  // The reverse rule takes the adjoint g and returns, per argument, g times the partial. It may be
  // absent where a forward rule exists, as for atan2 below.
  auto rev = prim("cos").diff_reverse(std::vector{x}, g, p);
  ASSERT_TRUE(rev && rev->size() == 1);
  EXPECT_EQ((*rev)[0], p.mul({g, p.integer_i64(-1), p.func("sin", {x})}));
  EXPECT_EQ((*prim("heaviside").diff_reverse(std::vector{x}, g, p))[0], p.mul({g, p.func("diracdelta", {x})}));
  EXPECT_FALSE(prim("atan2").diff_reverse(std::vector{y, x}, g, p));
}

TEST_F(Registry, ForwardAndReverseDerivativesAreNumericallyRight) {
  // f(u) with u = x/3 + 1/5, inside every domain for x in the sample points.
  ExprId u = p.add({p.mul({p.rational_i32(1, 3), x}), p.rational_i32(1, 5)});
  ExprId g = p.symbol("g", Domain::Real);
  for (size_t i = 0; i < 15; ++i) {
    std::string_view name = kBuiltinPrimitiveNames[i];
    ExprId arg = name == "acosh" ? p.add({u, p.integer_i64(2)}) : u;
    ExprId f = p.func(name, {arg});
    auto d = reg.diff_forward_by_name(name, std::vector{arg}, p);
    ASSERT_TRUE(d && d->size() == 1) << name;
    // f′ = ∂f/∂u · u′ with u′ = 1/3.
    PartialFactors factors = (*d)[0];
    factors.push_back(p.rational_i32(1, 3));
    ExprId df = p.mul_of(factors);
    auto r = prim(name).diff_reverse(std::vector{arg}, g, p);
    ASSERT_TRUE(r) << name;
    for (double x0 : {0.3, 1.1, 1.7}) {
      expect_derivative(p, f, df, x, x0, std::string(name).c_str());
      // With the adjoint g = u′ = 1/3 the reverse contribution is the forward derivative.
      double via_reverse = eval_num(p, (*r)[0], {{x, x0}, {g, 1.0 / 3}});
      EXPECT_NEAR(via_reverse, eval_num(p, df, {{x, x0}}), 1e-12 * (1 + std::fabs(via_reverse))) << name;
    }
  }
  // Both arguments depend on x, so the derivative is right only if both partials enter the chain
  // rule sum.
  ExprId at2 = p.func("atan2", {p.pow(x, p.integer_i64(2)), p.add({x, p.integer_i64(3)})});
  const std::vector<ExprId>& args = std::get<node::Func>(p.node(at2)).args;
  auto d = reg.diff_forward_by_name("atan2", args, p);
  ASSERT_TRUE(d);
  for (double x0 : {-1.1, 0.3, 1.7}) {
    const double h = 1e-6;
    // The central difference has an error of order h², plus rounding of about 1e-10 for h = 1e-6,
    // well within the tolerance of 1e-5.
    double fd = (eval_num(p, at2, {{x, x0 + h}}) - eval_num(p, at2, {{x, x0 - h}})) / (2 * h);
    EXPECT_NEAR(testing_support::chain_value(p, *d, args, x, x0), fd, 1e-5 * (1 + std::fabs(fd))) << x0;
  }
}

// cbrt is the real cube root: a value, a ball and a derivative at negative
// points as at positive ones, where the principal power (−8)^(1/3) has none.
TEST_F(Registry, CubeRootIsRealOnTheWholeLine) {
  struct Case { double x; double want; };
  for (const Case c : {Case{-8.0, -2.0}, Case{8.0, 2.0}, Case{-0.125, -0.5}, Case{0.0, 0.0}}) {
    EXPECT_NEAR(*f64("cbrt", {c.x}), c.want, 1e-15) << c.x;
    std::vector<ArbBall> at{ArbBall::exact(128, c.x)};
    auto b = reg.numeric_ball_by_name("cbrt", at);
    ASSERT_TRUE(b) << c.x;
    EXPECT_TRUE(b->contains_f64(c.want)) << c.x;
  }
  // A ball across 0, [−8, 7], holds the image [−2, 1.91…] of both ends.
  std::vector<ArbBall> across{ArbBall::make(128, -0.5, 7.5)};
  auto b = reg.numeric_ball_by_name("cbrt", across);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->contains_f64(-2.0) && b->contains_f64(1.91));
  // The cube root of 7 is about 1.913, so these bounds check that the ball is tight to about 0.01
  // and not merely large enough to hold the image.
  EXPECT_FALSE(b->contains_f64(-2.01) || b->contains_f64(1.92));

  ExprId u = p.add({x, p.integer_i64(2)});
  ExprId f = p.func("cbrt", {u});
  auto d = reg.diff_forward_by_name("cbrt", std::vector{u}, p);
  ASSERT_TRUE(d && d->size() == 1);
  // The inner derivative of x + 2 is 1, so the single partial is already the full derivative. The
  // sample points put u on both sides of zero, from -7.7 to 7.1.
  ExprId df = p.mul_of((*d)[0]);
  for (double x0 : {-9.7, -2.6, -1.2, 0.4, 5.1}) expect_derivative(p, f, df, x, x0, "cbrt");
  // u = 0 is the vertical tangent: no finite derivative.
  EXPECT_FALSE(std::isfinite(eval_num(p, df, {{x, -2.0}})));
}

}  // namespace
