// The principal value of roots and logarithms where their argument is
// negative, written with i or with a real stand-in for it, and the split of
// an expression holding i into its real and imaginary parts.
#include <cmath>
#include <numbers>
#include <optional>

#include "eval/evaluate.hpp"
#include "fixture.hpp"
#include "kernel/pi.hpp"
#include "kernel/structural.hpp"
#include "simplify/complex_parts.hpp"
#include "simplify/principal_branches.hpp"

using namespace quorvane;

namespace {

class PrincipalBranches : public qtest::ExprFixture {
 protected:
  ExprId x = S("x");
  ExprId iota = S("iota");
  ExprId i = p.imaginary_unit();

  ComplexF64 at(ExprId e, double where) {
    ComplexBindings b{{x, {where, 0}}, {pi_symbol(p), {std::numbers::pi, 0}}, {iota, {0, 1}}};
    auto v = eval_complex(e, p, b);
    EXPECT_TRUE(v.has_value()) << text(e);
    return v.value_or(ComplexF64{NAN, NAN});
  }
  // The sign of an argument at one point, as a caller's oracle would decide it.
  BranchSign sign_at(double where, int* calls = nullptr) {
    return [this, where, calls](ExprId u) -> std::optional<int> {
      if (calls) ++*calls;
      const ComplexF64 v = at(u, where);
      return v.re < 0 ? -1 : 1;
    };
  }
  void expect_near(ComplexF64 got, ComplexF64 want, const std::string& what) {
    EXPECT_NEAR(got.re, want.re, 1e-12) << what;
    EXPECT_NEAR(got.im, want.im, 1e-12) << what;
  }
};

TEST_F(PrincipalBranches, NegativeArgumentsTakeThePrincipalValueWithEitherUnit) {
  struct Row {
    const char* what;
    ExprId e;
    std::optional<ExprId> same = std::nullopt;  // the value written with heads the evaluator reads
  };
  const Row rows[] = {
      {"sqrt x", f("sqrt", x)},
      {"cube root", pw(x, R(1, 3))},
      {"x^(3/2)", pw(x, R(3, 2))},
      {"x^(-2/3)", pw(x, R(-2, 3))},
      {"x^(5/4)", pw(x, R(5, 4))},
      {"x^(1/5), no surd table", pw(x, R(1, 5))},
      {"log", f("log", x)},
      {"ln", f("ln", add({x, I(1)})), f("log", add({x, I(1)}))},
      {"sum and product", add({mul({I(3), f("sqrt", x)}), mul({f("log", x), pw(x, R(1, 3))})})},
      // The inner logarithm is real (−x > 0); the outer radicand log(−x) − 5 is negative.
      {"nested", f("sqrt", add({f("log", neg(x)), I(-5)}))},
  };
  for (const Row& r : rows) {
    const ComplexF64 want = at(r.same.value_or(r.e), -2.5);
    for (ExprId unit : {i, iota}) {
      const std::optional<PrincipalForm> form = principal_branches(r.e, x, unit, sign_at(-2.5), p);
      ASSERT_TRUE(form) << r.what;
      EXPECT_FALSE(form->kept_off_line) << r.what;
      EXPECT_NE(form->value, r.e) << r.what;
      expect_near(at(form->value, -2.5), want, r.what);
      // Every node said to be real here has a real value here.
      for (ExprId n : form->real_here) EXPECT_EQ(at(n, -2.5).im, 0.0) << r.what << ": " << text(n);
    }
  }
}

TEST_F(PrincipalBranches, BelowTheCutIsTheConjugate) {
  // At u = −3 approached from below (u − 0·i), each value is the conjugate of the principal one.
  const ExprId three = I(3);
  struct Row {
    const char* what;
    ExprId above, below;
    ComplexF64 principal;
  };
  const double root3 = std::sqrt(3.0), cube = std::cbrt(3.0);
  const Row rows[] = {
      {"sqrt", sqrt_beside_negative(three, 1, i, p), sqrt_beside_negative(three, -1, i, p), {0, root3}},
      {"log", log_beside_negative(three, 1, i, p), log_beside_negative(three, -1, i, p),
       {std::log(3.0), std::numbers::pi}},
      {"2/3 power", power_beside_negative(three, mpq_class(2, 3), 1, i, p),
       power_beside_negative(three, mpq_class(2, 3), -1, i, p), {-cube * cube / 2, cube * cube * root3 / 2}},
  };
  for (const Row& r : rows) {
    expect_near(at(r.above, 0), r.principal, r.what);
    expect_near(at(r.below, 0), {r.principal.re, -r.principal.im}, r.what);
  }
}

TEST_F(PrincipalBranches, PositiveArgumentsAreKeptAndMarkedReal) {
  const ExprId root = f("sqrt", x), log = f("log", x);
  const ExprId e = add({root, log});
  const std::optional<PrincipalForm> form = principal_branches(e, x, i, sign_at(2.0), p);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->value, e);
  EXPECT_TRUE(form->real_here.contains(root));
  EXPECT_TRUE(form->real_here.contains(log));
}

TEST_F(PrincipalBranches, UndecidedOrZeroSignsAndDeepInputsAreRefused) {
  for (std::optional<int> s : {std::optional<int>{}, std::optional<int>{0}}) {
    const BranchSign sign = [s](ExprId) { return s; };
    EXPECT_FALSE(principal_branches(f("sqrt", x), x, i, sign, p));
  }
  ExprId deep = f("sqrt", x);
  for (int k = 0; k < 600; ++k) deep = f("sin", deep);
  EXPECT_FALSE(principal_branches(deep, x, i, sign_at(-1.0), p));
}

TEST_F(PrincipalBranches, ArgumentAlreadyOffTheLineIsKeptAndReported) {
  const ExprId e = f("sqrt", add({I(1), f("sqrt", x)}));
  const std::optional<PrincipalForm> form = principal_branches(e, x, i, sign_at(-4.0), p);
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->kept_off_line);
}

TEST_F(PrincipalBranches, SharedNodesAreVisitedOnce) {
  // 60 levels of (e + 1)(e + 2) over √x: a tree of 2^60 leaves in a few hundred nodes.
  ExprId e = f("sqrt", x);
  for (int k = 0; k < 60; ++k) {
    const ExprId one = add({e, I(1)});
    const ExprId two = add({e, I(2)});
    e = mul({one, two});
  }
  int calls = 0;
  const std::optional<PrincipalForm> form = principal_branches(e, x, i, sign_at(-1.0, &calls), p);
  ASSERT_TRUE(form);
  EXPECT_EQ(calls, 1);
}

TEST_F(PrincipalBranches, HalfTurnIsExact) {
  struct Row {
    int num, den;
  };
  for (const Row r : {Row{1, 1}, Row{1, 2}, Row{-1, 2}, Row{2, 3}, Row{5, 4}, Row{-7, 6}, Row{4, 1}, Row{25, 3},
                      Row{3, 5}}) {
    const ExprId turn = half_turn(mpq_class(r.num, r.den), i, p);
    // cos and sin of multiples of π/6 and π/4 are surds: no call is left.
    if (12 % r.den == 0) EXPECT_TRUE(is_free_of(turn, pi_symbol(p), p)) << r.num << "/" << r.den << ": " << text(turn);
    const double angle = std::numbers::pi * r.num / r.den;
    expect_near(at(turn, 0), {std::cos(angle), std::sin(angle)}, text(turn));
  }
}

TEST_F(PrincipalBranches, SplitsIntoRealAndImaginaryParts) {
  struct Row {
    const char* what;
    ExprId e;
  };
  const Row rows[] = {
      {"square", pw(add({x, i}), I(2))},
      {"reciprocal", pw(add({x, neg(i)}), I(-1))},
      {"exponential", f("exp", mul({i, x}))},
      {"principal form", add({mul({i, f("sqrt", neg(x))}), mul({I(2), f("log", neg(x))})})},
  };
  for (const Row& r : rows) {
    const auto parts = real_and_imaginary_parts(r.e, p);
    ASSERT_TRUE(parts) << r.what;
    EXPECT_FALSE(mentions_imaginary_unit(parts->first, p) || mentions_imaginary_unit(parts->second, p)) << r.what;
    const ComplexF64 want = at(r.e, -0.7);
    expect_near({at(parts->first, -0.7).re, at(parts->second, -0.7).re}, want, r.what);
  }
  // i inside a root is no shape the split reads.
  EXPECT_FALSE(real_and_imaginary_parts(f("sqrt", add({x, i})), p));
}

}  // namespace
